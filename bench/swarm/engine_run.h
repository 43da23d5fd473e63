// One download by the engine in a child process (download_child.h), with
// where its bytes came from.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bridge_network.h"
#include "swarm/swarm.h"

struct ModeResult {
  std::string mode;
  double seconds = 0;
  double cpuSeconds = 0;
  long peakRssKiB = 0;
  long peakAnonKiB = 0;
  int64_t webSeedBytes = 0;
  bool downloadFailedShown = false;  // state 10 at some poll
  std::vector<int64_t> peerBytes;  // per libtorrent seeder of the swarm
  bool ok = false;
  // The reference the time is held to, measured or computed in the same run.
  std::string reference;
  double referenceSeconds = 0;
};

struct EngineRunOptions {
  bool webSeed = true;     // the swarm's web seed, or an address that answers 404
  std::string webSeedUrl;  // another address for the web seed (a redirect to it), or empty
  std::chrono::seconds timeout{600};
  std::vector<std::string> environment;  // "NAME=value" entries added to the engine's
};

// Runs the engine on `host`, a separate machine on the swarm's network.
ModeResult RunEngine(const std::string& mode, swarm::Swarm& swarm, const bench::Host& host,
                     const std::filesystem::path& folder, const EngineRunOptions& options);
