// Debian's aria2c, a BitTorrent client that speaks TCP only (no uTP): as a
// seeder of the swarm, and as the downloader whose time the engine is held to.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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
