#include "busy_origin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server_line.h"
#include "support/crowd_addresses.h"
#include "support/interruption.h"
#include "swarm/metainfo_maker.h"
#include "swarm/scripted_http_server.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kTimeout = 600s;
// A run held to a time goal ends at a few times that goal: it has missed it.
constexpr int kGoalsBeforeTimeout = 3;
constexpr auto kShortestTimeout = 60s;
// busy-seed: how long the web seed is busy, and when it says to come back;
// the goal allows that time, the lone client's time, and a margin for the
// back-off's timing around the end of the busy time.
constexpr auto kBusyFor = 20s;
constexpr int kRetryAfterSeconds = 5;
constexpr double kBusyMarginSeconds = 10.0;
// gone-folder: the .torrent's own web seed, a release folder the server no longer has.
constexpr char kGoneFolder[] = "/releases/gone/";
// silent-peer: the peer's address on the bridge (no host has it once it has
// announced) and port, and how soon after the tracker's answer the web seed
// should run at full speed.
constexpr char kSilentPeerHost[] = "77";
constexpr int kSilentPeerPort = 6881;
constexpr double kFullSpeedGoalSeconds = 3.0;

double Seconds(std::chrono::seconds time) { return static_cast<double>(time.count()); }

double BusySeedGoalSeconds(double curlSeconds) {
  return Seconds(kBusyFor) + kLoneFactor * curlSeconds + kBusyMarginSeconds;
}
double LoneGoalSeconds(double curlSeconds) { return kLoneFactor * curlSeconds + kLoneMarginSeconds; }

// One mode's origin: a fresh swarm without a web seed of its own (tracker,
// .torrent), the scripted server serving the payload at the program's
// web-seed path, and curl's time on that path from the client's host.
class ScriptedOrigin {
 public:
  ScriptedOrigin(const fs::path& folder, int64_t payloadSize, const bench::Host& client)
      : m_swarm(Options(folder, payloadSize)), m_server(bench::kServerAddress) {
    m_server.Serve(WebSeedPath(), m_swarm.PayloadFile());
    m_curl = RunCurl(client, WebSeedUrl(), m_swarm.PayloadSha256(), folder, kTimeout);
  }

  swarm::Swarm& Swarm() { return m_swarm; }
  swarm::ScriptedHttpServer& Server() { return m_server; }
  const CurlRun& Curl() const { return m_curl; }
  const std::string& WebSeedPath() const { return m_swarm.Options().webSeedUrlPath; }
  std::string WebSeedUrl() const { return m_server.BaseUrl() + WebSeedPath(); }
  // The engine with the scripted server's path as the setting's web seed,
  // ended when it runs far past its goal (none: the longest a run may take).
  EngineRunOptions Engine(std::optional<double> goalSeconds = std::nullopt) const {
    EngineRunOptions engine;
    engine.webSeedUrl = WebSeedUrl();
    engine.timeout = kTimeout;
    if (goalSeconds) {
      engine.timeout = std::max<std::chrono::seconds>(
          kShortestTimeout, std::chrono::seconds(static_cast<int64_t>(kGoalsBeforeTimeout * *goalSeconds)));
    }
    return engine;
  }
  int Answers(const std::string& path, int status) const {
    int count = 0;
    for (const auto& request : m_server.Requests(path)) count += request.status == status ? 1 : 0;
    return count;
  }

 private:
  static swarm::SwarmOptions Options(const fs::path& folder, int64_t payloadSize) {
    swarm::SwarmOptions options;
    options.folder = folder;
    options.payloadSize = payloadSize;
    options.hostAddress = bench::kServerAddress;
    options.seederSubnet = bench::kSeederSubnet;
    options.serveWebSeed = false;
    return options;
  }

  swarm::Swarm m_swarm;
  swarm::ScriptedHttpServer m_server;
  CurlRun m_curl;
};

ModeResult Held(ModeResult run, const std::string& reference, double seconds) {
  run.reference = reference;
  run.referenceSeconds = seconds;
  return run;
}

BusySeedFigure MeasureBusySeed(const bench::Host& client, const fs::path& folder, int64_t payloadSize) {
  ScriptedOrigin origin(folder, payloadSize, client);
  BusySeedFigure figure;
  figure.curl = origin.Curl();
  // From just before the engine starts.
  origin.Server().Answer(origin.WebSeedPath(), 503, kRetryAfterSeconds, kBusyFor);
  const double curl = figure.curl.usage.wallSeconds;
  figure.run =
      Held(RunEngine("busy-seed-503-20s", origin.Swarm(), client, folder, origin.Engine(BusySeedGoalSeconds(curl))),
           "20 s + curl", Seconds(kBusyFor) + curl);
  figure.busyAnswers = origin.Answers(origin.WebSeedPath(), 503);
  return figure;
}

