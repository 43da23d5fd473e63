/*
 * Runs the publish script with arguments built from a request, and makes the release's paths and
 * info hash from its output and the known layout of the tree. Publish and Resign go through
 * RunScript, which throws on a non-zero status, while RunPublishScript hands the status back for
 * the caller to judge. The log file carries the output: the child writes it, and it is read whole
 * after the run.
 */
#include "swarm/publish_script.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "swarm/child_process.h"

namespace swarm {

namespace {

// Has to match the script's text exactly, with the space at the end, because the hash is read from
// the very next character.
constexpr char kInfoHashLabel[] = "v1 info hash (for the tracker's whitelist): ";
constexpr size_t kInfoHashHexLength = 40;

std::string RunScript(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
  const ScriptRun run = RunPublishScript(arguments, log);
  if (run.status != 0) {
    throw std::runtime_error("scripts/publish failed (" + std::to_string(run.status) + "): " + run.output);
  }
  return run.output;
}

lt::sha1_hash ParseInfoHash(const std::string& output) {
  const size_t at = output.find(kInfoHashLabel);
  if (at == std::string::npos) throw std::runtime_error("scripts/publish printed no info hash: " + output);
  // sizeof counts the terminating zero too, hence the -1. substr stops at the end of the output,
  // so a hash cut short is caught by the length check below.
  const std::string hex = output.substr(at + sizeof kInfoHashLabel - 1, kInfoHashHexLength);
  if (hex.size() != kInfoHashHexLength) throw std::runtime_error("short info hash from scripts/publish: " + hex);
  std::string bytes;
  // Two hex digits make one byte, so 40 digits give the 20 bytes that sha1_hash reads from the
  // pointer.
  for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return lt::sha1_hash(bytes.data());
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string PublishedWebSeedPath(const std::string& arch) { return "VI2011/VI2011_" + Upper(arch) + ".EXE"; }

std::string PublishedTorrentPath(const std::string& arch) { return "download/torrents/VI2011_" + arch + ".exe.torrent"; }

std::filesystem::path PublishScriptPath() { return SWARM_PUBLISH; }

ScriptRun RunPublishScript(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                           std::chrono::milliseconds timeout) {
  std::vector<std::string> argv = {SWARM_PUBLISH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Removed first, so that an earlier run's output cannot be taken for this one's.
  std::filesystem::remove(log);
  ScriptRun run;
  run.status = RunProgram(argv, log, timeout);
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

PublishedRelease Publish(const PublishRequest& request) {
  std::vector<std::string> arguments = {"--key", request.secretKey.string(), "--arch", request.arch};
  if (!request.tracker.empty()) arguments.insert(arguments.end(), {"--tracker", request.tracker});
  if (!request.server.empty()) arguments.insert(arguments.end(), {"--server", request.server});
  if (request.expiresDays > 0) arguments.insert(arguments.end(), {"--expires-days", std::to_string(request.expiresDays)});
  if (request.force) arguments.push_back("--force");
  arguments.insert(arguments.end(), request.options.begin(), request.options.end());
  // The operands come after all options, the installer before the output folder.
  arguments.insert(arguments.end(), {request.installer.string(), request.outDir.string()});
  std::filesystem::path log = request.outDir;
  // += appends to the name without a separator: /a/out gives /a/out.publish.log, beside the folder
  // and not in it.
  log += ".publish.log";

  PublishedRelease release;
  release.output = RunScript(arguments, log);
  release.infoHashV1 = ParseInfoHash(release.output);
  release.servedTree = request.outDir / "current";
  release.torrentFile = release.servedTree / PublishedTorrentPath(request.arch);
  release.signatureFile = release.torrentFile;
  release.signatureFile += ".minisig";
  release.webSeedFile = release.servedTree / PublishedWebSeedPath(request.arch);
  return release;
}

std::string Resign(const std::filesystem::path& secretKey, const std::filesystem::path& outDir, int expiresDays) {
  std::filesystem::path log = outDir;
  log += ".resign.log";
  return RunScript({"--resign", "--key", secretKey.string(), "--expires-days", std::to_string(expiresDays),
                    outDir.string()},
                   log);
}

}  // namespace swarm
