// The downloading process of the benchmark: the engine alone, as the program
// runs it, driven by the poll every 100 ms.
#pragma once

// bench_swarm --download <torrent> <temp folder> <tracker url> <web seed url>
// Prints "seconds=<download time> peak_anon_kib=<peak anonymous RSS>
// received=<payload bytes received> download_failed=<1 when state 10 was
// shown at any poll>" and
// returns 0 when the download completed.
int RunDownloadChild(int argc, char** argv);
