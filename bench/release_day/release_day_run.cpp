/*
 * Runs one crowd from network set-up to collected result. It caps the uplink, starts the vendor
 * and makes all the members, then a single polling loop starts them on schedule and samples
 * machine load, line traffic and piece maps until all are done, the time is up or the run is
 * interrupted. The uplink's byte count is read as soon as the loop ends; then the members are
 * finished, their times feed the derived figures, and the web server is stopped before its log is
 * used. Lists of members, starts and traffic share one index, the order of arrival.
 */
#include "release_day/release_day_run.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "installer_script.h"
#include "support/crowd_addresses.h"
#include "support/interruption.h"
#include "swarm/minisign_tool.h"
#include "swarm/swarm.h"

namespace release_day {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sleep between passes of RunCrowd's loop, and so the finest step at which arrivals, samples
// and the end of the run are noticed.
constexpr auto kPoll = 100ms;
constexpr auto kLoadSample = 1s;
constexpr auto kPieceLook = 250ms;
constexpr auto kTrafficLook = 500ms;
// These two set the slack in DownloadTimeout: the factor scales with the transfer, the margin
// covers what does not depend on size.
constexpr int kTimeoutFactor = 3;
constexpr auto kTimeoutMargin = 120s;

// The release as a vendor publishes it (scripts/publish): a signed .torrent
// that names the tracker and the web seed, at the build's addresses.
swarm::SwarmOptions VendorRelease(const RunOptions& options) {
  swarm::SwarmOptions vendor;
  vendor.folder = options.folder / "vendor";
  vendor.payloadContent =
      e2e::InstallerScript({false, static_cast<size_t>(options.setting.payloadBytes)});
  // The address and ports are fixed because the inst program under test was built with them, as it
  // was with the key loaded below.
  vendor.hostAddress = bench::kServerAddress;
  vendor.seederSubnet = bench::kSeederSubnet;
  vendor.trackerPort = bench::kTrackerPort;
  vendor.httpPort = bench::kDownloadServerPort;
  vendor.signingKey = swarm::LoadMinisignKey(options.keyFolder / "inst.pub", options.keyFolder / "inst.key");
  vendor.publishArch = "x64";
  vendor.pieceSize = options.setting.pieceBytes;
  vendor.vendorNginx = true;
  return vendor;
}

// The vendor's uplink script on the bridge's own end of the uplink, for C.
class VendorUplink {
 public:
  VendorUplink(const std::string& interface, int64_t bytesPerSecond, const fs::path& folder)
      : m_interface(interface), m_log(folder / "uplink.log") {
    // The script takes kilobits of 1000 bits: 4 MiB/s is 4194304 x 8 / 1000 = 33554, the fraction
    // dropped.
    const std::string kbit = std::to_string(bytesPerSecond * 8 / 1000);
    if (swarm::RunProgram({BENCH_INST_UPLINK, interface, kbit}, m_log) != 0) {
      throw std::runtime_error("deploy/uplink/inst-uplink failed: see " + m_log.string());
    }
  }
  ~VendorUplink() { swarm::RunProgram({BENCH_INST_UPLINK, "--remove", m_interface}, m_log); }
  // A copy would run --remove a second time for the same interface.
  VendorUplink(const VendorUplink&) = delete;
  VendorUplink& operator=(const VendorUplink&) = delete;

 private:
  std::string m_interface;
  fs::path m_log;
};

}  // namespace

// The base is the time the crowd would need if the vendor sent every byte, or one client's own
// line time if that is longer. For the default setting: 24 x 32 / 4 = 192 s, times 3 is 576 s,
// plus 12 s of arrivals and the margin of 120 s, 708 s in all.
std::chrono::seconds DownloadTimeout(const ReleaseDaySetting& s) {
  const double httpOnly = std::max(static_cast<double>(s.clients) * static_cast<double>(s.payloadBytes) /
                                       static_cast<double>(s.vendorBytesPerSecond),
                                   static_cast<double>(s.payloadBytes) / static_cast<double>(s.downloadBytesPerSecond));
  const auto arrivals = std::chrono::duration_cast<std::chrono::seconds>(s.arrivalGap * s.clients);
  return kTimeoutMargin + arrivals + std::chrono::seconds(static_cast<int64_t>(kTimeoutFactor * httpOnly));
}

