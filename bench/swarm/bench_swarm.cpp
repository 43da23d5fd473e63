// The engine downloads one payload from the sources the program meets: the
// web seed alone, seeding peers alone, both, no peer with the server on an
// 8 MiB/s uplink, a web seed behind a redirect to another host with one slow
// peer, peers that deliver a few times the web-seed floor, and peers that
// speak TCP only (aria2c); then against a busy origin (busy_origin.h, and
// busy_start.h with the real inst), and with no peer behind an HTTP proxy
// that is the client's only way out (proxied_run.h). Every time is a ratio to a reference
// from the same run: curl on the same web seed (and line), the floor's pace,
// the capped peers' pace, or aria2c downloading beside it. The swarm
// listens on a bridge's 198.18.0.x addresses and every download runs on a
// host of its own (198.18.1.x, a network namespace joined to the bridge):
// unlike 127.x, libtorrent never exempts such peers from rate limits.
// bench_options.h has the command line.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_options.h"
#include "build_config.h"
#include "busy_origin.h"
#include "busy_start.h"
#include "curl_run.h"
#include "download_child.h"
#include "engine_run.h"
#include "measured_process.h"
#include "proxied_run.h"
#include "server_line.h"
#include "support/aria2_client.h"
#include "support/bridge_network.h"
#include "support/interruption.h"
#include "support/machine_load.h"
#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"
#include "swarm/redirect_server.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kBridgeName[] = "swarm0";
constexpr char kPrefixLength[] = "/15";
constexpr char kHost[] = "198.18.0.1";
constexpr char kSeederSubnet[] = "198.18.0.";
constexpr int kLibtorrentSeeders = 2;  // on .2 and .3
// A front that redirects the web seed to the server: another host.
constexpr char kRedirectAddress[] = "198.18.0.10";
constexpr char kClientAddress[] = "198.18.1.1/15";
constexpr char kAria2ClientAddress[] = "198.18.1.2/15";
// tinyproxy on the bridge, and a client whose only route leads to it.
constexpr char kProxyAddress[] = "198.18.0.5";
constexpr char kProxiedClientAddress[] = "198.18.1.3/15";
constexpr int64_t kKiB = 1024;
// Peers whose caps together give this many times the floor.
constexpr double kCappedPeersFloors = 2.5;
constexpr int kCappedPeers = 2;
// aria2c seeders: two, each capped so a download takes seconds, not moments.
constexpr int kAria2Seeders = 2;
constexpr int kAria2SeederBytesPerSecond = 4 * 1024 * 1024;
constexpr int kAria2FirstPort = 6881;
// The goals of the floor: what a client with such peers may take from the web
// seed, and how much slower than aria2c it may be against TCP-only peers.
constexpr double kWebSeedShareGoal = 0.05;
constexpr double kAria2Goal = 1.2;
// A redirected web seed, one slow peer: the floor holds it, so the download
// takes the floor's pace, not the server's.
constexpr int kSlowPeerKiB = 128;
constexpr double kHeldToFloor = 0.9;

double MiBPerSecond(int64_t bytes, double seconds) { return static_cast<double>(bytes) / swarm::kMiB / seconds; }

std::string Aria2Address(int index) { return std::string(kSeederSubnet) + std::to_string(20 + index); }

// The bridge's own addresses: tracker and HTTP server, the libtorrent seeders, the aria2c seeders.
std::vector<std::string> BridgeAddresses() {
  std::vector<std::string> addresses = {std::string(kHost) + kPrefixLength,
                                        std::string(kRedirectAddress) + kPrefixLength,
                                        std::string(kProxyAddress) + kPrefixLength};
  for (int i = 0; i < kLibtorrentSeeders; ++i) addresses.push_back(kSeederSubnet + std::to_string(2 + i) + kPrefixLength);
  for (int i = 0; i < kAria2Seeders; ++i) addresses.push_back(Aria2Address(i) + kPrefixLength);
  return addresses;
}

void StopIfInterrupted() {
  if (bench::Interrupted()) throw std::runtime_error("interrupted");
}

