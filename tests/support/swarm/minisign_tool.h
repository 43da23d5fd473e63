// The real minisign tool: throwaway keys and detached signatures.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace swarm {

struct MinisignKey {
  std::filesystem::path publicKeyFile;
  std::filesystem::path secretKeyFile;
  std::string publicKeyBase64;  // the second line of the .pub file
};

// A new unencrypted key pair in folder, as <name>.pub and <name>.key.
MinisignKey MakeMinisignKey(const std::filesystem::path& folder, const std::string& name);
// The key pair already in pub/key files (e.g. the build's throwaway key).
MinisignKey LoadMinisignKey(const std::filesystem::path& publicKeyFile, const std::filesystem::path& secretKeyFile);

// A release's trusted comment as the program demands it: the .torrent's file
// name and an expiry validFor from now, after minisign's own timestamp field.
std::string ReleaseComment(const std::string& torrentFileName,
                           std::chrono::seconds validFor = std::chrono::hours(24));

// Signs file into signatureFile: prehashed by default, the legacy form on
// request. An empty trustedComment leaves minisign's default comment.
void MinisignSign(const MinisignKey& key, const std::filesystem::path& file,
                  const std::filesystem::path& signatureFile, const std::string& trustedComment,
                  bool legacy = false);

}  // namespace swarm