GoneFolderFigure MeasureGoneFolder(const bench::Host& client, const fs::path& folder, int64_t payloadSize) {
  ScriptedOrigin origin(folder, payloadSize, client);
  swarm::Swarm& swarm = origin.Swarm();
  // The swarm's payload with the same info hash, naming the gone folder on
  // the same server as its own web seed (url-list).
  swarm::TorrentOptions withUrlList;
  withUrlList.trackers = {swarm.AnnounceUrl()};
  withUrlList.webSeeds = {origin.Server().BaseUrl() + kGoneFolder};
  withUrlList.tag = swarm.Options().folder.string();
  EngineRunOptions engine = origin.Engine(LoneGoalSeconds(origin.Curl().usage.wallSeconds));
  engine.torrentFile = folder / "url-list.torrent";
  swarm::WriteFile(engine.torrentFile, swarm::MakeTorrent(swarm.PayloadFile(), withUrlList));
  if (lt::torrent_info(engine.torrentFile.string()).info_hashes() != swarm.Metainfo()->info_hashes()) {
    throw std::runtime_error("the .torrent with the url-list has an info hash the tracker does not know");
  }
  GoneFolderFigure figure;
  figure.curl = origin.Curl();
  figure.run = Held(RunEngine("gone-folder-404", swarm, client, folder, engine), "curl, same line",
                    figure.curl.usage.wallSeconds);
  // The library asks for the folder with the file's name appended.
  const std::string gonePath = std::string(kGoneFolder) + swarm.Options().name;
  figure.goneAnswers = origin.Answers(gonePath, 404);
  figure.servedAnswers = origin.Answers(origin.WebSeedPath(), 206);
  // The engine's ranges, not curl's whole file before it.
  const auto gone = origin.Server().Requests(gonePath);
  const auto served = origin.Server().Requests(origin.WebSeedPath());
  const auto range = std::find_if(served.begin(), served.end(), [](const auto& r) { return r.status == 206; });
  if (!gone.empty() && range != served.end()) {
    figure.yieldSeconds = std::chrono::duration<double>(range->at - gone.front().at).count();
  }
  return figure;
}

// What a client that has the whole payload sends the tracker when it starts.
std::string SeedAnnounceUrl(swarm::Swarm& swarm, int port) {
  std::string url = swarm.AnnounceUrl() + "?info_hash=";
  const lt::sha1_hash hash = swarm.Metainfo()->info_hashes().v1;
  for (const char byte : std::string_view(hash.data(), static_cast<size_t>(hash.size()))) {
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(byte));
    url += escaped;
  }
  return url + "&peer_id=-SP0001-000000000001&port=" + std::to_string(port) +
         "&uploaded=0&downloaded=0&left=0&event=started&compact=1";
}