// A fresh swarm of the same payload in its own folder, tracker and ports.
swarm::SwarmOptions SwarmIn(const fs::path& folder, int64_t payloadSize) {
  swarm::SwarmOptions options;
  options.folder = folder;
  options.payloadSize = payloadSize;
  options.hostAddress = kHost;
  options.seederSubnet = kSeederSubnet;
  return options;
}

// What a run of the floor alone takes: the payload at the floor's pace.
double FloorPaceSeconds(int64_t payloadSize, double kibPerSecond) {
  return static_cast<double>(payloadSize) / (kibPerSecond * kKiB);
}

void PrintRow(const ModeResult& r, int64_t payloadSize) {
  std::ostringstream sources;
  sources << "web seed " << r.webSeedBytes;
  for (size_t i = 0; i < r.peerBytes.size(); ++i) sources << ", peer " << i + 1 << " " << r.peerBytes[i];
  const double webShare = static_cast<double>(r.webSeedBytes) / static_cast<double>(payloadSize);
  std::printf("%-22s %8.2f %8.1f %-14s %7.2f %8.2f %9.1f %8.1f %8.1f%%  %s%s\n", r.mode.c_str(), r.seconds,
              MiBPerSecond(payloadSize, r.seconds), r.reference.c_str(),
              r.referenceSeconds > 0 ? r.seconds / r.referenceSeconds : 0.0, r.cpuSeconds, r.peakRssKiB / 1024.0,
              r.peakAnonKiB / 1024.0, 100 * webShare, sources.str().c_str(), r.ok ? "" : "  FAILED");
}

// curl fetching the swarm's web seed on the client's host, checked.
CurlRun RunCurl(const bench::Host& client, swarm::Swarm& swarm, const fs::path& folder, std::chrono::seconds timeout) {
  return ::RunCurl(client, swarm.WebSeedUrl(), swarm.PayloadSha256(), folder, timeout);
}

struct RedirectedRun {
  double seconds = 0;
  double floorPaceSeconds = 0;
  int64_t webSeedBytes = 0;
  int redirects = 0;
};

// The runs, each against the reference it is held to.
struct Runs {
  std::vector<ModeResult> results;
  CurlRun curl;
  CurlRun lineCurl;  // against the server on its slower uplink
  std::optional<double> noPeerSeconds;    // the engine's time there
  std::optional<RedirectedRun> redirected;
  ProcessUsage aria2;
  bool aria2Ok = false;
  std::optional<double> cappedShare;  // web seed's share with peers at a few times the floor
  std::optional<double> aria2Ratio;   // the engine's time over aria2c's against TCP-only seeders
};

