// A swarm on the addresses the test builds compile in (tracker
// 127.0.0.1:6969, HTTP 127.0.0.1:8080), for the demo and the Wine runs: an
// installer (padded to a chosen size) as the payload, its signed .torrent,
// opentracker, lighttpd and a seeding session. Run it inside a private
// network namespace. It prints "ready <info-hash> <payload>" and then answers
// "uploaded" with the payload bytes its seeders have sent and "web-seed-sent"
// with those the HTTP server sent from the web seed, until "quit" or EOF.
// Usage: swarm_launcher --folder=DIR --payload-from=FILE --key=PUB,SECRET
//        [--payload-size=BYTES] [--upload-limit=BYTES/S] [--wrong-key] [--web-seed]
//        [--web-seed-kib=N (the web seed, with the HTTP server capped at N KiB/s)]
//        [--arch=x86 (the names a 32-bit Windows asks for; x64 by default)]
//        [--no-seeder (no seeding peer: the web seed is the only source)]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <libtorrent/sha1_hash.hpp>

#include "swarm/child_process.h"
#include "swarm/http_server.h"
#include "swarm/metainfo_maker.h"
#include "swarm/minisign_tool.h"
#include "swarm/peer_session.h"
#include "swarm/tracker_process.h"

namespace {

namespace fs = std::filesystem;

constexpr char kLoopback[] = "127.0.0.1";
constexpr int kTrackerPort = 6969;
constexpr int kHttpPort = 8080;
// The names of the installer, its .torrent and its web seed on the download
// server, by the architecture of the Windows that asks.
struct ArchNames {
  const char* name;
  const char* torrentPath;
  const char* webSeedPath;
};
const std::map<std::string, ArchNames> kArchNames = {
    {"x64", {"VI2011_x64.exe", "/download/torrents/VI2011_x64.exe.torrent", "/VI2011/VI2011_X64.EXE"}},
    {"x86", {"VI2011_x86.exe", "/download/torrents/VI2011_x86.exe.torrent", "/VI2011/VI2011_X86.EXE"}},
};
constexpr int kPieceSize = 64 * 1024;  // small pieces: a stopped download keeps many of them

// The installer, then pseudo-random bytes up to size: a PE file runs with
// data appended to it.
void MakePaddedPayload(const fs::path& from, const fs::path& to, std::uintmax_t size) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  std::ofstream out(to, std::ios::binary | std::ios::app);
  std::mt19937 random(7);
  for (std::uintmax_t length = fs::file_size(from); length < size; ++length) out.put(static_cast<char>(random()));
  if (!out) throw std::runtime_error("cannot write payload " + to.string());
}

std::map<std::string, std::string> ParseOptions(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto equals = arg.find('=');
    options[arg.substr(0, equals)] = equals == std::string::npos ? "" : arg.substr(equals + 1);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) try {
  auto options = ParseOptions(argc, argv);
  if (!options.count("--folder") || !options.count("--payload-from") || !options.count("--key")) {
    std::cerr << "usage: swarm_launcher --folder=DIR --payload-from=FILE --key=PUB,SECRET [...]\n";
    return 2;
  }
  const std::string arch = options.count("--arch") ? options["--arch"] : "x64";
  if (!kArchNames.count(arch)) throw std::runtime_error("unknown --arch " + arch);
  const ArchNames& names = kArchNames.at(arch);
  const fs::path folder = options["--folder"];
  fs::remove_all(folder);
  const fs::path payload = folder / "seed" / names.name;
  const std::uintmax_t size = options.count("--payload-size") ? std::stoull(options["--payload-size"]) : 0;
  MakePaddedPayload(options["--payload-from"], payload, size);

  const std::string announce = "http://" + std::string(kLoopback) + ":" + std::to_string(kTrackerPort) + "/announce";
  swarm::TorrentOptions torrent;
  torrent.trackers = {announce};
  torrent.pieceSize = kPieceSize;
  const fs::path torrentFile = folder / (std::string(names.name) + ".torrent");
  swarm::WriteFile(torrentFile, swarm::MakeTorrent(payload, torrent));
  auto metainfo = std::make_shared<lt::torrent_info>(torrentFile.string());

  // The build's own key, or a stranger's for the bad-signature case.
  const std::string keys = options["--key"];
  const swarm::MinisignKey key =
      options.count("--wrong-key")
          ? swarm::MakeMinisignKey(folder / "keys", "stranger")
          : swarm::LoadMinisignKey(keys.substr(0, keys.find(',')), keys.substr(keys.find(',') + 1));
  fs::path signature = torrentFile;
  signature += ".minisig";
  swarm::MinisignSign(key, torrentFile, signature, "inst test metainfo");

  swarm::TrackerProcess tracker(folder / "tracker", kLoopback, kTrackerPort, {metainfo->info_hashes()});
  const int webSeedKiB = options.count("--web-seed-kib") ? std::stoi(options["--web-seed-kib"]) : 0;
  swarm::HttpServer http(folder / "http", kLoopback, kHttpPort, webSeedKiB);
  http.Publish(names.torrentPath, torrentFile);
  http.Publish(std::string(names.torrentPath) + ".minisig", signature);
  // The program's web seed is served only on request: without it every byte
  // comes from the seeding peer, whose upload limit and count then hold.
  if (options.count("--web-seed") || webSeedKiB > 0) http.Publish(names.webSeedPath, payload);

  std::unique_ptr<swarm::PeerSession> seeder;
  if (!options.count("--no-seeder")) {
    swarm::PeerOptions peer;
    peer.address = "127.0.0.2";
    peer.uploadLimit = options.count("--upload-limit") ? std::stoi(options["--upload-limit"]) : 0;
    seeder = std::make_unique<swarm::PeerSession>(metainfo, payload.parent_path(), peer);
    if (!seeder->WaitFinished(std::chrono::seconds(60))) throw std::runtime_error("the seeder did not check");
    int polls = 0;
    const bool listed = swarm::WaitUntil(
        [&] {
          if (tracker.Seeds(metainfo->info_hashes().get_best()) >= 1) return true;
          if (++polls % 40 == 0) seeder->Reannounce();
          return false;
        },
        std::chrono::seconds(60));
    if (!listed) throw std::runtime_error("the tracker does not list the seeder");
  }

  std::cout << "ready " << metainfo->info_hashes().v1 << " " << payload.string() << std::endl;
  for (std::string command; std::getline(std::cin, command) && command != "quit";) {
    if (command == "uploaded") std::cout << (seeder ? seeder->PayloadUploaded() : 0) << std::endl;
    if (command == "web-seed-sent") std::cout << http.BytesServed(names.webSeedPath) << std::endl;
  }
  return 0;
} catch (const std::exception& error) {
  std::cerr << "swarm_launcher: " << error.what() << "\n";
  return 1;
}
