// Debian's aria2c, a BitTorrent client that speaks TCP only (no uTP): as a
// seeder of a swarm, as the downloader whose time the engine is held to, and
// as a member of a crowd beside inst's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// aria2c seeding the complete file in folder after checking it, bound to
// address:port, without DHT, local discovery or peer exchange; uploads at
// most uploadBytesPerSecond (0: no cap).
std::vector<std::string> Aria2SeedCommand(const std::filesystem::path& torrent, const std::filesystem::path& folder,
                                          const std::string& address, int port, int uploadBytesPerSecond);

// aria2c downloading into folder from the tracker's peers only (the .torrent
// names no web seed), ending as soon as the file is complete.
std::vector<std::string> Aria2DownloadCommand(const std::filesystem::path& torrent,
                                              const std::filesystem::path& folder, const std::string& address,
                                              int port);

// aria2c as a user on a host of its own runs it: from the tracker's peers,
// peer exchange and the .torrent's web seed, then seeding on without end.
// Its RPC listens on loopback at its default port (6800), and it runs
// `onComplete` (with aria2c's arguments: id, file count, path) when the
// download is complete, before it seeds.
std::vector<std::string> Aria2CrowdCommand(const std::filesystem::path& torrent, const std::filesystem::path& folder,
                                           const std::filesystem::path& onComplete);

}  // namespace bench
