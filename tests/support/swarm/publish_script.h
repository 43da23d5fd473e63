// scripts/publish, the vendor's command for a release, run by the fixtures so
// that the tree the tests serve is the one the README tells vendors to make.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <libtorrent/sha1_hash.hpp>

namespace swarm {

struct PublishRequest {
  std::filesystem::path secretKey;
  std::string arch = "x64";
  std::string tracker;
  std::string server;
  int expiresDays = 0;  // 0: the script's default
  bool force = false;   // publish an installer that is no PE file of the arch
  std::filesystem::path installer;
  std::filesystem::path outDir;
  std::vector<std::string> options;  // further options, before the operands
};

struct PublishedRelease {
  std::filesystem::path servedTree;     // OUTDIR/current, the web server's root
  // In the served tree, so always the newest release's:
  std::filesystem::path torrentFile;    // download/torrents/VI2011_<arch>.exe.torrent
  std::filesystem::path signatureFile;  // the same with .minisig
  std::filesystem::path webSeedFile;    // VI2011/VI2011_<ARCH>.EXE, the program's own web seed
  lt::sha1_hash infoHashV1;             // as the script printed it
  std::string output;                   // everything the script printed
};

// Throws when the script fails; its output is kept in OUTDIR's sibling log.
PublishedRelease Publish(const PublishRequest& request);
// scripts/publish --resign; returns its output.
std::string Resign(const std::filesystem::path& secretKey, const std::filesystem::path& outDir, int expiresDays);

struct ScriptRun {
  int status = -1;     // exit status; -1 when it did not end in time
  std::string output;  // standard output and error together
};
// scripts/publish with these arguments, its output in log.
ScriptRun RunPublishScript(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                           std::chrono::milliseconds timeout = std::chrono::seconds(120));
// The script's own path, for tests that start it in another way.
std::filesystem::path PublishScriptPath();

// The web seed's path in the tree for an architecture ("VI2011/VI2011_X64.EXE").
std::string PublishedWebSeedPath(const std::string& arch);
// The .torrent's path in the tree ("download/torrents/VI2011_x64.exe.torrent").
std::string PublishedTorrentPath(const std::string& arch);

}  // namespace swarm
