// Payload files and their .torrent, made with the library itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace swarm {

// Writes `size` pseudo-random bytes (from `seed`) to file.
void MakePayload(const std::filesystem::path& file, int64_t size, uint32_t seed);

struct TorrentOptions {
  std::vector<std::string> trackers;
  std::vector<std::string> webSeeds;
  bool hybrid = false;  // v1-only otherwise
  int pieceSize = 0;    // 0: the library's choice
  // An extra key of the info dictionary, so that the info hash is this
  // torrent's own even where another has the same payload: engines of tests
  // that run side by side find each other's torrents through local service
  // discovery. Empty: a tag of its own. The same tag again (with the same
  // payload and options) makes the same info hash.
  std::string tag;
};

// The bencoded .torrent of a single-file torrent whose name is the file's name.
std::vector<char> MakeTorrent(const std::filesystem::path& file, const TorrentOptions& options);

void WriteFile(const std::filesystem::path& file, const std::vector<char>& bytes);
std::vector<char> ReadFile(const std::filesystem::path& file);

// Lower-case hex SHA-256 of the file's content.
std::string Sha256OfFile(const std::filesystem::path& file);

}  // namespace swarm