void Measure(Runs& runs, bench::Bridge& bridge, const fs::path& folder, int64_t payloadSize, int floorKiB) {
  const bench::Host client(bridge, kClientAddress);
  // A floor-paced run takes size / floor; leave it room.
  EngineRunOptions engine;
  if (floorKiB > 0) {
    engine.timeout = std::max(engine.timeout, std::chrono::seconds(static_cast<int64_t>(
                                                  3 * FloorPaceSeconds(payloadSize, floorKiB))));
  }
  EngineRunOptions peersOnly = engine;
  peersOnly.webSeed = false;
  const auto add = [&](ModeResult r, const std::string& reference, double seconds) {
    r.reference = reference;
    r.referenceSeconds = seconds;
    runs.results.push_back(std::move(r));
    StopIfInterrupted();
  };

  {
    swarm::Swarm swarm(SwarmIn(folder / "open", payloadSize));
    runs.curl = RunCurl(client, swarm, folder, engine.timeout);
    StopIfInterrupted();
    if (floorKiB > 0) {
      add(RunEngine("web-seed-only", swarm, client, folder, engine), "floor pace",
          FloorPaceSeconds(payloadSize, floorKiB));
    } else {
      add(RunEngine("web-seed-only", swarm, client, folder, engine), "curl", runs.curl.usage.wallSeconds);
    }
    for (int i = 0; i < kLibtorrentSeeders; ++i) swarm.AddSeeder();
    add(RunEngine("2-peers-only", swarm, client, folder, peersOnly), "curl", runs.curl.usage.wallSeconds);
    add(RunEngine("peers+web-seed", swarm, client, folder, engine), "curl", runs.curl.usage.wallSeconds);
  }
  fs::remove_all(folder / "open");

  {
    // No peer at all, and the server's uplink (the bridge's own addresses)
    // shaped like a fast home line: every byte comes from the server anyway.
    swarm::Swarm swarm(SwarmIn(folder / "line", payloadSize));
    ModeResult r;
    {
      const ServerLine line(bridge);
      runs.lineCurl = RunCurl(client, swarm, folder, engine.timeout);
      r = RunEngine("no-peer-8MiB/s-line", swarm, client, folder, engine);
    }
    if (r.ok && runs.lineCurl.ok) runs.noPeerSeconds = r.seconds;
    add(std::move(r), "curl, same line", runs.lineCurl.usage.wallSeconds);
  }
  fs::remove_all(folder / "line");

  if (floorKiB > 0) {
    // The web seed behind a front on another host that answers 302, and one
    // slow peer: the floor should hold the redirected web seed like any other.
    swarm::Swarm swarm(SwarmIn(folder / "redirect", payloadSize));
    swarm.AddSeeder(kSlowPeerKiB * kKiB);
    swarm::RedirectServer front(folder / "redirect" / "front", kRedirectAddress, swarm::FreePort(kRedirectAddress),
                                swarm.Http().BaseUrl());
    EngineRunOptions redirected = engine;
    redirected.webSeedUrl = front.BaseUrl() + swarm.Options().webSeedUrlPath;
    ModeResult r = RunEngine("redirected+1-slow-peer", swarm, client, folder, redirected);
    const double floorPace = FloorPaceSeconds(payloadSize, floorKiB);
    front.Stop();  // lighttpd writes its log out at the latest when it stops
    if (r.ok) runs.redirected = RedirectedRun{r.seconds, floorPace, r.webSeedBytes, front.RedirectsServed()};
    add(std::move(r), "floor pace", floorPace);
  }
  fs::remove_all(folder / "redirect");

  if (floorKiB > 0) {
    // Peers that together deliver a few times the floor: the web seed should stay nearly idle.
    swarm::Swarm swarm(SwarmIn(folder / "capped", payloadSize));
    const double peersKiB = kCappedPeersFloors * floorKiB;
    for (int i = 0; i < kLibtorrentSeeders; ++i) {
      swarm.AddSeeder(static_cast<int>(peersKiB * kKiB / kLibtorrentSeeders));
    }
    ModeResult r = RunEngine("peers-2.5xfloor+web", swarm, client, folder, engine);
    runs.cappedShare = static_cast<double>(r.webSeedBytes) / static_cast<double>(payloadSize);
    add(std::move(r), "peers' pace", FloorPaceSeconds(payloadSize, peersKiB));
  }
  fs::remove_all(folder / "capped");

  {
    // Seeders that speak TCP only, and aria2c downloading beside the engine as
    // its reference. aria2c seeders unchoke new peers only at their next choke
    // round (every 10 s): started together, both wait for the same round.
    swarm::Swarm swarm(SwarmIn(folder / "tcp", payloadSize));
    std::vector<swarm::ChildProcess> seeders;
    for (int i = 0; i < kAria2Seeders; ++i) {
      seeders.emplace_back(bench::Aria2SeedCommand(swarm.TorrentFile(), swarm.PayloadFile().parent_path(),
                                                   Aria2Address(i), kAria2FirstPort + i, kAria2SeederBytesPerSecond),
                           folder / "tcp" / ("aria2-seeder-" + std::to_string(i) + ".log"));
    }
    if (!swarm.Tracker().WaitForSeeds(swarm.Metainfo()->info_hashes(), kAria2Seeders, 60s)) {
      throw std::runtime_error("the aria2c seeders never reached the tracker");
    }
    const bench::Host aria2Host(bridge, kAria2ClientAddress);
    const fs::path aria2Out = folder / "tcp" / "aria2-download";
    std::thread aria2([&] {
      runs.aria2 = RunMeasured(
          aria2Host.Run(
              bench::Aria2DownloadCommand(swarm.TorrentFile(), aria2Out, aria2Host.Address(), kAria2FirstPort)),
          engine.timeout);
    });
    ModeResult r = RunEngine("2-aria2-seeders", swarm, client, folder, peersOnly);
    aria2.join();
    runs.aria2Ok =
        runs.aria2.exitStatus == 0 && swarm::Sha256OfFile(aria2Out / swarm.Options().name) == swarm.PayloadSha256();
    if (r.ok && runs.aria2Ok) runs.aria2Ratio = r.seconds / runs.aria2.wallSeconds;
    add(std::move(r), "aria2c beside", runs.aria2.wallSeconds);
  }
  fs::remove_all(folder / "tcp");
}

