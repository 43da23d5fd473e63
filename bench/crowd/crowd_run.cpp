#include "crowd/crowd_run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "installer_script.h"
#include "support/crowd_addresses.h"
#include "support/interruption.h"
#include "swarm/minisign_tool.h"
#include "swarm/swarm.h"

namespace crowd {

namespace {

using namespace std::chrono_literals;

// The build's compiled-in ports (tracker and download server).
constexpr int kTrackerPort = 6969;
constexpr int kDownloadServerPort = 8080;
constexpr int kBytesPerKiB = 1024;
// The installed clients seed on while the rest download; give the last
// connections a moment to end before the vendor's counters are read.
constexpr auto kCountersSettle = 2s;

swarm::SwarmOptions VendorSwarm(const CrowdRunOptions& options) {
  swarm::SwarmOptions vendor;
  vendor.folder = options.folder / "vendor";
  vendor.name = "VI2011_x64.exe";
  vendor.payloadContent = e2e::InstallerScript({false, static_cast<size_t>(options.payloadSize)});
  vendor.hostAddress = bench::kServerAddress;
  vendor.seederSubnet = bench::kSeederSubnet;
  vendor.trackerPort = kTrackerPort;
  vendor.httpPort = kDownloadServerPort;
  vendor.httpConnectionKiBPerSecond = options.webSeedConnectionKiB;
  vendor.signingKey = swarm::LoadMinisignKey(options.keyFolder / "inst.pub", options.keyFolder / "inst.key");
  return vendor;
}

}  // namespace

CrowdRunResult RunCrowd(const CrowdRunOptions& options, bench::Bridge& bridge) {
  CrowdRunResult result;
  result.floorKiB = options.floorKiB;
  result.payloadSize = options.payloadSize;
  swarm::Swarm vendor(VendorSwarm(options));
  vendor.AddSeeder(options.vendorSeederKiB * kBytesPerKiB);

  std::vector<std::unique_ptr<bench::InstClient>> clients;
  for (int i = 0; i < options.clients && !bench::Interrupted(); ++i) {
    if (i > 0 && !bench::Pause(options.stagger)) break;
    clients.push_back(std::make_unique<bench::InstClient>(bridge, bench::ClientAddress(i), bench::LinkRates{},
                                                          options.program, vendor.PayloadSha256()));
    clients.back()->Start(options.downloadTimeout);
    std::printf("  floor %d: client %d started at %s\n", options.floorKiB, i + 1, clients.back()->Address().c_str());
    std::fflush(stdout);
  }
  // Every driver's waits are bounded; an interruption ends the programs,
  // which ends the drivers' waits too.
  while (!std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->Driven(); })) {
    if (bench::Interrupted()) {
      for (const auto& client : clients) client->Kill();
    }
    std::this_thread::sleep_for(200ms);
  }
  for (const auto& client : clients) result.clients.push_back(client->Finish());
  for (const auto& client : clients) client->Kill();
  std::this_thread::sleep_for(kCountersSettle);
  result.vendorSeederBytes = vendor.Seeders().front()->PayloadUploaded();
  // lighttpd logs a response when it ends and writes its log out at the latest when it stops.
  vendor.Http().Stop();
  result.webSeedBytes = vendor.Http().BytesServed(vendor.Options().webSeedUrlPath);
  result.interrupted = bench::Interrupted();
  return result;
}

}  // namespace crowd
