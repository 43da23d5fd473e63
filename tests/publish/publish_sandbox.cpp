/*
 * Gives each publish test a temporary folder of its own and runs the publish script against an
 * output tree inside it. SetUp has to run first, as it sets the two paths that the rest builds on.
 * A test then usually assembles an argument list, runs it, and inspects the resulting tree, its
 * signatures or the script's output with the readers further down. Key pairs live in a second
 * folder shared by the whole program, so they are generated once, on first use, and outlast the
 * sandbox of the test that asked for them.
 */
#include "publish_sandbox.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "served_tree.h"

namespace publish_test {

namespace {

namespace fs = std::filesystem;

// A folder for the whole test program, removed at its end.
class ProgramFolder {
 public:
  ProgramFolder() {
    std::string pattern = (fs::temp_directory_path() / "publish-keys.XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~ProgramFolder() {
    // The overload with an error code does not throw on a file system error, which would end the
    // program if it left a destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// The folder is made at the first call and removed when the program's statics are destroyed, so
// the returned path is valid for every test.
const fs::path& KeysFolder() {
  static const ProgramFolder folder;
  return folder.Path();
}

// The arguments in how choose the password handling, and name keeps the folder and log of one key
// apart from another's. A failure throws, which leaves the caller's static uninitialized, so the
// next test that asks for the key tries again.
swarm::MinisignKey MakeKey(const std::string& name, const std::vector<std::string>& how) {
  const fs::path folder = KeysFolder() / name;
  std::vector<std::string> arguments = {"--keygen", folder.string()};
  arguments.insert(arguments.end(), how.begin(), how.end());
  const swarm::ScriptRun run = swarm::RunPublishScript(arguments, KeysFolder() / (name + ".log"));
  if (run.status != 0) throw std::runtime_error("--keygen failed: " + run.output);
  return swarm::LoadMinisignKey(folder / "inst.pub", folder / "inst.key");
}

}  // namespace

const swarm::MinisignKey& PublishTest::PlainKey() {
  static const swarm::MinisignKey key = MakeKey("plain", {"--no-password"});
  return key;
}

const swarm::MinisignKey& PublishTest::OtherKey() {
  static const swarm::MinisignKey key = MakeKey("other", {"--no-password"});
  return key;
}

// The lambda writes the file once, before the path can reach a caller; ProtectedKey therefore
// never starts --keygen without it.
const fs::path& PublishTest::PasswordFile() {
  static const fs::path file = [] {
    const fs::path path = KeysFolder() / "password";
    std::ofstream(path) << "correct horse battery\n";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
  }();
  return file;
}

const swarm::MinisignKey& PublishTest::ProtectedKey() {
  static const swarm::MinisignKey key = MakeKey("protected", {"--password-file", PasswordFile().string()});
  return key;
}

void PublishTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "publish-test.XXXXXX").string();
  // mkdtemp creates the folder with mode 0700. The permissions added below make that 0755, without
  // which another account could not get past m_root to the served files.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  m_root = pattern;
  // The web server's and the seeding box's accounts reach the tree in it.
  fs::permissions(m_root, fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  // Only the name is set; the folder does not exist until something creates it.
  m_out = m_root / "out";
}

void PublishTest::TearDown() {
  std::error_code ignored;
  // A failed test leaves its sandbox behind, with the tree and the logs in it.
  if (!HasFailure()) fs::remove_all(m_root, ignored);
}

fs::path PublishTest::Installer(const std::string& name, const PeShape& shape, size_t size, uint32_t seed) {
  const fs::path file = m_root / name;
  WritePeImage(file, shape, size, seed);
  return file;
}

std::vector<std::string> PublishTest::PublishArguments(const swarm::MinisignKey& key, const std::string& arch,
                                                       const fs::path& installer,
                                                       const std::vector<std::string>& more) const {
  std::vector<std::string> arguments = {"--key", key.secretKeyFile.string(), "--arch", arch,
                                        "--tracker", kTracker, "--server", kServer};
  // Extra options must come before the two files, which close the list. The Pruning tests also
  // replace the tracker address by its index, so the entries ahead of this point have to keep
  // their places.
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.insert(arguments.end(), {installer.string(), m_out.string()});
  return arguments;
}

swarm::ScriptRun PublishTest::Run(const std::vector<std::string>& arguments) {
  return swarm::RunPublishScript(arguments, m_root / "publish.log");
}

void PublishTest::PublishOrFail(const std::vector<std::string>& arguments) {
  const swarm::ScriptRun run = Run(arguments);
  // The ASSERT only leaves this function. Callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well.
  ASSERT_EQ(run.status, 0) << run.output;
}

std::vector<std::string> PublishTest::TreeFaults(const std::vector<fs::path>& publicKeys) const {
  return ServedTreeFaults({m_out, publicKeys, kServer, PUBLISH_TEST_MINISIGN, m_root});
}

std::vector<std::string> PublishTest::Trees() const {
  std::vector<std::string> trees;
  std::error_code error;
  // With the error code a missing trees folder gives an empty list instead of an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(m_out / "trees", error)) {
    trees.push_back(entry.path().filename().string());
  }
  return trees;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string KeyIdOf(const std::filesystem::path& publicKey) {
  const std::string text = ReadText(publicKey);
  // The label "public key " is 11 characters long, so at is the first digit of the id. The text
  // must contain the label.
  const size_t at = text.find("public key ") + 11;
  const std::string digits = text.substr(at, text.find('\n', at) - at);
  // An id written with 14 digits gets two zeros in front. The min keeps the unsigned subtraction
  // from wrapping if there are more than 16.
  return std::string(16 - std::min<size_t>(digits.size(), 16), '0') + digits;
}

std::string Hex(const lt::sha1_hash& hash) {
  std::ostringstream text;
  text << hash;
  return text.str();
}

std::vector<std::string> LinesStartingWith(const std::string& output, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream text(output);
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

}  // namespace publish_test
