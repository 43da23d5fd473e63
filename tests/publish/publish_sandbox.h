// The publish tests' world: a sandbox folder per test, key pairs made by the
// script's own --keygen, installers, and the script run with the tests'
// tracker and server addresses (nothing is fetched from them).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libtorrent/sha1_hash.hpp>

#include "pe_image.h"
#include "swarm/minisign_tool.h"
#include "swarm/publish_script.h"

namespace publish_test {

inline constexpr char kTracker[] = "http://127.0.0.1:6969/announce";
inline constexpr char kServer[] = "http://127.0.0.1:8080";
inline constexpr size_t kMiB = 1024 * 1024;

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Key pairs without a password.
  static const swarm::MinisignKey& PlainKey();
  static const swarm::MinisignKey& OtherKey();
  // A key pair behind the password in PasswordFile(); made on first use, as
  // each signature with it costs seconds of key derivation.
  static const swarm::MinisignKey& ProtectedKey();
  static const std::filesystem::path& PasswordFile();

  // An installer in the sandbox.
  std::filesystem::path Installer(const std::string& name, const PeShape& shape, size_t size, uint32_t seed = 1);
  // A publish of installer into OUTDIR with the tests' addresses; more arguments before the files.
  std::vector<std::string> PublishArguments(const swarm::MinisignKey& key, const std::string& arch,
                                            const std::filesystem::path& installer,
                                            const std::vector<std::string>& more = {}) const;
  swarm::ScriptRun Run(const std::vector<std::string>& arguments);
  // Publishes and fails the test unless the script succeeds.
  void PublishOrFail(const std::vector<std::string>& arguments);
  // How the served tree fails clients, checking signatures with these keys.
  std::vector<std::string> TreeFaults(const std::vector<std::filesystem::path>& publicKeys) const;
  std::vector<std::string> TreeFaults() const { return TreeFaults({PlainKey().publicKeyFile}); }
  // Folders under OUTDIR/trees: the served one, plus what a run left behind.
  std::vector<std::string> Trees() const;

  std::filesystem::path m_root;
  std::filesystem::path m_out;  // OUTDIR
};

// The lines of the script's output that start with prefix, and with "publish: ".
std::vector<std::string> LinesStartingWith(const std::string& output, const std::string& prefix);
inline std::vector<std::string> PublishLines(const std::string& output) { return LinesStartingWith(output, "publish: "); }

// A file's bytes, and an info hash in hex as the script prints it.
std::string ReadText(const std::filesystem::path& file);
// The key id of a .pub as the scripts print it, all sixteen digits; the
// .pub's comment ("minisign public key <id>") leaves out leading zeros.
std::string KeyIdOf(const std::filesystem::path& publicKey);
std::string Hex(const lt::sha1_hash& hash);

}  // namespace publish_test
