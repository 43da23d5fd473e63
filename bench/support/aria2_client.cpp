/*
 * Builds the argument lists for aria2c in three roles; nothing is started here. Common puts the
 * program first and adds the options all roles share, and Single adds what ties a process to one
 * address. Each public function then appends its own options, with the .torrent as the last
 * argument.
 */
#include "support/aria2_client.h"

namespace bench {

namespace {

constexpr int kListenPort = 6881;

// Nothing that leaves the swarm (DHT, local discovery) and nothing that
// slows a benchmark down (preallocation, a console).
std::vector<std::string> Common(const std::filesystem::path& folder, int port) {
  return {BENCH_ARIA2C,
          "--dir=" + folder.string(),
          "--listen-port=" + std::to_string(port),
          "--disable-ipv6=true",
          "--enable-dht=false",
          "--enable-dht6=false",
          "--bt-enable-lpd=false",
          "--file-allocation=none",
          "--summary-interval=0",
          "--console-log-level=warn",
          "--no-conf=true"};
}

// One download beside the engine's: bound to its address, its peers from the tracker alone.
std::vector<std::string> Single(const std::filesystem::path& folder, const std::string& address, int port) {
  std::vector<std::string> command = Common(folder, port);
  command.insert(command.end(), {"--interface=" + address, "--enable-peer-exchange=false"});
  return command;
}

}  // namespace

std::vector<std::string> Aria2SeedCommand(const std::filesystem::path& torrent, const std::filesystem::path& folder,
                                          const std::string& address, int port, int uploadBytesPerSecond) {
  std::vector<std::string> command = Single(folder, address, port);
  // A ratio of 0.0 makes aria2c seed on however much it has uploaded. The integrity check hashes
  // the file already in the folder, so aria2c finds it complete instead of fetching it.
  command.insert(command.end(), {"--check-integrity=true", "--seed-ratio=0.0",
                                 "--max-overall-upload-limit=" + std::to_string(uploadBytesPerSecond),
                                 torrent.string()});
  return command;
}

std::vector<std::string> Aria2DownloadCommand(const std::filesystem::path& torrent,
                                              const std::filesystem::path& folder, const std::string& address,
                                              int port) {
  std::vector<std::string> command = Single(folder, address, port);
  // No seeding time at all, so the process's exit marks the end of the download.
  command.insert(command.end(), {"--seed-time=0", torrent.string()});
  return command;
}

std::vector<std::string> Aria2CrowdCommand(const std::filesystem::path& torrent, const std::filesystem::path& folder,
                                           const std::filesystem::path& onComplete) {
  // One fixed port serves every member, as each has a host of its own. Building on Common, not
  // Single, binds no address and leaves peer exchange at aria2c's default, which is on.
  std::vector<std::string> command = Common(folder, kListenPort);
  command.insert(command.end(), {"--seed-ratio=0.0", "--enable-rpc=true",
                                 "--on-bt-download-complete=" + onComplete.string(), torrent.string()});
  return command;
}

}  // namespace bench
