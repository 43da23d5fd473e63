// One flash crowd against one build of inst: a fresh swarm of the vendor on
// the bridge (tracker, web seed capped per connection, one vendor seeder
// capped in total), then the clients started one after another, each driven
// to seeding; the bytes each source gave are counted at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/bridge_network.h"
#include "support/inst_client.h"

namespace crowd {

struct CrowdRunOptions {
  int floorKiB = 0;                  // what the build was compiled with (for the report)
  std::filesystem::path program;     // that build's inst
  std::filesystem::path keyFolder;   // its signing key (inst.pub, inst.key)
  int clients = 12;
  int64_t payloadSize = 0;
  std::chrono::milliseconds stagger{2000};
  int webSeedConnectionKiB = 0;      // lighttpd's cap of each connection
  int vendorSeederKiB = 0;           // the vendor seeder's upload cap in total
  std::chrono::seconds downloadTimeout{900};
  std::filesystem::path folder;      // the run's own folder
};

struct CrowdRunResult {
  int floorKiB = 0;
  std::vector<bench::InstOutcome> clients;
  int64_t webSeedBytes = 0;       // payload bodies lighttpd sent (its access log)
  int64_t vendorSeederBytes = 0;  // the vendor seeder's total_payload_upload
  int64_t payloadSize = 0;
  bool interrupted = false;
};

// On an interruption (bench::Interrupted) the run ends its clients and returns early.
CrowdRunResult RunCrowd(const CrowdRunOptions& options, bench::Bridge& bridge);

}  // namespace crowd
