/*
 * Runs the engine in a child process on a given host and works out how many bytes came from each
 * source. The seeders' upload counters are read before and after the run, and their growth is
 * subtracted from what the child says it received. The child is this same program started with
 * --download, and its line of figures is parsed from the captured stdout. The payload is checked
 * against the swarm's hash before the temporary folder is removed.
 */
#include "engine_run.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "measured_process.h"
#include "swarm/metainfo_maker.h"

namespace fs = std::filesystem;

namespace {

// The seeders' byte counters follow their transfers within a second or so.
constexpr auto kCountersSettle = std::chrono::milliseconds(2000);

}  // namespace

ModeResult RunEngine(const std::string& mode, swarm::Swarm& swarm, const bench::Host& host, const fs::path& folder,
                     const EngineRunOptions& options) {
  const fs::path temp = folder / ("download-" + mode);
  fs::remove_all(temp);
  fs::create_directories(temp);
  // The counters run on from earlier downloads in the same swarm, so each needs a starting value.
  // The entries are matched by index afterwards, so the list of seeders must stay the same during
  // the run.
  std::vector<int64_t> peersBefore;
  for (const auto& seeder : swarm.Seeders()) peersBefore.push_back(seeder->PayloadUploaded());

  // webSeed false wins over webSeedUrl: the engine then gets the address that answers 404 even
  // when another one was given.
  const std::string seedUrl = !options.webSeed             ? swarm.Http().BaseUrl() + "/VI2011/none.exe"
                              : !options.webSeedUrl.empty() ? options.webSeedUrl
                                                            : swarm.WebSeedUrl();
  const fs::path torrent = options.torrentFile.empty() ? swarm.TorrentFile() : options.torrentFile;
  std::vector<std::string> child = {BENCH_ENV, "--"};
  child.insert(child.end(), options.environment.begin(), options.environment.end());
  // The link is resolved here, since env would find its own program behind /proc/self/exe.
  child.insert(child.end(), {fs::read_symlink("/proc/self/exe").string(), "--download", torrent.string(), temp.string(),
                             swarm.AnnounceUrl(), seedUrl});
  const ProcessUsage usage = RunMeasured(host.Run(child), options.timeout);
  ModeResult result;
  result.mode = mode;
  result.cpuSeconds = usage.cpuSeconds;
  result.peakRssKiB = usage.peakRssKiB;
  long long received = 0;
  int downloadFailed = 0;
  double trackerAnswered = -1;
  double fullSpeed = -1;
  int connecting = 0;
  // The format must match the child's printf field for field. After a run that printed nothing the
  // defaults stand, so the two times stay -1 and their optionals empty.
  std::sscanf(usage.output.c_str(),
              "seconds=%lf peak_anon_kib=%ld received=%lld download_failed=%d tracker_answered_s=%lf "
              "full_speed_s=%lf connecting_at_full_speed=%d",
              &result.seconds, &result.peakAnonKiB, &received, &downloadFailed, &trackerAnswered, &fullSpeed,
              &connecting);
  result.downloadFailed = downloadFailed != 0;
  if (trackerAnswered >= 0) result.trackerAnsweredSeconds = trackerAnswered;
  if (fullSpeed >= 0) result.fullSpeedSeconds = fullSpeed;
  result.connectingAtFullSpeed = connecting != 0;
  result.ok = usage.exitStatus == 0 && fs::exists(temp / swarm.Options().name) &&
              swarm::Sha256OfFile(temp / swarm.Options().name) == swarm.PayloadSha256();
  std::this_thread::sleep_for(kCountersSettle);
  // What no peer sent came from the web seed (lighttpd's access log lags too far to count it).
  result.webSeedBytes = received;
  for (size_t i = 0; i < swarm.Seeders().size(); ++i) {
    // With 100 MiB received and two seeders that sent 30 and 50 MiB, 20 MiB are left for the web
    // seed.
    result.peerBytes.push_back(swarm.Seeders()[i]->PayloadUploaded() - peersBefore[i]);
    result.webSeedBytes -= result.peerBytes.back();
  }
  // Seeders also count blocks that arrived twice; never below nothing. The
  // address that answers 404 gives nothing (other peers, like aria2c, do).
  result.webSeedBytes = options.webSeed ? std::max<int64_t>(result.webSeedBytes, 0) : 0;
  fs::remove_all(temp);
  if (result.ok) {
    std::printf("  %s: %.2f s\n", mode.c_str(), result.seconds);
  } else {
    std::printf("  %s: FAILED (exit status %d)\n", mode.c_str(), usage.exitStatus);
  }
  std::fflush(stdout);
  return result;
}
