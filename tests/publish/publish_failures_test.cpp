// A publish that fails, or is stopped at any step of a 48 MiB release, leaves
// the release before it served whole: every .torrent verifies, every path it
// names hashes to its pieces, and nothing of the failed run is in the served
// tree. The next publish then completes and clears what the failed one left.
#include <signal.h>

#include <fstream>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "publish_sandbox.h"
#include "served_tree.h"
#include "swarm/child_process.h"
#include "traced_publish.h"

namespace publish_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

enum class Key { kPlain, kProtected, kWrongPassword, kPublicKey };
enum class Folder { kWritable, kOutDirReadOnly, kTreesReadOnly };
enum class Served { kFirst, kSecond, kEither };

struct FailureCase {
  const char* name;
  Key key = Key::kPlain;
  Folder folder = Folder::kWritable;
  // When set, the run is stopped as its trace shows this command starting:
  // SIGKILL to the script and all it started, another signal to the script.
  const char* at = nullptr;
  // And, when set, only once the file the command writes (its last word) has
  // its first bytes: in the midst of the copy.
  bool midWrite = false;
  int signal = SIGKILL;
  Served served = Served::kFirst;
  const char* says = nullptr;  // in the one "publish:" line of a run that ends by itself
};

constexpr size_t kSecondSize = 48 * kMiB;

// Cases print by name: the test lists stay the same from one build to the next.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailedPublish : public PublishTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  std::vector<std::string> SecondArguments(const fs::path& installer) {
    const Key key = GetParam().key;
    if (key == Key::kPublicKey) {
      return {"--key", PlainKey().publicKeyFile.string(), "--tracker", kTracker, "--server", kServer,
              installer.string(), m_out.string()};
    }
    if (key == Key::kPlain) return PublishArguments(PlainKey(), "x64", installer);
    fs::path password = PasswordFile();
    if (key == Key::kWrongPassword) {
      password = m_root / "wrong-password";
      std::ofstream(password) << "not the password\n";
    }
    return PublishArguments(ProtectedKey(), "x64", installer, {"--password-file", password.string()});
  }
  std::vector<fs::path> PublicKeys() {
    const Key key = GetParam().key;
    if (key == Key::kProtected || key == Key::kWrongPassword) {
      return {PlainKey().publicKeyFile, ProtectedKey().publicKeyFile};
    }
    return {PlainKey().publicKeyFile};
  }
  // Polls finely: a 48 MiB copy takes some tens of milliseconds.
  static bool AwaitFirstBytes(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::error_code error;
    while (fs::file_size(file, error) == 0 || error) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The script in a mount namespace of its own where `folder` is read-only:
  // no write permission for anyone, root included.
  swarm::ScriptRun RunWithReadOnly(const fs::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {PUBLISH_TEST_UNSHARE, "--mount", "--propagation", "private", "/bin/sh", "-c",
                                     "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", folder.string(),
                                     swarm::PublishScriptPath().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const fs::path log = m_root / "read-only.log";
    swarm::ScriptRun run;
    run.status = swarm::RunProgram(argv, log, 120s);
    std::ifstream in(log);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
  }
};

TEST_P(FailedPublish, LeavesTheReleaseBeforeItServedWhole) {
  const FailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x64", Installer("first.exe", {}, kMiB, 1))));
  const std::optional<lt::sha1_hash> first = ServedInfoHash(m_out, "x64");
  ASSERT_TRUE(first);
  const fs::path second = Installer("second.exe", {}, kSecondSize, 2);
  const std::vector<std::string> arguments = SecondArguments(second);

  swarm::ScriptRun run;
  if (c.at) {
    TracedPublish traced(arguments, m_root / "traced.log");
    const std::optional<std::string> command = traced.WaitForCommand(c.at, 120s);
    ASSERT_TRUE(command) << traced.Trace();
    if (c.midWrite) {
      ASSERT_TRUE(AwaitFirstBytes(command->substr(command->rfind(' ') + 1))) << *command;
    }
    if (c.signal == SIGKILL) {
      traced.SignalGroup(SIGKILL);
    } else {
      traced.SignalScript(c.signal);
    }
    run.status = traced.Wait(30s);
    run.output = traced.Trace();
  } else if (c.folder == Folder::kWritable) {
    run = Run(arguments);
  } else {
    run = RunWithReadOnly(c.folder == Folder::kOutDirReadOnly ? m_out : m_out / "trees", arguments);
  }

  if (c.signal == SIGKILL && c.at) {
    EXPECT_EQ(run.status, 128 + SIGKILL);
  } else {
    EXPECT_EQ(run.status, 2) << run.output;
    const std::vector<std::string> lines = PublishLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_THAT(lines[0], HasSubstr(c.says));
    EXPECT_EQ(Trees().size(), 1u) << "the failed run's tree was not removed";
  }
  EXPECT_THAT(TreeFaults(PublicKeys()), IsEmpty());
  const std::optional<lt::sha1_hash> served = ServedInfoHash(m_out, "x64");
  ASSERT_TRUE(served);
  if (c.served == Served::kFirst) {
    EXPECT_EQ(*served, *first);
  } else if (c.served == Served::kSecond) {
    EXPECT_NE(*served, *first);
  }

  ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x64", second)));
  EXPECT_THAT(TreeFaults(PublicKeys()), IsEmpty());
  EXPECT_NE(ServedInfoHash(m_out, "x64"), first);
  EXPECT_EQ(Trees().size(), 1u) << "what the failed run left was not cleared";
  std::set<std::string> outDir;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_out)) outDir.insert(entry.path().filename());
  EXPECT_EQ(outDir, (std::set<std::string>{".lock", "current", "served.log", "trees"}));
}

INSTANTIATE_TEST_SUITE_P(
    Publish, FailedPublish,
    ::testing::Values(
        FailureCase{.name = "WrongPassword", .key = Key::kWrongPassword, .says = "could not sign"},
        FailureCase{.name = "PublicKeyGivenAsTheKey", .key = Key::kPublicKey, .says = "is a public key"},
        FailureCase{.name = "OutDirReadOnly", .folder = Folder::kOutDirReadOnly, .says = "cannot write to"},
        FailureCase{.name = "TreesFolderReadOnly", .folder = Folder::kTreesReadOnly, .says = "cannot make a new tree"},
        FailureCase{.name = "KilledWhileLinkingTheTree", .at = "cp -al"},
        FailureCase{.name = "KilledWhileCopyingTheInstaller", .at = "cp /", .midWrite = true},
        FailureCase{.name = "KilledWhileHashing", .at = "mktorrent"},
        FailureCase{.name = "KilledWhileSigning", .key = Key::kProtected, .at = "run minisign -S"},
        FailureCase{.name = "KilledAtTheSwitch", .at = "mv -T", .served = Served::kEither},
        FailureCase{.name = "KilledAfterTheSwitch", .at = "echo 'served", .served = Served::kSecond},
        FailureCase{.name = "InterruptedWhileCopying", .at = "cp /", .midWrite = true, .signal = SIGINT,
                    .says = "stopped by SIGINT"},
        FailureCase{.name = "TerminatedWhileHashing", .at = "mktorrent", .signal = SIGTERM, .says = "stopped by SIGTERM"},
        FailureCase{.name = "TerminatedWhileSigning", .key = Key::kProtected, .at = "run minisign -S", .signal = SIGTERM,
                    .says = "stopped by SIGTERM"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace publish_test
