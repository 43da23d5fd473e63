// A lone client of the engine against a busy origin, one mode each, each on
// a fresh swarm (tracker, .torrent) whose web seed is the tests' scripted
// HTTP server on the bridge, behind the server's line (server_line.h); every
// time is held to curl's on the same server and line in the same mode:
//   busy-seed    the web seed answers 503 with Retry-After: 5 for its first
//                20 s: the download finishes, never in state 10, within
//                20 s + 1.25 x curl + 10 s;
//   gone-folder  the .torrent's url-list entry is a folder that answers 404
//                and the setting's path serves: at full speed, within
//                1.25 x curl + 2 s;
//   silent-peer  the tracker names one peer whose SYNs vanish: full speed
//                within 3 s of the tracker's answer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bench_options.h"
#include "curl_run.h"
#include "engine_run.h"
#include "support/bridge_network.h"

struct BusySeedFigure {
  ModeResult run;
  CurlRun curl;
  int busyAnswers = 0;  // the 503s the web seed gave
};

struct GoneFolderFigure {
  ModeResult run;
  CurlRun curl;
  int goneAnswers = 0;    // the 404s of the url-list entry
  int servedAnswers = 0;  // the ranges the setting's path served
  // From the entry's first 404 to the setting's path's first range.
  std::optional<double> yieldSeconds;
};

struct SilentPeerFigure {
  ModeResult run;
  CurlRun curl;
  bool peerListed = false;  // the tracker listed the silent peer before the run
};

struct BusyOriginFigures {
  std::optional<BusySeedFigure> busySeed;
  std::optional<GoneFolderFigure> goneFolder;
  std::optional<SilentPeerFigure> silentPeer;
};

// The modes `options` asks for, in their own folders under options.folder;
// each engine run's row goes to `rows` too.
BusyOriginFigures MeasureBusyOrigin(const BenchOptions& options, bench::Bridge& bridge, int64_t payloadSize,
                                    std::vector<ModeResult>& rows);

// One line per mode with its figures and goal; false when a run failed.
bool ReportBusyOrigin(const BusyOriginFigures& figures);
