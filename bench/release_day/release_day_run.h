// One crowd of one kind on a freshly shaped network: the vendor (tracker, web
// seed and, on request, a seeding box) on the bridge's own addresses behind
// one uplink of C, each member on a new host of its own behind a line of D
// down and U up; the members start on the arrival schedule and the run ends when
// every one completed (inst: and seeds) or the time is up.
#pragma once

#include <filesystem>
#include <vector>

#include "release_day/crowd_member.h"
#include "release_day/crowd_traffic.h"
#include "release_day/piece_observer.h"
#include "release_day/release_day_setting.h"
#include "support/bridge_network.h"
#include "support/machine_load.h"

namespace release_day {

struct RunOptions {
  ReleaseDaySetting setting;
  std::filesystem::path instProgram;  // built with the vendor's addresses and the key below
  std::filesystem::path keyFolder;    // its signing key (inst.pub, inst.key)
  std::filesystem::path folder;       // the run's own folder
  std::filesystem::path keep;         // where each crowd's web-server log is kept (<kind>-access.log)
};

struct CrowdResult {
  CrowdKind kind = CrowdKind::kInst;
  std::vector<MemberOutcome> members;
  std::vector<double> startedAt;  // each member's start, in seconds from the first
  double beganUnix = 0;           // the first start, in Unix seconds
  int pieceBytes = 0;             // the release's piece size, as its .torrent has it
  // What the vendor's uplink sent, headers and all. lighttpd's log would
  // count what it wrote to sockets that aria2c then closed unread.
  int64_t vendorWireBytes = 0;
  int64_t vendorSeederBytes = 0;  // the vendor seeder's payload upload
  double seconds = 0;             // from the first start to the end of the last complete download
  bench::LoadSummary load;
  // BitTorrent crowds: the web seeds' pieces, judged by the crowd's piece maps.
  std::optional<WebSeedPieces> webSeedPieces;
  // Each member's line over the run, sampled, and the uplinks' use from it.
  std::vector<MemberTraffic> traffic;
  std::optional<double> uplinkUse;
  bool interrupted = false;
};

// How long any member may take: several times what curl's crowd needs.
std::chrono::seconds DownloadTimeout(const ReleaseDaySetting& setting);

// On a bridge with the vendor's addresses (bench::VendorAddresses()), whose
// uplink it caps at C; the hosts it makes for the members go with the run.
CrowdResult RunCrowd(CrowdKind kind, const RunOptions& options, bench::Bridge& bridge);

}  // namespace release_day
