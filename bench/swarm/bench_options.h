// bench_swarm's command line:
//
//   bench_swarm [--size-mib N] [--folder DIR] [--only GROUP[,GROUP...]]
//               [--inst PROGRAM --key-folder DIR]
//
// Groups: swarm (web seed only, peers only, both, no peer on an 8 MiB/s
// line, a redirected web seed, peers at 2.5 x the floor, aria2c seeders),
// busy-seed, gone-folder, silent-peer (busy_origin.h), busy-start
// (busy_start.h, which needs --inst and --key-folder); busy-origin names the
// last four; proxy (proxied_run.h). Without --only every group runs,
// busy-start only when given an inst. --proxy-only stands for --only proxy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>

enum class Group { kSwarm, kBusySeed, kGoneFolder, kSilentPeer, kBusyStart, kProxy };

struct BenchOptions {
  int64_t sizeMiB = 64;
  std::filesystem::path folder;  // the swarms' sandbox
  std::set<Group> groups;
  // inst built with the vendor's addresses (198.18.0.1) and the key in keyFolder.
  std::filesystem::path instProgram;
  std::filesystem::path keyFolder;
  // Every group was asked for, but busy-start had no inst.
  bool busyStartLeftOut = false;

  bool Runs(Group group) const { return groups.contains(group); }
};

// Throws std::invalid_argument on an unknown option, group or a missing value.
BenchOptions ParseBenchOptions(int argc, char** argv);