// Every engine run in one table, after the swarm group's references when it ran.
bool PrintTable(const Runs& runs, bool swarmGroup, int64_t payloadSize) {
  if (!swarmGroup && runs.results.empty()) return true;
  std::printf("\n%-22s %8s %8s %-14s %7s %8s %9s %8s %9s  %s\n", "mode", "time s", "MiB/s", "reference", "x ref",
              "CPU s", "RSS MiB", "anon MiB", "web seed", "bytes by source");
  bool allOk = true;
  if (swarmGroup) {
    for (const auto& [name, curl] :
         {std::pair{"curl (reference)", &runs.curl}, {"curl, 8 MiB/s line", &runs.lineCurl}}) {
      std::printf("%-22s %8.2f %8.1f %-14s %7.2f %8.2f %9.1f %8s %9s  http %lld%s\n", name, curl->usage.wallSeconds,
                  MiBPerSecond(payloadSize, curl->usage.wallSeconds), "-", 1.0, curl->usage.cpuSeconds,
                  curl->usage.peakRssKiB / 1024.0, "-", "100.0%", static_cast<long long>(payloadSize),
                  curl->ok ? "" : "  FAILED");
    }
    std::printf("%-22s %8.2f %8.1f %-14s %7.2f %8.2f %9.1f %8s %9s  %d aria2c seeders at %d KiB/s each%s\n",
                "aria2c (beside)", runs.aria2.wallSeconds, MiBPerSecond(payloadSize, runs.aria2.wallSeconds), "-",
                1.0, runs.aria2.cpuSeconds, runs.aria2.peakRssKiB / 1024.0, "-", "0.0%", kAria2Seeders,
                kAria2SeederBytesPerSecond / 1024, runs.aria2Ok ? "" : "  FAILED");
    allOk = runs.curl.ok && runs.lineCurl.ok && runs.aria2Ok;
  }
  for (const ModeResult& r : runs.results) {
    PrintRow(r, payloadSize);
    allOk = allOk && r.ok;
  }
  return allOk;
}

