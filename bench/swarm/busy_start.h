// The start against a busy download server, with real inst programs built
// with the benchmark vendor's addresses (scripts/build-vendor-inst), each on
// a host of its own and played on the scriptable desktop. The tests'
// scripted HTTP server answers at the build's download server with the
// signed .torrent, its signature and the web seed, behind the server's line
// (server_line.h); the tracker is the build's too:
//   busy for a while  the .torrent and .minisig answer 503 for their first
//                     20 s: the run starts, downloads, installs and seeds;
//   a close           SIGTERM, as the shell closes the window, while the
//                     server still turns the start away: the program ends
//                     within 1 s;
//   never answered    503 for good: state 9 within the start's budget. That
//                     takes the budget in real time, so it runs on by itself
//                     between Begin and Finish while other groups run.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "bench_options.h"
#include "curl_run.h"
#include "support/bridge_network.h"
#include "support/inst_client.h"
#include "swarm/scripted_http_server.h"
#include "swarm/swarm.h"

struct BusyStartFigures {
  CurlRun curl;  // the web seed on the same line, for the download's time
  // Busy for a while: the run, the 503s each file gave, and when the
  // .torrent was first served, from the start.
  std::optional<bench::InstOutcome> busy;
  int torrentBusyAnswers = 0;
  int signatureBusyAnswers = 0;
  std::optional<double> firstServedSeconds;
  // A close: the 503s before it, whether the start still waited then, and
  // the time from the signal to the exit.
  bool closed = false;
  int closeBusyAnswers = 0;
  bool closedWhileWaiting = false;
  std::optional<double> closeSeconds;
  // Never answered: the run, its attempts, and the time from the first to state 9.
  std::optional<bench::InstOutcome> never;
  int neverAttempts = 0;
  std::optional<double> givenUpSeconds;
};

class BusyStart {
 public:
  // The vendor: its signed release of an installer of payloadSize bytes, its
  // tracker, the scripted server.
  BusyStart(const BenchOptions& options, bench::Bridge& bridge, int64_t payloadSize);
  ~BusyStart();
  BusyStart(const BusyStart&) = delete;
  BusyStart& operator=(const BusyStart&) = delete;

  // Busy for a while, then a close; then starts the run that is never
  // answered. From the thread that calls Finish (the programs die with it).
  void Begin();
  // Waits for that run's end.
  void Finish();
  const BusyStartFigures& Figures() const { return m_figures; }

 private:
  using Clock = std::chrono::steady_clock;
  void RunBusyForAWhile();
  void RunClose();
  std::unique_ptr<bench::InstClient> NewClient(int index) const;
  // The requests for the .torrent since `since` with this status (0: any).
  int TorrentAnswers(Clock::time_point since, int status) const;

  const BenchOptions& m_options;
  bench::Bridge& m_bridge;
  swarm::Swarm m_vendor;
  swarm::ScriptedHttpServer m_server;
  BusyStartFigures m_figures;
  std::unique_ptr<bench::InstClient> m_never;
  Clock::time_point m_neverLaunched;
};

// One line for each run with its figures and goal; false when one could not run.
bool ReportBusyStart(const BusyStartFigures& figures);
