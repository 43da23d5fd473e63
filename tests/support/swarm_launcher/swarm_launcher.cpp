// A swarm on the addresses the test builds compile in (tracker
// 127.0.0.1:6969, HTTP 127.0.0.1:8080), for the demo and the Wine runs: an
// installer (padded to a chosen size) published with scripts/publish, the
// vendor's command, then served as a vendor would: opentracker with the
// printed info hash on its whitelist, lighttpd with the release tree, and a
// seeding session. Run it inside a private network namespace. It prints
// "ready <info-hash> <payload>" and then answers "uploaded" with the payload
// bytes its seeders have sent and "web-seed-sent" with those the HTTP server
// sent from the web seed, until "quit" or EOF.
// Usage: swarm_launcher --folder=DIR --payload-from=FILE --key=PUB,SECRET
//        [--payload-size=BYTES] [--upload-limit=BYTES/S] [--wrong-key] [--web-seed]
//        [--web-seed-kib=N (the web seed, with the HTTP server capped at N KiB/s)]
//        [--arch=x64|x86 (the release's names; x64 by default)]
//        [--no-seeder (no seeding peer: the web seed is the only source)]
//        [--release-web-seeds (also the web seed the .torrent names, as a vendor serves it)]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "swarm/minisign_tool.h"
#include "swarm/publish_script.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTrackerPort = 6969;
constexpr int kHttpPort = 8080;

// The installer, then pseudo-random bytes up to size: a PE file runs with
// data appended to it.
std::string PaddedPayload(const fs::path& from, std::uintmax_t size) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + from.string());
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::mt19937 random(7);
  while (bytes.size() < size) bytes.push_back(static_cast<char>(random()));
  return bytes;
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
  if (arch != "x64" && arch != "x86") throw std::runtime_error("--arch is x64 or x86");
  const fs::path folder = options["--folder"];
  fs::remove_all(folder);

  swarm::SwarmOptions swarmOptions;
  swarmOptions.folder = folder;
  const std::uintmax_t size = options.count("--payload-size") ? std::stoull(options["--payload-size"]) : 0;
  swarmOptions.payloadContent = PaddedPayload(options["--payload-from"], size);
  swarmOptions.publishArch = arch;
  swarmOptions.torrentUrlPath = "/" + swarm::PublishedTorrentPath(arch);
  swarmOptions.webSeedUrlPath = "/" + swarm::PublishedWebSeedPath(arch);
  swarmOptions.trackerPort = kTrackerPort;
  swarmOptions.httpPort = kHttpPort;
  // The build's own key, or a stranger's for the bad-signature case.
  const std::string keys = options["--key"];
  swarmOptions.signingKey =
      options.count("--wrong-key")
          ? swarm::MakeMinisignKey(folder / "keys", "stranger")
          : swarm::LoadMinisignKey(keys.substr(0, keys.find(',')), keys.substr(keys.find(',') + 1));
  swarmOptions.httpKiBPerSecond = options.count("--web-seed-kib") ? std::stoi(options["--web-seed-kib"]) : 0;
  // The program's web seed is served only on request: without it every byte
  // comes from the seeding peer, whose upload limit and count then hold.
  swarmOptions.serveWebSeed = options.count("--web-seed") || swarmOptions.httpKiBPerSecond > 0;
  // Unless asked, the .torrent's own web seed is not served: then every web
  // seed byte comes from the program's own address, and "web-seed-sent"
  // shows that the program asked for the right one.
  swarmOptions.serveReleaseFolders = options.count("--release-web-seeds") > 0;
  swarmOptions.seeders = options.count("--no-seeder") ? 0 : 1;
  swarmOptions.seederUploadLimit = options.count("--upload-limit") ? std::stoi(options["--upload-limit"]) : 0;
  const std::string webSeedUrlPath = swarmOptions.webSeedUrlPath;
  swarm::Swarm swarm(std::move(swarmOptions));

  std::cout << "ready " << swarm.Metainfo()->info_hashes().v1 << " " << swarm.PayloadFile().string() << std::endl;
  for (std::string command; std::getline(std::cin, command) && command != "quit";) {
    if (command == "uploaded") std::cout << swarm.SeedersUploaded() << std::endl;
    if (command == "web-seed-sent") std::cout << swarm.Http().BytesServed(webSeedUrlPath) << std::endl;
  }
  return 0;
} catch (const std::exception& error) {
  std::cerr << "swarm_launcher: " << error.what() << "\n";
  return 1;
}
