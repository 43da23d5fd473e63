#include "swarm/publish_script.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "swarm/child_process.h"

namespace swarm {

namespace {

constexpr char kInfoHashLabel[] = "v1 info hash (for the tracker's whitelist): ";
constexpr size_t kInfoHashHexLength = 40;

std::string RunScript(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  std::filesystem::remove(log);
  const int status = RunProgram(argv, log, std::chrono::seconds(120));
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  if (status != 0) throw std::runtime_error("scripts/publish failed (" + std::to_string(status) + "): " + text.str());
  return text.str();
}

lt::sha1_hash ParseInfoHash(const std::string& output) {
  const size_t at = output.find(kInfoHashLabel);
  if (at == std::string::npos) throw std::runtime_error("scripts/publish printed no info hash: " + output);
  const std::string hex = output.substr(at + sizeof kInfoHashLabel - 1, kInfoHashHexLength);
  if (hex.size() != kInfoHashHexLength) throw std::runtime_error("short info hash from scripts/publish: " + hex);
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return lt::sha1_hash(bytes.data());
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string PublishedWebSeedPath(const std::string& arch) { return "VI2011/VI2011_" + Upper(arch) + ".EXE"; }

std::string PublishedTorrentPath(const std::string& arch) { return "download/torrents/VI2011_" + arch + ".exe.torrent"; }

PublishedRelease Publish(const PublishRequest& request) {
  std::vector<std::string> argv = {SWARM_PUBLISH, "--key", request.secretKey.string(), "--arch", request.arch};
  if (!request.tracker.empty()) argv.insert(argv.end(), {"--tracker", request.tracker});
  if (!request.server.empty()) argv.insert(argv.end(), {"--server", request.server});
  if (request.expiresDays > 0) argv.insert(argv.end(), {"--expires-days", std::to_string(request.expiresDays)});
  argv.insert(argv.end(), {request.installer.string(), request.outDir.string()});
  std::filesystem::path log = request.outDir;
  log += ".publish.log";

  PublishedRelease release;
  release.output = RunScript(argv, log);
  release.infoHashV1 = ParseInfoHash(release.output);
  release.torrentFile = request.outDir / PublishedTorrentPath(request.arch);
  release.signatureFile = release.torrentFile;
  release.signatureFile += ".minisig";
  release.webSeedFile = request.outDir / PublishedWebSeedPath(request.arch);
  return release;
}

std::string Resign(const std::filesystem::path& secretKey, const std::filesystem::path& outDir, int expiresDays) {
  std::filesystem::path log = outDir;
  log += ".resign.log";
  return RunScript({SWARM_PUBLISH, "--resign", "--key", secretKey.string(), "--expires-days",
                    std::to_string(expiresDays), outDir.string()},
                   log);
}

}  // namespace swarm
