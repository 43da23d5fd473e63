// A lone client behind an HTTP proxy that is its only way out (tinyproxy on
// the bridge; the client's host has no other route), against curl through
// the same proxy on the same line.
#pragma once

#include <filesystem>
#include <string>

#include "engine_run.h"
#include "measured_process.h"
#include "support/bridge_network.h"

struct ProxiedRun {
  ProcessUsage curl;
  bool curlOk = false;
  ModeResult engine;
  int trackerRequests = 0;  // what the proxy carried
  int webSeedRequests = 0;
};

// The swarm is made in folder with no seeder, the bridge's uplink capped at
// lineBytesPerSecond for the run; proxyAddress is one of the bridge's own.
ProxiedRun MeasureBehindProxy(bench::Bridge& bridge, const std::string& clientAddress,
                              const std::string& proxyAddress, const swarm::SwarmOptions& swarmOptions,
                              int64_t lineBytesPerSecond, EngineRunOptions engine);

// The proxy's goal: as fast as curl through the same proxy (within the lone
// client's factor and margin), and never state 10. Prints its line; false
// when it was missed.
bool ReportProxied(const ProxiedRun& run, int64_t lineBytesPerSecond);
