// The real minisign tool: throwaway keys and detached signatures.
#pragma once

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

// Signs file into signatureFile: prehashed by default, the legacy form on request.
void MinisignSign(const MinisignKey& key, const std::filesystem::path& file,
                  const std::filesystem::path& signatureFile, const std::string& trustedComment,
                  bool legacy = false);

}  // namespace swarm
