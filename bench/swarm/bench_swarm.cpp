// The engine downloads one payload three ways (web seed only, two seeding
// peers only, both) and curl fetches the same bytes from the same HTTP server
// in the same run; every time is reported as a ratio to curl's.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download_child.h"
#include "measured_process.h"
#include "swarm/metainfo_maker.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kRunTimeout = std::chrono::seconds(600);
// The seeders' byte counters follow their transfers within a second or so.
constexpr auto kCountersSettle = std::chrono::milliseconds(2000);

struct ModeResult {
  std::string mode;
  double seconds = 0;
  double cpuSeconds = 0;
  long peakRssKiB = 0;
  long peakAnonKiB = 0;
  int64_t webSeedBytes = 0;
  std::vector<int64_t> peerBytes;
  bool ok = false;
};

double MiBPerSecond(int64_t bytes, double seconds) { return static_cast<double>(bytes) / swarm::kMiB / seconds; }

ModeResult RunEngine(const std::string& mode, swarm::Swarm& swarm, const fs::path& folder, bool webSeed,
                     bool tcpOnly = false) {
  const fs::path temp = folder / ("download-" + mode);
  fs::remove_all(temp);
  fs::create_directories(temp);
  std::vector<int64_t> peersBefore;
  for (const auto& seeder : swarm.Seeders()) peersBefore.push_back(seeder->PayloadUploaded());

  const std::string seedUrl = webSeed ? swarm.WebSeedUrl() : swarm.Http().BaseUrl() + "/VI2011/none.exe";
  std::vector<std::string> child = {fs::read_symlink("/proc/self/exe").string(), "--download",
                                    swarm.TorrentFile().string(), temp.string(), swarm.AnnounceUrl(), seedUrl};
  if (tcpOnly) child.push_back("tcp-only");
  const ProcessUsage usage = RunMeasured(child, kRunTimeout);
  ModeResult result;
  result.mode = mode;
  result.cpuSeconds = usage.cpuSeconds;
  result.peakRssKiB = usage.peakRssKiB;
  long long received = 0;
  std::sscanf(usage.output.c_str(), "seconds=%lf peak_anon_kib=%ld received=%lld", &result.seconds,
              &result.peakAnonKiB, &received);
  result.ok = usage.exitStatus == 0 && swarm::Sha256OfFile(temp / swarm.Options().name) == swarm.PayloadSha256();
  std::this_thread::sleep_for(kCountersSettle);
  // What no peer sent came from the web seed (lighttpd's access log lags too far to count it).
  result.webSeedBytes = received;
  for (size_t i = 0; i < swarm.Seeders().size(); ++i) {
    result.peerBytes.push_back(swarm.Seeders()[i]->PayloadUploaded() - peersBefore[i]);
    result.webSeedBytes -= result.peerBytes.back();
  }
  // Seeders also count blocks that arrived twice; never below nothing.
  result.webSeedBytes = std::max<int64_t>(result.webSeedBytes, 0);
  fs::remove_all(temp);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--download") == 0) return RunDownloadChild(argc, argv);
  int64_t sizeMiB = 200;
  fs::path folder = fs::temp_directory_path() / ("inst-bench-swarm-" + std::to_string(::getpid()));
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size-mib") == 0) sizeMiB = std::stoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  }

  swarm::SwarmOptions options;
  options.folder = folder / "swarm";
  options.payloadSize = sizeMiB * swarm::kMiB;
  std::printf("payload %lld MiB; preparing the swarm in %s\n", static_cast<long long>(sizeMiB), folder.c_str());
  std::fflush(stdout);
  swarm::Swarm swarm(options);

  const fs::path curlOut = folder / "curl.out";
  const ProcessUsage curl = RunMeasured({BENCH_CURL, "-s", "-f", "-o", curlOut.string(), swarm.WebSeedUrl()},
                                        kRunTimeout);
  const bool curlOk = curl.exitStatus == 0 && swarm::Sha256OfFile(curlOut) == swarm.PayloadSha256();
  fs::remove(curlOut);

  std::vector<ModeResult> results;
  results.push_back(RunEngine("web-seed-only", swarm, folder, true));
  swarm.AddSeeder();
  swarm.AddSeeder();
  results.push_back(RunEngine("2-peers-only", swarm, folder, false));
  results.push_back(RunEngine("peers+web-seed", swarm, folder, true));
  // The same peers over TCP only: shows what uTP costs on loopback. The engine
  // does not try uTP first; a seeder refusing it would add uTP's connect timeout.
  results.push_back(RunEngine("2-peers-tcp-only", swarm, folder, false, true));

  std::printf("\n%-16s %8s %8s %9s %10s %12s %9s  %s\n", "mode", "time s", "MiB/s", "x curl", "CPU s",
              "peak RSS MiB", "anon MiB", "bytes by source");
  std::printf("%-16s %8.2f %8.1f %9.2f %10.2f %12.1f %9s  http %lld%s\n", "curl", curl.wallSeconds,
              MiBPerSecond(options.payloadSize, curl.wallSeconds), 1.0, curl.cpuSeconds, curl.peakRssKiB / 1024.0, "-",
              static_cast<long long>(options.payloadSize), curlOk ? "" : "  FAILED");
  bool allOk = curlOk;
  for (const ModeResult& r : results) {
    std::ostringstream sources;
    sources << "web seed " << r.webSeedBytes;
    for (size_t i = 0; i < r.peerBytes.size(); ++i) sources << ", peer " << i + 1 << " " << r.peerBytes[i];
    std::printf("%-16s %8.2f %8.1f %9.2f %10.2f %12.1f %9.1f  %s%s\n", r.mode.c_str(), r.seconds,
                MiBPerSecond(options.payloadSize, r.seconds), r.seconds / curl.wallSeconds, r.cpuSeconds,
                r.peakRssKiB / 1024.0, r.peakAnonKiB / 1024.0, sources.str().c_str(), r.ok ? "" : "  FAILED");
    allOk = allOk && r.ok;
  }
  fs::remove_all(folder);
  return allOk ? 0 : 1;
}
