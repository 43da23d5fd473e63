// OUTDIR as people and kills leave it: a current link made by hand, a run
// killed while its minisign derives the key, a stop after the switch; and the
// served tree as the web server's account reads it.
#include <signal.h>
#include <sys/stat.h>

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


class Tree : public PublishTest {
 protected:
  // The x64 publish comes second and has to carry the x86 release over, so the tree it leaves
  // serves both architectures.
  void PublishBoth() {
    ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x86", Installer("x86.exe", {kMachineX86}, kMiB, 1))));
    ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x64", Installer("x64.exe", {}, kMiB, 2))));
  }
  // Resolves the current link, however it is written, to the folder it leads to; throws if the
  // link is missing or dangling.
  std::string ServedTreeName() const { return fs::canonical(m_out / "current").filename().string(); }
};

struct LinkCase {
  const char* name;
  // Gets OUTDIR and the served tree's folder name, and returns the text for the new link. It may
  // also create what the link points to.
  std::string (*target)(const fs::path& out, const std::string& tree);
  const char* refused = nullptr;  // nullptr: the next publish keeps the tree's other releases
};
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class HandMadeLink : public Tree, public ::testing::WithParamInterface<LinkCase> {};

// Replaces the script's link with a hand-made one and publishes a new x64 release over it. A link
// that still leads into trees/ must be followed, which shows in the x86 release being carried
// along; any other must be refused with both trees left in place.
TEST_P(HandMadeLink, IsFollowedOrRefusedNeverDeleted) {
  ASSERT_NO_FATAL_FAILURE(PublishBoth());
  const std::string tree = ServedTreeName();
  const std::optional<lt::sha1_hash> x86 = ServedInfoHash(m_out, "x86");
  // Removes the link itself and not the tree behind it, which the new link needs.
  fs::remove(m_out / "current");
  // A relative target is resolved from the folder that holds the link, so "trees/..." and
  // "elsewhere" both mean places in OUTDIR.
  fs::create_directory_symlink(GetParam().target(m_out, tree), m_out / "current");

  const swarm::ScriptRun run = Run(PublishArguments(PlainKey(), "x64", Installer("next.exe", {}, kMiB, 3)));
  if (GetParam().refused) {
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr(GetParam().refused)));
    EXPECT_TRUE(fs::exists(m_out / "trees" / tree / swarm::PublishedTorrentPath("x64"))) << "a tree was deleted";
    EXPECT_TRUE(fs::exists(m_out / "elsewhere" / swarm::PublishedTorrentPath("x64"))) << "the served tree was deleted";
    return;
  }
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ServedInfoHash(m_out, "x86"), x86) << "the other architecture went";
  EXPECT_THAT(TreeFaults(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Publish, HandMadeLink,
    ::testing::Values(
        LinkCase{.name = "TrailingSlash", .target = [](const fs::path&, const std::string& tree) { return "trees/" + tree + "/"; }},
        LinkCase{.name = "Absolute",
                 .target = [](const fs::path& out, const std::string& tree) { return (out / "trees" / tree).string(); }},
        // A copy of the tree outside trees/ is not the tree a run may replace.
        LinkCase{.name = "OutsideTrees",
                 .target = [](const fs::path& out, const std::string& tree) {
                   // The copy is complete, so the link leads to a tree that could be served, and
                   // only its place is wrong.
                   fs::copy(out / "trees" / tree, out / "elsewhere", fs::copy_options::recursive);
                   // A lambda converts to the target pointer only if its return type matches
                   // exactly, so a plain string literal would not compile here.
                   return std::string("elsewhere");
                 },
                 .refused = "points outside"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Tree, AKilledRunsMinisignDoesNotHoldTheLock) {
  ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x64", Installer("first.exe", {}, kMiB, 1))));
  // Signing with the protected key takes seconds of key derivation, which leaves time to kill the
  // script while its minisign is running.
  TracedPublish traced({"resign", "--rotate", "--key", ProtectedKey().secretKeyFile.string(), "--password-file",
                        PasswordFile().string(), m_out.string()},
                       m_root / "traced.log");
  ASSERT_TRUE(traced.WaitForCommand("minisign -S", 60s)) << traced.Trace();
  traced.SignalScript(SIGKILL);  // the script alone: its minisign goes on deriving the key
  // A process ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(traced.Wait(10s), 128 + SIGKILL);
  // The orphaned minisign may still be running now. Had it inherited the lock, this publish could
  // not get it.
  const swarm::ScriptRun run = Run(PublishArguments(PlainKey(), "x64", Installer("second.exe", {}, kMiB, 2)));
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(Tree, AStopAfterTheSwitchFinishesTheRunAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x64", Installer("first.exe", {}, kMiB, 1))));
  const std::optional<lt::sha1_hash> first = ServedInfoHash(m_out, "x64");
  TracedPublish traced(PublishArguments(PlainKey(), "x64", Installer("second.exe", {}, kMiB, 2)), m_root / "traced.log");
  // The move is the step that switches the served tree, so a signal sent once it shows in the
  // trace comes too late to call the release off.
  ASSERT_TRUE(traced.WaitForCommand("mv -T", 60s)) << traced.Trace();
  traced.SignalScript(SIGTERM);
  EXPECT_EQ(traced.Wait(30s), 0) << traced.Trace();
  EXPECT_THAT(PublishLines(traced.Trace()), ::testing::Contains(HasSubstr("warning: stopped by SIGTERM after the switch")));
  // The new hash and the log line both have to be there: the run must finish its work after the
  // signal, not merely exit with 0.
  EXPECT_NE(ServedInfoHash(m_out, "x64"), first);
  EXPECT_THAT(ReadText(m_out / "served.log"), HasSubstr("trees/" + ServedTreeName() + " x64 release"));
  EXPECT_THAT(TreeFaults(), IsEmpty());
}

TEST_F(Tree, AKillAfterTheSwitchStillGetsItsLogLine) {
  ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x64", Installer("first.exe", {}, kMiB, 1))));
  TracedPublish traced(PublishArguments(PlainKey(), "x64", Installer("second.exe", {}, kMiB, 2)), m_root / "traced.log");
  ASSERT_TRUE(traced.WaitForCommand("echo 'served", 60s)) << traced.Trace();
  // The whole group is killed, so no child process is left to finish the script's work.
  traced.SignalGroup(SIGKILL);
  traced.Wait(10s);
  // Must be read before the next publish, which switches to a tree with another name.
  const std::string switched = ServedTreeName();
  ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x86", Installer("x86.exe", {kMachineX86}, kMiB, 3))));
  // The line has to be there once the next run is over, whichever of the two wrote it. The space
  // after the name keeps a longer name from matching.
  EXPECT_THAT(ReadText(m_out / "served.log"), HasSubstr("trees/" + switched + " ")) << "the killed run's switch is logged";
}

TEST_F(Tree, TheWebServersAccountReadsEveryServedFile) {
  // A signer whose own umask lets nobody else read.
  const mode_t before = ::umask(077);
  // Child processes inherit the umask, so the script runs under it too. The call is not wrapped in
  // ASSERT_NO_FATAL_FAILURE, as leaving the test here would skip restoring the umask for later
  // tests.
  PublishBoth();
  ::umask(before);
  const fs::path log = m_root / "unreadable.log";
  // Runs find as user and group 65534 without further groups, which needs a test run privileged to
  // change its user. It prints files that account cannot read and folders it cannot enter. The
  // slash after current makes find start in the tree instead of at the link, and the parentheses
  // make -print apply to both conditions.
  EXPECT_EQ(swarm::RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/find",
                               (m_out / "current/").string(), "(", "!", "-readable", "-o", "-type", "d", "!",
                               "-executable", ")", "-print"},
                              log),
            0);
  // Empty output only counts because the exit status was checked first: a log that was never
  // written would read as empty too.
  EXPECT_EQ(ReadText(log), "") << "unreadable for the web server and the seeding box";
}

}  // namespace
}  // namespace publish_test
