/*
 * Runs the minisign program as a child process to make key pairs and detached signatures, and
 * reads the public key's text back from its file. A non-zero exit status becomes an exception.
 * Making a key ends in the loader, so a new pair and an existing one give the same struct.
 */
#include "swarm/minisign_tool.h"

#include <fstream>
#include <stdexcept>

#include "swarm/child_process.h"

namespace swarm {

MinisignKey LoadMinisignKey(const std::filesystem::path& publicKeyFile, const std::filesystem::path& secretKeyFile) {
  std::ifstream in(publicKeyFile);
  std::string comment;
  MinisignKey key{publicKeyFile, secretKeyFile, {}};
  // The first line is the file's comment and is dropped. A file that cannot be opened fails here
  // too, at the first getline.
  if (!std::getline(in, comment) || !std::getline(in, key.publicKeyBase64)) {
    throw std::runtime_error("unreadable minisign public key " + publicKeyFile.string());
  }
  return key;
}

MinisignKey MakeMinisignKey(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path pub = folder / (name + ".pub");
  const std::filesystem::path sec = folder / (name + ".key");
  if (RunProgram({SWARM_MINISIGN, "-G", "-f", "-W", "-p", pub.string(), "-s", sec.string()}, folder / "minisign.log") !=
      0) {
    throw std::runtime_error("minisign -G failed");
  }
  return LoadMinisignKey(pub, sec);
}

std::string ReleaseComment(const std::string& torrentFileName, std::chrono::seconds validFor) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // At Unix time 1000 with an hour to run, the fields are timestamp:1000 and expires:4600,
  // separated by tabs.
  return "timestamp:" + std::to_string(now.count()) + "\tfile:" + torrentFileName +
         "\texpires:" + std::to_string((now + validFor).count());
}

void MinisignSign(const MinisignKey& key, const std::filesystem::path& file,
                  const std::filesystem::path& signatureFile, const std::string& trustedComment, bool legacy) {
  std::vector<std::string> argv = {SWARM_MINISIGN, "-S", "-s", key.secretKeyFile.string(), "-m", file.string(),
                                   "-x", signatureFile.string()};
  if (!trustedComment.empty()) argv.insert(argv.end(), {"-t", trustedComment});
  // Index 2 is just after -S, so it holds whether or not -t was appended.
  if (legacy) argv.insert(argv.begin() + 2, "-l");
  if (RunProgram(argv, signatureFile.parent_path() / "minisign.log") != 0) {
    throw std::runtime_error("minisign -S failed for " + file.string());
  }
}

}  // namespace swarm