void PrintSwarmGoals(const Runs& runs, int64_t payloadSize) {
  if (runs.cappedShare) {
    std::printf("  peers at %.1f x the floor: web seed gave %.1f%% <= %.0f%%: %s\n", kCappedPeersFloors,
                100 * *runs.cappedShare, 100 * kWebSeedShareGoal,
                *runs.cappedShare <= kWebSeedShareGoal ? "met" : "MISSED");
  }
  if (runs.noPeerSeconds) {
    const double curl = runs.lineCurl.usage.wallSeconds;
    const double goal = kLoneFactor * curl + kLoneMarginSeconds;
    std::printf("  no peer, server uplink %lld MiB/s: %.1f s = %.2f x curl's %.1f s; goal <= %.2f x curl + %.0f s = "
                "%.1f s: %s\n",
                static_cast<long long>(kServerLineBytesPerSecond / swarm::kMiB), *runs.noPeerSeconds,
                *runs.noPeerSeconds / curl, curl, kLoneFactor, kLoneMarginSeconds, goal,
                *runs.noPeerSeconds <= goal ? "met" : "MISSED");
  }
  if (runs.redirected) {
    const RedirectedRun& r = *runs.redirected;
    std::printf("  web seed redirected (302, %d times) to another host, one %d KiB/s peer: %.1f s = %.2f x the "
                "floor's pace %.1f s, %.1f of %.0f MiB from the web seed; held to the floor (>= %.1f x its pace): "
                "%s\n",
                r.redirects, kSlowPeerKiB, r.seconds, r.seconds / r.floorPaceSeconds, r.floorPaceSeconds,
                static_cast<double>(r.webSeedBytes) / swarm::kMiB, static_cast<double>(payloadSize) / swarm::kMiB,
                kHeldToFloor, r.seconds >= kHeldToFloor * r.floorPaceSeconds ? "met" : "MISSED");
  }
  if (runs.aria2Ratio) {
    std::printf("  TCP-only peers: %.2f x aria2c's time <= %.1f x: %s\n", *runs.aria2Ratio, kAria2Goal,
                *runs.aria2Ratio <= kAria2Goal ? "met" : "MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--download") == 0) return RunDownloadChild(argc, argv);
  BenchOptions options;
  try {
    options = ParseBenchOptions(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_swarm: %s\n", error.what());
    return 2;
  }
  const int64_t payloadSize = options.sizeMiB * swarm::kMiB;
  const int floorKiB = build_config::kWebSeedFloorKiB;
  const std::string loadBefore = bench::LoadAverages();
  std::printf("payload %lld MiB, web-seed floor %d KiB/s; swarms in %s; load average %s\n",
              static_cast<long long>(options.sizeMiB), floorKiB, options.folder.c_str(), loadBefore.c_str());
  if (options.busyStartLeftOut) std::printf("busy-start not run: it needs --inst and --key-folder\n");
  std::fflush(stdout);
  bench::MachineLoad load;
  Runs runs;
  BusyOriginFigures busyOrigin;
  std::optional<BusyStartFigures> busyStart;
  std::optional<ProxiedRun> proxied;
  try {
    bench::StopOnSignals();
    bench::Bridge bridge(kBridgeName, BridgeAddresses());
    // The start that is never answered takes its whole budget: it runs on
    // by itself while the other groups run.
    std::unique_ptr<BusyStart> start;
    if (options.Runs(Group::kBusyStart)) {
      start = std::make_unique<BusyStart>(options, bridge, payloadSize);
      start->Begin();
    }
    if (options.Runs(Group::kSwarm)) Measure(runs, bridge, options.folder, payloadSize, floorKiB);
    busyOrigin = MeasureBusyOrigin(options, bridge, payloadSize, runs.results);
    if (options.Runs(Group::kProxy)) {
      proxied = MeasureBehindProxy(bridge, kProxiedClientAddress, kProxyAddress,
                                   SwarmIn(options.folder / "proxy", payloadSize), kServerLineBytesPerSecond, {});
      ModeResult r = proxied->engine;
      r.reference = "curl, same proxy";
      r.referenceSeconds = proxied->curl.wallSeconds;
      runs.results.push_back(std::move(r));
    }
    if (start) {
      start->Finish();
      busyStart = start->Figures();
    }
    StopIfInterrupted();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_swarm: %s\n", error.what());
    fs::remove_all(options.folder);
    return 2;
  }
  fs::remove_all(options.folder);
  load.Sample();
  bool ok = PrintTable(runs, options.Runs(Group::kSwarm), payloadSize);
  std::printf("\ngoals with the floor of %d KiB/s:\n", floorKiB);
  PrintSwarmGoals(runs, payloadSize);
  ok = ReportBusyOrigin(busyOrigin) && ok;
  if (busyStart) ok = ReportBusyStart(*busyStart) && ok;
  if (proxied) ok = ReportProxied(*proxied, kServerLineBytesPerSecond) && ok;
  std::printf("\nmachine: %u processors %.0f%% busy over the run, other work included; load average %s before, %s "
              "after\n",
              std::thread::hardware_concurrency(), 100 * load.Summary().meanBusy, loadBefore.c_str(),
              bench::LoadAverages().c_str());
  return ok ? 0 : 1;
}
