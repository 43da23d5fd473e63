// scripts/publish, the vendor's command for a release, run by the fixtures so
// that the tree the tests serve is the one the README tells vendors to make.
#pragma once

#include <filesystem>
#include <string>

#include <libtorrent/sha1_hash.hpp>

namespace swarm {

struct PublishRequest {
  std::filesystem::path secretKey;
  std::string arch = "x64";
  std::string tracker;
  std::string server;
  int expiresDays = 0;  // 0: the script's default
  std::filesystem::path installer;
  std::filesystem::path outDir;
};

struct PublishedRelease {
  std::filesystem::path torrentFile;    // OUTDIR/download/torrents/VI2011_<arch>.exe.torrent
  std::filesystem::path signatureFile;  // the same with .minisig
  std::filesystem::path webSeedFile;    // OUTDIR/VI2011/VI2011_<ARCH>.EXE
  lt::sha1_hash infoHashV1;             // as the script printed it
  std::string output;                   // everything the script printed
};

// Throws when the script fails; its output is kept in OUTDIR's sibling log.
PublishedRelease Publish(const PublishRequest& request);
// scripts/publish --resign; returns its output.
std::string Resign(const std::filesystem::path& secretKey, const std::filesystem::path& outDir, int expiresDays);

// The web seed's path in the tree for an architecture ("VI2011/VI2011_X64.EXE").
std::string PublishedWebSeedPath(const std::string& arch);
// The .torrent's path in the tree ("download/torrents/VI2011_x64.exe.torrent").
std::string PublishedTorrentPath(const std::string& arch);

}  // namespace swarm
