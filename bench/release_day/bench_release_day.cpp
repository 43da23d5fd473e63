// The release-day benchmark: three crowds, one after another, each on a
// freshly made and shaped network against the same kind of vendor: real inst
// programs, aria2c with the same signed .torrent, and curl on the web seed.
// Their completion times are held to the physical limit T* of the setting.
//
//   bench_release_day --inst <inst> --key-folder <dir> [--clients N] [--size-mib F]
//                     [--vendor-kib C] [--download-kib D] [--upload-kib U] [--piece-kib P]
//                     [--arrival-ms T | --burst] [--vendor-seeder] [--no-uplink-script]
//                     [--crowds inst,aria2c,curl] [--out DIR] [--folder DIR]
//
// The inst must be built with tracker http://198.18.0.1:6969/announce,
// download server http://198.18.0.1:8080 and the key in the key folder. Runs
// as root inside a private network namespace (scripts/bench-release-day does
// all of that).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "release_day/release_day_report.h"
#include "release_day/release_day_run.h"
#include "support/bridge_network.h"
#include "support/crowd_addresses.h"
#include "support/interruption.h"

namespace {

namespace fs = std::filesystem;
using release_day::CrowdKind;

constexpr char kBridgeName[] = "rday0";
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

struct Arguments {
  release_day::RunOptions run;
  std::vector<CrowdKind> crowds = {CrowdKind::kInst, CrowdKind::kAria2, CrowdKind::kCurl};
  fs::path out = "release-day";
};

std::vector<CrowdKind> ParseCrowds(const std::string& list) {
  std::vector<CrowdKind> crowds;
  std::istringstream names(list);
  std::string name;
  while (std::getline(names, name, ',')) {
    const std::optional<CrowdKind> kind = release_day::KindNamed(name);
    if (!kind) throw std::invalid_argument("no crowd '" + name + "' (inst, aria2c, curl)");
    crowds.push_back(*kind);
  }
  return crowds;
}

int64_t Positive(const std::string& option, const std::string& value) {
  const int64_t number = std::stoll(value);
  if (number <= 0) throw std::invalid_argument(option + " must be above 0");
  return number;
}

Arguments Parse(int argc, char** argv) {
  Arguments a;
  release_day::ReleaseDaySetting& s = a.run.setting;
  a.run.folder = fs::temp_directory_path() / ("inst-bench-release-day-" + std::to_string(::getpid()));
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--burst") {
      s.arrivalGap = std::chrono::milliseconds(0);
      continue;
    }
    if (key == "--vendor-seeder") {
      s.vendorSeeder = true;
      continue;
    }
    if (key == "--no-uplink-script") {
      s.vendorUplinkScript = false;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(key + " needs a value (or is unknown)");
    const std::string value = argv[++i];
    if (key == "--inst") {
      a.run.instProgram = value;
    } else if (key == "--key-folder") {
      a.run.keyFolder = value;
    } else if (key == "--clients") {
      s.clients = static_cast<int>(Positive(key, value));
    } else if (key == "--size-mib") {
      s.payloadBytes = Positive(key, value) * kMiB;
    } else if (key == "--vendor-kib") {
      s.vendorBytesPerSecond = Positive(key, value) * kKiB;
    } else if (key == "--download-kib") {
      s.downloadBytesPerSecond = Positive(key, value) * kKiB;
    } else if (key == "--upload-kib") {
      s.uploadBytesPerSecond = Positive(key, value) * kKiB;
    } else if (key == "--piece-kib") {
      const int64_t kib = Positive(key, value);
      if (kib > 16384) throw std::invalid_argument("--piece-kib is at most 16384 (scripts/publish's bound)");
      s.pieceBytes = static_cast<int>(kib * kKiB);
    } else if (key == "--arrival-ms") {
      s.arrivalGap = std::chrono::milliseconds(std::stoll(value));
    } else if (key == "--crowds") {
      a.crowds = ParseCrowds(value);
    } else if (key == "--out") {
      a.out = value;
    } else if (key == "--folder") {
      a.run.folder = value;
    } else {
      throw std::invalid_argument("unknown option " + key);
    }
  }
  if (s.arrivalGap.count() < 0) throw std::invalid_argument("--arrival-ms must not be below 0");
  // The vendor signs the release with the key the build under test trusts.
  if (a.run.keyFolder.empty()) throw std::invalid_argument("needs --key-folder (the build's inst.pub and inst.key)");
  if (!fs::exists(a.run.keyFolder / "inst.pub") || !fs::exists(a.run.keyFolder / "inst.key")) {
    throw std::invalid_argument("no inst.pub and inst.key in " + a.run.keyFolder.string());
  }
  for (CrowdKind kind : a.crowds) {
    if (kind == CrowdKind::kInst && !fs::is_regular_file(a.run.instProgram)) {
      throw std::invalid_argument("the inst crowd needs --inst with a program, not '" + a.run.instProgram.string() + "'");
    }
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Arguments args = Parse(argc, argv);
    bench::StopOnSignals();
    std::vector<release_day::CrowdResult> crowds;
    std::printf("T* = %.1f s; each crowd may take %lld s at most\n",
                release_day::PhysicalLimitSeconds(args.run.setting),
                static_cast<long long>(release_day::DownloadTimeout(args.run.setting).count()));
    // One bridge for every crowd: a veth end of a host the kernel is still
    // tearing down keeps its name for a while, and a bridge numbers its ends on.
    bench::Bridge bridge(kBridgeName, bench::VendorAddresses());
    bool setUp = true;
    for (CrowdKind kind : args.crowds) {
      if (bench::Interrupted()) break;
      std::printf("%s: %d clients\n", release_day::KindName(kind), args.run.setting.clients);
      std::fflush(stdout);
      release_day::RunOptions run = args.run;
      run.folder = args.run.folder / release_day::KindName(kind);
      run.keep = args.out;
      try {
        crowds.push_back(release_day::RunCrowd(kind, run, bridge));
      } catch (const std::exception& error) {
        // The other crowds still run: say why this one has no row.
        std::fprintf(stderr, "bench_release_day: the %s crowd could not run: %s\n", release_day::KindName(kind),
                     error.what());
        setUp = false;
      }
      fs::remove_all(run.folder);
    }
    fs::remove_all(args.run.folder);
    const std::string report = release_day::FormatReport(args.run.setting, crowds);
    std::printf("\n%s", report.c_str());
    fs::create_directories(args.out);
    std::ofstream(args.out / "report.txt") << report;
    const fs::path plot = release_day::WritePlot(args.run.setting, crowds, args.out);
    std::printf("report: %s\nplot: %s\n", (args.out / "report.txt").c_str(),
                plot.empty() ? "not drawn (no gnuplot), data and cdf.gp in the same folder" : plot.c_str());
    bool complete = setUp;
    for (const release_day::CrowdResult& crowd : crowds) {
      for (const release_day::MemberOutcome& member : crowd.members) complete = complete && member.failure.empty();
    }
    return bench::Interrupted() ? 130 : complete ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_release_day: %s\n", error.what());
    return 2;
  }
}
