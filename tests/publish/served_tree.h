// What a client can fetch from a published folder, checked the way clients
// use it: the tree OUTDIR/current names, each .torrent's signature there, and
// every installer path a .torrent names (its url-list and the program's own
// web seed) hashing to that .torrent's pieces. Nothing else may be served.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/sha1_hash.hpp>

namespace publish_test {

struct ServedTreeCheck {
  std::filesystem::path outDir;
  // A signature passes with any of these (a test may sign with more than one key).
  std::vector<std::filesystem::path> publicKeys;
  std::string server;  // the --server the releases were published with
  std::filesystem::path minisign;
  std::filesystem::path scratch;  // for minisign's output
};

// Every way in which the served tree fails a client; empty when it serves
// whole releases only.
std::vector<std::string> ServedTreeFaults(const ServedTreeCheck& check);

// The info hash of the .torrent the program fetches for arch, if served.
std::optional<lt::sha1_hash> ServedInfoHash(const std::filesystem::path& outDir, const std::string& arch);

}  // namespace publish_test
