// The downloading process of the benchmark: the engine alone, as the program
// runs it, driven by the poll every 100 ms.
#pragma once

// bench_swarm --download <torrent> <temp folder> <tracker url> <web seed url>
// Prints one line of key=value figures (engine_run.cpp reads it): the
// download's time, the peak anonymous RSS, the payload bytes received,
// whether the download was ever in state 10, and, in seconds from the start
// (-1: never), the first poll at which the tracker had answered and the first
// poll from then on at which the web seeds ran attached at full speed, with
// whether a peer was still in TCP connect at that poll. Returns 0 when the
// download completed.
int RunDownloadChild(int argc, char** argv);
