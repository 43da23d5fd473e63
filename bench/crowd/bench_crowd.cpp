// A flash crowd of real inst programs, one run per compiled-in web-seed floor:
// each run starts the clients one after another against the same vendor (one
// tracker, one web seed, one seeder) and reports completion times against
// floor 0's and the vendor's share of the crowd's bytes.
//
//   bench_crowd --inst <floor KiB/s>=<inst> [--inst ...] --key-folder <dir>
//               --default-floor <KiB/s> [--clients N] [--size-mib M]
//               [--stagger-ms T] [--server-floor <KiB/s>] [--folder DIR]
//
// Every inst must be built with tracker http://198.18.0.1:6969/announce, download
// server http://198.18.0.1:8080 and the key in the key folder. Runs as root
// inside a private network namespace (scripts/bench-crowd does all of that).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "crowd/crowd_report.h"
#include "crowd/crowd_run.h"
#include "support/bridge_network.h"
#include "support/crowd_addresses.h"
#include "support/interruption.h"

namespace {

namespace fs = std::filesystem;

constexpr char kBridgeName[] = "crowd0";
constexpr int64_t kMiB = 1024 * 1024;
// The vendor, the same for every floor under test, so that only the clients
// differ: a web seed at this multiple of a reference floor per connection, and
// one seeder at the reference floor in total. The reference is the default
// floor unless --server-floor names another.
constexpr int kWebSeedConnectionFloors = 4;

struct Build {
  int floorKiB;
  fs::path program;
};

struct Arguments {
  std::vector<Build> builds;
  fs::path keyFolder;
  int defaultFloorKiB = -1;
  int serverFloorKiB = -1;  // the reference floor the vendor's caps derive from
  int clients = 12;
  int64_t sizeMiB = 32;
  int staggerMs = 2000;
  fs::path folder = fs::temp_directory_path() / ("inst-bench-crowd-" + std::to_string(::getpid()));
};

Arguments Parse(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--inst") {
      const size_t equals = value.find('=');
      if (equals == std::string::npos) throw std::invalid_argument("--inst takes <floor>=<program>");
      a.builds.push_back({std::stoi(value.substr(0, equals)), value.substr(equals + 1)});
    } else if (key == "--key-folder") {
      a.keyFolder = value;
    } else if (key == "--default-floor") {
      a.defaultFloorKiB = std::stoi(value);
    } else if (key == "--server-floor") {
      a.serverFloorKiB = std::stoi(value);
    } else if (key == "--clients") {
      a.clients = std::stoi(value);
    } else if (key == "--size-mib") {
      a.sizeMiB = std::stoll(value);
    } else if (key == "--stagger-ms") {
      a.staggerMs = std::stoi(value);
    } else if (key == "--folder") {
      a.folder = value;
    } else {
      throw std::invalid_argument("unknown option " + key);
    }
  }
  if (a.builds.empty() || a.keyFolder.empty() || a.defaultFloorKiB < 0) {
    throw std::invalid_argument("needs --inst <floor>=<program> (one or more), --key-folder and --default-floor");
  }
  if (a.serverFloorKiB < 0) a.serverFloorKiB = a.defaultFloorKiB;
  if (a.serverFloorKiB <= 0) throw std::invalid_argument("the vendor's caps need a floor above 0 (--server-floor)");
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Arguments args = Parse(argc, argv);
    bench::StopOnSignals();
    bench::Bridge bridge(kBridgeName, bench::VendorAddresses());
    std::vector<crowd::CrowdRunResult> runs;
    for (const Build& build : args.builds) {
      if (bench::Interrupted()) break;
      crowd::CrowdRunOptions options;
      options.floorKiB = build.floorKiB;
      options.program = build.program;
      options.keyFolder = args.keyFolder;
      options.clients = args.clients;
      options.payloadSize = args.sizeMiB * kMiB;
      options.stagger = std::chrono::milliseconds(args.staggerMs);
      options.webSeedConnectionKiB = kWebSeedConnectionFloors * args.serverFloorKiB;
      options.vendorSeederKiB = args.serverFloorKiB;
      options.folder = args.folder / ("floor-" + std::to_string(build.floorKiB));
      std::printf("floor %d KiB/s: %d clients with %s\n", build.floorKiB, args.clients, build.program.c_str());
      std::fflush(stdout);
      runs.push_back(crowd::RunCrowd(options, bridge));
      fs::remove_all(options.folder);
    }
    fs::remove_all(args.folder);
    crowd::ReportSetting setting{args.clients, args.staggerMs / 1000.0, kWebSeedConnectionFloors * args.serverFloorKiB,
                                 args.serverFloorKiB, args.defaultFloorKiB};
    const bool complete = crowd::PrintReport(setting, runs);
    return bench::Interrupted() ? 130 : complete ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_crowd: %s\n", error.what());
    return 2;
  }
}
