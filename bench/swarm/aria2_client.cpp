/*
 * Builds the argv for both aria2c roles from one shared list, so seeder and downloader differ only
 * in the integrity check, the seeding rule and the upload cap.
 */
#include "aria2_client.h"

namespace {

// With the other ways of finding peers off, they come through the tracker; --no-conf keeps a
// user's aria2.conf from changing a run.
std::vector<std::string> Common(const std::filesystem::path& folder, const std::string& address, int port) {
  return {BENCH_ARIA2C,
          "--dir=" + folder.string(),
          "--interface=" + address,
          "--listen-port=" + std::to_string(port),
          "--disable-ipv6=true",
          "--enable-dht=false",
          "--enable-dht6=false",
          "--bt-enable-lpd=false",
          "--enable-peer-exchange=false",
          "--file-allocation=none",
          "--summary-interval=0",
          "--console-log-level=warn",
          "--no-conf=true"};
}

}  // namespace

std::vector<std::string> Aria2SeedCommand(const std::filesystem::path& torrent, const std::filesystem::path& folder,
                                          const std::string& address, int port, int uploadBytesPerSecond) {
  std::vector<std::string> command = Common(folder, address, port);
  // The check lets aria2c find the file in folder complete and seed it; a ratio of 0.0 means
  // seeding without end.
  command.insert(command.end(), {"--check-integrity=true", "--seed-ratio=0.0",
                                 "--max-overall-upload-limit=" + std::to_string(uploadBytesPerSecond),
                                 torrent.string()});
  return command;
}

std::vector<std::string> Aria2DownloadCommand(const std::filesystem::path& torrent,
                                              const std::filesystem::path& folder, const std::string& address,
                                              int port) {
  std::vector<std::string> command = Common(folder, address, port);
  // No seeding time makes the process exit at completion, so its wall time is the download's.
  command.insert(command.end(), {"--seed-time=0", torrent.string()});
  return command;
}
