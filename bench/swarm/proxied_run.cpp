/*
 * Measures curl and then the engine through one proxy on one capped line, and judges the engine's
 * time by curl's. The two runs follow each other, so neither takes bandwidth from the other. Both
 * leave their requests in the same proxy log, which is cut at curl's last entry before the
 * engine's announces and web-seed requests are counted.
 */
#include "proxied_run.h"

#include <algorithm>
#include <cstdio>

#include "server_line.h"
#include "swarm/metainfo_maker.h"
#include "swarm/swarm.h"
#include "swarm/tiny_proxy.h"

namespace fs = std::filesystem;

namespace {

// A request through a proxy names the whole URL, so a prefix match also takes in an announce with
// its query string.
int RequestsTo(const std::vector<std::string>& requests, const std::string& prefix) {
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const std::string& request) {
    return request.starts_with("GET " + prefix);
  }));
}

}  // namespace

ProxiedRun MeasureBehindProxy(bench::Bridge& bridge, const std::string& clientAddress,
                              const std::string& proxyAddress, const swarm::SwarmOptions& swarmOptions,
                              int64_t lineBytesPerSecond, EngineRunOptions engine) {
  swarm::Swarm swarm(swarmOptions);
  swarm::TinyProxy proxy(swarmOptions.folder / "proxy", proxyAddress, swarm::FreePort(proxyAddress));
  bench::Host client(bridge, clientAddress);
  // Without another route, a download that ignored the proxy would fail instead of passing
  // unnoticed.
  client.RouteOnlyTo(proxyAddress);
  bridge.LimitEgress(lineBytesPerSecond);

  ProxiedRun run;
  const fs::path out = swarmOptions.folder / "curl.out";
  run.curl = RunMeasured(client.Run({BENCH_CURL, "-s", "-f", "--proxy", proxy.Url(), "-o", out.string(),
                                     swarm.WebSeedUrl()}),
                         engine.timeout);
  run.curlOk = run.curl.exitStatus == 0 && swarm::Sha256OfFile(out) == swarm.PayloadSha256();
  fs::remove(out);
  // Marks where the engine's part of the log begins.
  const size_t curlRequests = proxy.Requests().size();

  // Reaches the engine through its environment; the options were passed by value, so the caller's
  // stay unchanged.
  engine.environment.push_back("http_proxy=" + proxy.Url());
  run.engine = RunEngine("alone-behind-proxy", swarm, client, swarmOptions.folder, engine);
  bridge.LimitEgress(0);
  std::vector<std::string> requests = proxy.Requests();
  // If curl left 1 request and the log now holds 9, the last 8 are the engine's. The min keeps the
  // erase within a log that came back shorter.
  requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(std::min(curlRequests, requests.size())));
  run.trackerRequests = RequestsTo(requests, swarm.AnnounceUrl());
  run.webSeedRequests = RequestsTo(requests, swarm.WebSeedUrl());
  return run;
}

bool ReportProxied(const ProxiedRun& run, int64_t lineBytesPerSecond) {
  // Leaves before the ratio below, which means something only when both downloads completed.
  if (!run.engine.ok || !run.curlOk) {
    std::printf("  no peer, behind a proxy: FAILED (engine %s, curl %s)\n", run.engine.ok ? "ok" : "failed",
                run.curlOk ? "ok" : "failed");
    return false;
  }
  const double curl = run.curl.wallSeconds;
  // If curl took 40 s, the goal is 1.25 x 40 + 2 = 52 s.
  const double goal = kLoneFactor * curl + kLoneMarginSeconds;
  const bool met = run.engine.seconds <= goal && !run.engine.downloadFailed;
  std::printf("  no peer, behind a proxy that is the only way out, server uplink %lld MiB/s: %.1f s = %.2f x curl's "
              "%.1f s through it; goal <= %.2f x curl + %.0f s = %.1f s, no state 10 (%s): %s; the proxy carried "
              "%d announces and %d web-seed requests\n",
              static_cast<long long>(lineBytesPerSecond / swarm::kMiB), run.engine.seconds, run.engine.seconds / curl,
              curl, kLoneFactor, kLoneMarginSeconds, goal, run.engine.downloadFailed ? "SHOWN" : "never shown",
              met ? "met" : "MISSED", run.trackerRequests, run.webSeedRequests);
  return met;
}
