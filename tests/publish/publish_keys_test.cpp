// The signing key of a tree: recorded, and only replaced by a rotation the
// vendor asks for (to a key the builds trust); an unattended run takes its
// options from a config file; the password is checked before anything is
// copied, also from a pipe; key pairs have a password and name their id; a
// tree another account wrote is refused in one line.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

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

constexpr uid_t kNobody = 65534;

// The second line of a .pub, as INST_MINISIGN_PUBKEY takes it.
std::string PublicKeyText(const swarm::MinisignKey& key) {
  std::istringstream lines(ReadText(key.publicKeyFile));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  return line;
}

class Keys : public PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x64", Installer("x64.exe", {}, kMiB))));
  }
  fs::path Signature() const { return m_out / "current" / (swarm::PublishedTorrentPath("x64") + ".minisig"); }
  swarm::ScriptRun Resign(const swarm::MinisignKey& key, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"resign", "--key", key.secretKeyFile.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(m_out.string());
    return Run(arguments);
  }
  bool SignedBy(const swarm::MinisignKey& key) const {
    return swarm::RunProgram({PUBLISH_TEST_MINISIGN, "-V", "-q", "-p", key.publicKeyFile.string(), "-m",
                              (m_out / "current" / swarm::PublishedTorrentPath("x64")).string(), "-x",
                              Signature().string()},
                             m_root / "verify.log") == 0;
  }
};

TEST_F(Keys, AnotherKeySignsOnlyWhenTheVendorRotates) {
  EXPECT_THAT(ReadText(m_out / "current" / "publish-record.txt"), HasSubstr("key " + KeyIdOf(PlainKey().publicKeyFile)));
  // The cron line after step 3 of a rotation, or a key given by mistake.
  swarm::ScriptRun run = Resign(OtherKey());
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr("give --rotate")));
  EXPECT_TRUE(SignedBy(PlainKey()));

  // Only to a key the builds trust.
  run = Resign(OtherKey(), {"--rotate", "--trust", PlainKey().publicKeyFile.string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr("not among the keys the builds trust")));

  // The keys as the build takes them: "RW...;RW...".
  run = Resign(OtherKey(), {"--rotate", "--trust", PublicKeyText(PlainKey()) + ";" + PublicKeyText(OtherKey())});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(SignedBy(OtherKey()));
  EXPECT_THAT(ReadText(m_out / "current" / "publish-record.txt"), HasSubstr("key " + KeyIdOf(OtherKey().publicKeyFile)));

  // The old key is refused from now on, publishing included.
  EXPECT_THAT(PublishLines(Resign(PlainKey()).output), ::testing::ElementsAre(HasSubstr("give --rotate")));
  EXPECT_EQ(Run(PublishArguments(PlainKey(), "x64", Installer("next.exe", {}, kMiB, 2))).status, 2);
  EXPECT_TRUE(SignedBy(OtherKey()));
}

TEST_F(Keys, CronReadsAConfigFile) {
  const fs::path config = m_root / "publish.conf";
  std::ofstream(config) << "# the signer's settings\nkey = " << ProtectedKey().secretKeyFile.string()
                        << "\npassword-file = " << PasswordFile().string() << "\ntree " << m_out.string()
                        << "\nexpires-days = 20\n";
  ::chmod(config.c_str(), 0644);
  // The rotation by hand, with the config's key; then the cron line, the config alone.
  swarm::ScriptRun run = Run({"resign", "--config", config.string(), "--rotate"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string rotated = ReadText(Signature());
  run = Run({"resign", "--config", config.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(SignedBy(ProtectedKey()));
  EXPECT_NE(ReadText(Signature()), rotated);

  ::chmod(config.c_str(), 0666);
  run = Run({"resign", "--config", config.string()});
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr("writable by others")));
}

TEST_F(Keys, AWrongPasswordIsFoundBeforeTheInstallerIsCopied) {
  const fs::path wrong = m_root / "wrong-password";
  std::ofstream(wrong) << "not the password\n";
  std::vector<std::string> arguments =
      PublishArguments(ProtectedKey(), "x64", Installer("next.exe", {}, 8 * kMiB, 2), {"--password-file", wrong.string()});
  TracedPublish traced(arguments, m_root / "traced.log");
  EXPECT_FALSE(traced.WaitForCommand("mktorrent", 120s)) << traced.Trace();
  EXPECT_EQ(traced.Wait(30s), 2);
  EXPECT_THAT(PublishLines(traced.Trace()), ::testing::ElementsAre(HasSubstr("could not sign")));
}

TEST_F(Keys, ADryRunChecksThePasswordAndServesNothing) {
  const std::string before = ReadText(Signature());
  // The password from a pipe, as <(...) gives it.
  const std::string command = "exec \"$0\" resign --rotate --dry-run --key " + ProtectedKey().secretKeyFile.string() +
                              " --password-file <(cat " + PasswordFile().string() + ") " + m_out.string();
  const fs::path log = m_root / "pipe.log";
  EXPECT_EQ(swarm::RunProgram({"/bin/bash", "-c", command, swarm::PublishScriptPath().string()}, log), 0)
      << ReadText(log);
  EXPECT_THAT(ReadText(log), HasSubstr("dry run"));
  EXPECT_EQ(ReadText(Signature()), before);
  EXPECT_EQ(Trees().size(), 1u);
}

TEST_F(Keys, KeygenRefusesAnEmptyPasswordAndPrintsTheKeyId) {
  const fs::path empty = m_root / "empty-password";
  std::ofstream(empty) << "\n";
  swarm::ScriptRun run = Run({"keygen", (m_root / "empty").string(), "--password-file", empty.string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr("no password")));
  EXPECT_FALSE(fs::exists(m_root / "empty" / "inst.key"));

  run = Run({"keygen", (m_root / "new").string(), "--no-password"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("key id     " + KeyIdOf(m_root / "new" / "inst.pub") + "\n"));
}

TEST_F(Keys, ATreeAnotherAccountWroteIsRefusedInOneLine) {
  // A root run in between left a file of root's where the signer runs; here
  // the test is root, and the stranger is nobody.
  const fs::path served = fs::canonical(m_out / "current") / "seeding-box.txt";
  ASSERT_EQ(::chown(served.c_str(), kNobody, kNobody), 0);
  swarm::ScriptRun run = Resign(PlainKey());
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr("chown -R")));
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;

  ASSERT_EQ(::chown(m_out.c_str(), kNobody, kNobody), 0);
  run = Resign(PlainKey());
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr("run scripts/publish as")));
}

}  // namespace
}  // namespace publish_test
