// The three kinds of client a release day compares, each member on a host of
// its own behind the same home line: the real inst (driven to seeding),
// aria2c (peers, peer exchange and the .torrent's web seed, then seeding at
// inst's 60 KiB/s), and curl (the web seed over plain HTTP).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/bridge_network.h"
#include "support/machine_load.h"

namespace release_day {

enum class CrowdKind { kInst, kAria2, kCurl };

const char* KindName(CrowdKind kind);
std::optional<CrowdKind> KindNamed(const std::string& name);

// What every member of one crowd is given.
struct MemberSetup {
  std::filesystem::path instProgram;
  std::filesystem::path torrent;  // the signed release's .torrent
  std::string webSeedUrl;
  std::string payloadName;  // the download's file name
  std::string payloadSha256;
  std::chrono::seconds timeout{0};  // for the download
};

struct MemberOutcome {
  std::optional<double> seconds;  // from its start to its complete download
  std::string failure;            // what went wrong, if anything
  // inst: what the program had spent by its complete download, and when it
  // first showed progress (its start done), from its start.
  std::optional<bench::ProcessUsage> usage = std::nullopt;
  std::optional<double> progressSeconds = std::nullopt;
};

class CrowdMember {
 public:
  virtual ~CrowdMember() = default;
  // Starts the program now, from the thread that outlives it.
  virtual void Start() = 0;
  // True once it completed (and, for inst, is seeding) or failed.
  virtual bool Done() = 0;
  // Ends its program and says what it did; a member not Done failed.
  virtual MemberOutcome Finish() = 0;
  virtual const bench::Host& NetworkHost() const = 0;
};

// Makes the member's host and whatever it needs before it starts, in `folder` (its own).
std::unique_ptr<CrowdMember> MakeMember(CrowdKind kind, bench::Bridge& bridge, const std::string& address,
                                        const bench::LinkRates& rates, const MemberSetup& setup,
                                        const std::filesystem::path& folder);

}  // namespace release_day
