// One download by the engine in a child process (download_child.h), with
// where its bytes came from.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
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
  std::vector<int64_t> peerBytes;  // per libtorrent seeder of the swarm
  bool ok = false;
  bool downloadFailed = false;  // ever in state 10
  // From the start: the first poll at which the tracker had answered, and the
  // first from then on with the web seeds attached at full speed.
  std::optional<double> trackerAnsweredSeconds;
  std::optional<double> fullSpeedSeconds;
  bool connectingAtFullSpeed = false;  // a peer was still in TCP connect then
  // The reference the time is held to, measured or computed in the same run.
  std::string reference;
  double referenceSeconds = 0;
};

struct EngineRunOptions {
  bool webSeed = true;     // the swarm's web seed, or an address that answers 404
  std::string webSeedUrl;  // another address for the web seed (a redirect to it), or empty
  std::filesystem::path torrentFile;  // another .torrent of the swarm's payload (a url-list), or empty
  std::chrono::seconds timeout{600};
  std::vector<std::string> environment;  // "NAME=value" entries added to the engine's
};

// Runs the engine on `host`, a separate machine on the swarm's network.
ModeResult RunEngine(const std::string& mode, swarm::Swarm& swarm, const bench::Host& host,
                     const std::filesystem::path& folder, const EngineRunOptions& options);
