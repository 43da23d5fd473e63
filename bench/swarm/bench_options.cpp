/*
 * Turns the command line into one checked BenchOptions, or throws. Options are read left to right,
 * a later one replacing an earlier one. Which groups run, and whether busy-start has what it
 * needs, is settled only after the loop, so --inst and --key-folder may stand before or after
 * --only.
 */
#include "bench_options.h"

#include <unistd.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::vector<Group>>& GroupNames() {
  static const std::map<std::string, std::vector<Group>> names = {
      {"swarm", {Group::kSwarm}},
      {"busy-seed", {Group::kBusySeed}},
      {"gone-folder", {Group::kGoneFolder}},
      {"silent-peer", {Group::kSilentPeer}},
      {"busy-start", {Group::kBusyStart}},
      {"busy-origin", {Group::kBusySeed, Group::kGoneFolder, Group::kSilentPeer, Group::kBusyStart}},
      {"proxy", {Group::kProxy}},
  };
  return names;
}

std::set<Group> ParseGroups(const std::string& list) {
  std::set<Group> groups;
  std::istringstream names(list);
  std::string name;
  while (std::getline(names, name, ',')) {
    const auto found = GroupNames().find(name);
    if (found == GroupNames().end()) {
      throw std::invalid_argument("no group '" + name +
                                  "' (swarm, busy-seed, gone-folder, silent-peer, busy-start, busy-origin, proxy)");
    }
    // A name may stand for several groups and the set merges overlaps: "busy-origin,busy-seed"
    // gives four groups, not five.
    groups.insert(found->second.begin(), found->second.end());
  }
  return groups;
}

}  // namespace

BenchOptions ParseBenchOptions(int argc, char** argv) {
  BenchOptions options;
  // The process id keeps two runs at once out of each other's default folder.
  options.folder = fs::temp_directory_path() / ("inst-bench-swarm-" + std::to_string(::getpid()));
  bool only = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--proxy-only") {
      options.groups = {Group::kProxy};
      only = true;
      // This flag takes no value: stepping back by one makes the loop's step of two advance by
      // one.
      --i;
      continue;
    }
    // An unknown option in last place ends here too, before its name is looked at, hence the
    // wording.
    if (i + 1 >= argc) throw std::invalid_argument(key + " needs a value (or is unknown)");
    const std::string value = argv[i + 1];
    if (key == "--size-mib") {
      options.sizeMiB = std::stoll(value);
      if (options.sizeMiB <= 0) throw std::invalid_argument("--size-mib must be above 0");
    } else if (key == "--folder") {
      options.folder = value;
    } else if (key == "--only") {
      options.groups = ParseGroups(value);
      only = true;
    } else if (key == "--inst") {
      options.instProgram = value;
    } else if (key == "--key-folder") {
      options.keyFolder = value;
    } else {
      throw std::invalid_argument("unknown option " + key);
    }
  }
  // One of the two paths without the other counts as no inst.
  const bool haveInst = !options.instProgram.empty() && !options.keyFolder.empty();
  if (!only) {
    options.groups = {Group::kSwarm, Group::kBusySeed, Group::kGoneFolder, Group::kSilentPeer, Group::kProxy};
    if (haveInst) options.groups.insert(Group::kBusyStart);
    // Nobody named busy-start here, so its absence is only noted for the caller to print; named
    // through --only, it is an error below.
    options.busyStartLeftOut = !haveInst;
  } else if (options.Runs(Group::kBusyStart) && !haveInst) {
    throw std::invalid_argument("busy-start needs --inst and --key-folder (scripts/bench-swarm gives them)");
  }
  // The files are looked at only when busy-start runs, so the other groups do not depend on them.
  if (options.Runs(Group::kBusyStart)) {
    if (!fs::is_regular_file(options.instProgram)) {
      throw std::invalid_argument("no program " + options.instProgram.string());
    }
    if (!fs::exists(options.keyFolder / "inst.pub") || !fs::exists(options.keyFolder / "inst.key")) {
      throw std::invalid_argument("no inst.pub and inst.key in " + options.keyFolder.string());
    }
  }
  return options;
}