CrowdResult RunCrowd(CrowdKind kind, const RunOptions& options, bench::Bridge& bridge) {
  const ReleaseDaySetting& setting = options.setting;
  CrowdResult result;
  result.kind = kind;
  // Replaces any limit an earlier run left on the bridge, so several crowds can run on one bridge
  // in turn.
  bridge.LimitEgress(setting.vendorBytesPerSecond);
  fs::create_directories(options.folder);
  // Declared before the vendor, so it is destroyed after it: the shaping is removed only once the
  // vendor is gone.
  std::optional<VendorUplink> uplink;
  if (setting.vendorUplinkScript) uplink.emplace(bridge.Uplink(), setting.vendorBytesPerSecond, options.folder);
  swarm::Swarm vendor(VendorRelease(options));
  // Behind the same uplink: no cap of its own.
  if (setting.vendorSeeder) vendor.AddSeeder();
  // Read from the .torrent, since the setting may hold 0 for the script's own size.
  result.pieceBytes = vendor.Metainfo()->piece_length();

  MemberSetup member;
  member.instProgram = options.instProgram;
  member.torrent = vendor.TorrentFile();
  member.webSeedUrl = vendor.WebSeedUrl();
  member.payloadName = vendor.Metainfo()->name();
  member.payloadSha256 = vendor.PayloadSha256();
  member.timeout = DownloadTimeout(setting);
  const bench::LinkRates line{setting.downloadBytesPerSecond, setting.uploadBytesPerSecond};
  // Every host is made before the first arrival: making one takes longer than a burst's gaps.
  std::vector<std::unique_ptr<CrowdMember>> members;
  // An interruption here leaves fewer members than setting.clients, so the code below goes by
  // members.size().
  for (int i = 0; i < setting.clients && !bench::Interrupted(); ++i) {
    members.push_back(MakeMember(kind, bridge, bench::ClientAddress(i), line, member,
                                 options.folder / ("member-" + std::to_string(i + 1))));
  }

  std::optional<PieceObserver> observer;
  // Curl's crowd has no piece maps to observe; its webSeedPieces stays empty.
  if (kind != CrowdKind::kCurl) observer.emplace(bench::kServerAddress, vendor.Metainfo(), options.folder / "observer");
  bench::MachineLoad load;
  // Only the difference from this reading counts, which leaves out what the uplink sent during
  // set-up.
  const int64_t vendorBefore = bridge.BytesSent();
  // Durations use the steady clock, which no clock adjustment can disturb; the Unix time is taken
  // beside it to place the run in real time.
  const auto began = std::chrono::steady_clock::now();
  result.beganUnix = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto deadline = began + member.timeout;
  size_t started = 0;
  std::vector<double>& startedAt = result.startedAt;
  auto nextSample = began + kLoadSample;
  auto nextLook = began;
  auto nextTraffic = began;
  result.traffic.resize(members.size());
  while (!bench::Interrupted() && std::chrono::steady_clock::now() < deadline) {
    const auto now = std::chrono::steady_clock::now();
    // Starts every member that is due, so a slow pass is caught up in the next. With a gap of 500
    // ms the third is due at 1.0 s; with a gap of 0 all start in the first pass.
    for (; started < members.size() && now >= began + setting.arrivalGap * started; ++started) {
      members[started]->Start();
      // The moment Start() returned, not the scheduled one, is what later sums and the members'
      // files use.
      startedAt.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    const auto done = std::count_if(members.begin(), members.begin() + static_cast<long>(started),
                                    [](const auto& m) { return m->Done(); });
    // Compared with all members, not the started ones, or the run would end in a pause between
    // arrivals once the early ones were done.
    if (static_cast<size_t>(done) == members.size()) break;
    if (now >= nextSample) {
      load.Sample();
      // Advanced by the interval, not set from now, so that late passes do not add up to a drift.
      nextSample += kLoadSample;
    }
    if (now >= nextTraffic) {
      const double at = std::chrono::duration<double>(now - began).count();
      for (size_t i = 0; i < started; ++i) {
        const bench::Host& host = members[i]->NetworkHost();
        result.traffic[i].samples.push_back({at, host.BytesReceived(), host.BytesSent()});
      }
      nextTraffic += kTrafficLook;
    }
    if (observer && now >= nextLook) {
      observer->Sample();
      nextLook += kPieceLook;
    }
    std::this_thread::sleep_for(kPoll);
  }
  // Read before the members are finished and torn down, so traffic from that phase is not charged
  // to the crowd.
  result.vendorWireBytes = bridge.BytesSent() - vendorBefore;
  load.Sample();
  result.load = load.Summary();
  result.interrupted = bench::Interrupted();

  for (size_t i = 0; i < members.size(); ++i) {
    // Each member gets an entry even if the run ended before its turn, which keeps the indices in
    // step with traffic.
    if (i >= started) {
      result.members.push_back({std::nullopt, "never started"});
      continue;
    }
    result.members.push_back(members[i]->Finish());
    if (result.members.back().seconds) {
      // The end of the last download, not the longest one: a member that started at 11.5 s and
      // took 40 s puts it at 51.5 s.
      result.seconds = std::max(result.seconds, startedAt[i] + *result.members.back().seconds);
    }
  }
  for (size_t i = 0; i < started; ++i) {
    result.traffic[i].start = startedAt[i];
    // A failed member gets no time here, even if it has one in members. Both fields must be set
    // before UplinkUse reads the traffic.
    result.traffic[i].seconds = result.members[i].failure.empty() ? result.members[i].seconds : std::nullopt;
  }
  result.uplinkUse = UplinkUse(result.traffic, setting.uploadBytesPerSecond);
  members.clear();
  if (setting.vendorSeeder) result.vendorSeederBytes = vendor.Seeders().front()->PayloadUploaded();
  // Stopped before the log is copied and the answers are judged, so that both see the same
  // finished log.
  vendor.Nginx().Stop();
  if (!options.keep.empty()) {
    fs::create_directories(options.keep);
    fs::copy_file(vendor.Nginx().AccessLog(), options.keep / (std::string(KindName(kind)) + "-access.log"),
                  fs::copy_options::overwrite_existing);
  }
  if (!options.keep.empty()) {
    // Each member's line, one sample a line: member, seconds from the first start, bytes down, bytes up.
    std::ofstream traffic(options.keep / (std::string(KindName(kind)) + "-traffic.txt"));
    for (size_t i = 0; i < result.traffic.size(); ++i) {
      for (const TrafficSample& sample : result.traffic[i].samples) {
        traffic << i + 1 << ' ' << sample.at << ' ' << sample.down << ' ' << sample.up << '\n';
      }
    }
  }
  if (observer && !options.keep.empty()) {
    // Each client's pieces, one a line: client, piece, when it first had it (Unix seconds).
    std::ofstream pieces(options.keep / (std::string(KindName(kind)) + "-pieces.txt"));
    // Unix seconds have ten digits before the point; the stream's default of six significant
    // digits would lose whole seconds, while 15 leave five decimals.
    pieces.precision(15);
    for (const auto& [client, had] : observer->Times()) {
      for (size_t piece = 0; piece < had.size(); ++piece) {
        if (had[piece]) pieces << client << ' ' << piece << ' ' << *had[piece] << '\n';
      }
    }
  }
  if (observer) {
    result.webSeedPieces =
        JudgeWebSeedAnswers(vendor.Nginx().Answers(), vendor.Metainfo()->piece_length(), observer->Times());
  }
  return result;
}

}  // namespace release_day