SilentPeerFigure MeasureSilentPeer(bench::Bridge& bridge, const bench::Host& client, const fs::path& folder,
                                   int64_t payloadSize) {
  ScriptedOrigin origin(folder, payloadSize, client);
  swarm::Swarm& swarm = origin.Swarm();
  SilentPeerFigure figure;
  figure.curl = origin.Curl();
  const std::string silent = std::string(bench::kSeederSubnet) + kSilentPeerHost;
  {
    // The peer announces from a host of its own, which then goes: the
    // tracker lists it on, as it lists a peer behind a NAT.
    const bench::Host peer(bridge, silent + bench::kPrefixLength);
    RunMeasured(peer.Run({BENCH_CURL, "-s", "-f", "-o", "/dev/null", SeedAnnounceUrl(swarm, kSilentPeerPort)}), 30s);
    figure.peerListed = swarm.Tracker().WaitForSeeds(swarm.Metainfo()->info_hashes(), 1, 10s);
  }
  client.SilenceAddress(silent);
  figure.run = Held(RunEngine("silent-peer", swarm, client, folder, origin.Engine()), "curl, same line",
                    figure.curl.usage.wallSeconds);
  return figure;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

template <typename... Values>
std::string Printed(const char* format, Values... values) {
  char text[200];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// "<time> = <ratio> x <reference>", or that there is no time.
std::string Timed(const ModeResult& run, double referenceSeconds, const std::string& reference) {
  if (!run.ok) return "did not finish in time";
  return Printed("%.1f s = %.2f x %s", run.seconds, run.seconds / referenceSeconds, reference.c_str());
}

}  // namespace

BusyOriginFigures MeasureBusyOrigin(const BenchOptions& options, bench::Bridge& bridge, int64_t payloadSize,
                                    std::vector<ModeResult>& rows) {
  BusyOriginFigures figures;
  const bench::Host client(bridge, bench::ClientAddress(0));
  const ServerLine line(bridge);
  if (options.Runs(Group::kBusySeed) && !bench::Interrupted()) {
    figures.busySeed = MeasureBusySeed(client, options.folder / "busy-seed", payloadSize);
    rows.push_back(figures.busySeed->run);
    fs::remove_all(options.folder / "busy-seed");
  }
  if (options.Runs(Group::kGoneFolder) && !bench::Interrupted()) {
    figures.goneFolder = MeasureGoneFolder(client, options.folder / "gone-folder", payloadSize);
    rows.push_back(figures.goneFolder->run);
    fs::remove_all(options.folder / "gone-folder");
  }
  // Last: the client's host keeps the silenced address.
  if (options.Runs(Group::kSilentPeer) && !bench::Interrupted()) {
    figures.silentPeer = MeasureSilentPeer(bridge, client, options.folder / "silent-peer", payloadSize);
    rows.push_back(figures.silentPeer->run);
    fs::remove_all(options.folder / "silent-peer");
  }
  return figures;
}

bool ReportBusyOrigin(const BusyOriginFigures& figures) {
  bool ok = true;
  if (const auto& f = figures.busySeed) {
    const double curl = f->curl.usage.wallSeconds;
    const double busy = Seconds(kBusyFor);
    const double goal = BusySeedGoalSeconds(curl);
    std::printf(
        "  web seed busy (503, Retry-After: %d) for its first %.0f s, no peer, server uplink %lld MiB/s: %s, %d busy "
        "answers, %s; goal <= %.0f s + %.2f x curl + %.0f s = %.1f s, never in state 10: %s\n",
        kRetryAfterSeconds, busy, static_cast<long long>(kServerLineBytesPerSecond / swarm::kMiB),
        Timed(f->run, busy + curl, Printed("(%.0f s + curl's %.1f s)", busy, curl)).c_str(), f->busyAnswers,
        !f->run.ok              ? "state 10 not known"
        : f->run.downloadFailed ? "in state 10 a while"
                                : "never in state 10",
        busy, kLoneFactor, kBusyMarginSeconds, goal,
        Verdict(f->run.ok && !f->run.downloadFailed && f->run.seconds <= goal));
    ok = ok && f->curl.ok;
  }
  if (const auto& f = figures.goneFolder) {
    const double curl = f->curl.usage.wallSeconds;
    const double goal = LoneGoalSeconds(curl);
    std::printf(
        "  url-list folder %s answers 404 (%d times), the setting's path serves (%d ranges, the first %s), no peer: "
        "%s; goal <= %.2f x curl + %.0f s = %.1f s: %s\n",
        kGoneFolder, f->goneAnswers, f->servedAnswers,
        f->yieldSeconds ? Printed("%.1f s after the first 404", *f->yieldSeconds).c_str() : "never",
        Timed(f->run, curl, Printed("curl's %.1f s", curl)).c_str(), kLoneFactor, kLoneMarginSeconds, goal,
        Verdict(f->run.ok && f->run.seconds <= goal));
    ok = ok && f->curl.ok;
  }
  if (const auto& f = figures.silentPeer) {
    const ModeResult& r = f->run;
    const double curl = f->curl.usage.wallSeconds;
    std::optional<double> wait;
    if (r.trackerAnsweredSeconds && r.fullSpeedSeconds) wait = *r.fullSpeedSeconds - *r.trackerAnsweredSeconds;
    std::printf(
        "  the tracker names one peer whose SYNs vanish (%s), no other: full speed %s; the download %s; goal "
        "full speed <= %.0f s after the answer: %s\n",
        f->peerListed ? "listed" : "NOT LISTED: the case was not made",
        wait ? Printed("%.1f s after the tracker's answer = %.2f x the goal (the peer %s)", *wait,
                       *wait / kFullSpeedGoalSeconds,
                       r.connectingAtFullSpeed ? "still in TCP connect" : "done connecting by then")
                   .c_str()
             : "never reached",
        Timed(r, curl, Printed("curl's %.1f s", curl)).c_str(), kFullSpeedGoalSeconds,
        Verdict(f->peerListed && wait && *wait <= kFullSpeedGoalSeconds && r.connectingAtFullSpeed));
    ok = ok && f->curl.ok;
  }
  return ok;
}
