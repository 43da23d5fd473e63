// What a publish keeps and gives up, with the tracker as README sets it up:
// the release's hash is on the whitelist and the tracker has read it before
// the release is served; a release stays while it is young, among the newest
// or has leechers on the tracker, going by the time the script recorded; a
// pruned hash leaves the whitelist, and a pruned release can be served again
// without becoming the newest.
#include <fstream>
#include <set>

#include <gmock/gmock.h>

#include "publish_sandbox.h"
#include "served_tree.h"
#include "swarm/child_process.h"
#include "vendor_services.h"

namespace publish_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;



// A set, so the order of the lines and repeats do not count: a hash listed twice compares equal to
// one listed once. Blank lines are dropped, and empty text gives an empty set.
std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.insert(line);
  }
  return lines;
}

class Pruning : public PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    // The tracker needs a folder in the sandbox, and m_root is only set by the base SetUp; hence
    // the order here and the optional, which stays empty until now.
    m_tracker.emplace(m_root / "tracker");
  }
  // Publishes the release made from seed, with the tracker's options and these; returns its hash.
  // A silent tracker: one that does not answer, and no whitelist.
  std::string PublishRelease(uint32_t seed, const std::vector<std::string>& more = {}, bool silent = false) {
    std::vector<std::string> options = silent ? std::vector<std::string>{} : m_tracker->PublishOptions();
    // The extra options land between the fixed arguments and the two files, because
    // PublishArguments appends the installer and OUTDIR last.
    options.insert(options.end(), more.begin(), more.end());
    std::vector<std::string> arguments = PublishArguments(PlainKey(), "x64", InstallerOf(seed), options);
    // PublishArguments starts with --key, its file, --arch, the architecture, --tracker and the
    // address, so the address has index 5. Reordering that list would make this line overwrite
    // another argument. A silent publish keeps kTracker.
    if (!silent) arguments[5] = m_tracker->AnnounceUrl();  // after --tracker
    const swarm::ScriptRun run = Run(arguments);
    // An ASSERT cannot stand in a function that returns a value. After a failed run the test goes
    // on, and the hash returned is that of whatever is served then.
    EXPECT_EQ(run.status, 0) << run.output;
    return Hex(ServedInfoHash(m_out, "x64").value_or(lt::sha1_hash()));
  }
  // Only the path: MakeInstallers must have written the file before a publish uses it.
  fs::path InstallerOf(uint32_t seed) { return m_root / ("setup-" + std::to_string(seed) + ".exe"); }
  // Release folders are named by info hash, so this set compares directly with what PublishRelease
  // returned. It reads through the current link and throws if nothing has been published yet.
  std::set<std::string> Kept() const {
    std::set<std::string> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_out / "current" / "releases")) {
      folders.insert(entry.path().filename().string());
    }
    return folders;
  }
  // Release n is made from seed n, so a count of 3 writes setup-1.exe to setup-3.exe, the names
  // InstallerOf gives back.
  void MakeInstallers(int count) {
    for (int seed = 1; seed <= count; ++seed) Installer(InstallerOf(seed).filename(), {}, kMiB / 2, seed);
  }

  std::optional<VendorTracker> m_tracker;
};

TEST_F(Pruning, TheTrackerReadsTheNewHashBeforeTheReleaseIsServed) {
  MakeInstallers(1);
  // The vendor's reload command notes what is served when it runs.
  const fs::path notes = m_root / "at-reload";
  const fs::path reload = m_root / "reload-and-note";
  // Each run of this command appends the served release folders and then a line of three dashes.
  // Before the first switch there is no folder to list and the error goes to /dev/null, so one
  // early run leaves just the dashes. A run after the switch would put the hash above them, and a
  // second run would add more dashes.
  std::ofstream(reload) << "#!/bin/sh\nls " << (m_out / "current" / "releases").string() << " >>" << notes.string()
                        << " 2>/dev/null\necho --- >>" << notes.string() << "\n";
  // The stream creates the file without execute permission, and the script has to start it as a
  // command.
  fs::permissions(reload, fs::perms::owner_all);
  std::vector<std::string> arguments = PublishArguments(PlainKey(), "x64", InstallerOf(1),
                                                        {"--whitelist", m_tracker->Whitelist().string(),
                                                         "--tracker-reload", reload.string()});
  const swarm::ScriptRun run = Run(arguments);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string hash = Hex(ServedInfoHash(m_out, "x64").value());
  EXPECT_EQ(Lines(ReadText(m_tracker->Whitelist())), std::set<std::string>{hash});
  EXPECT_EQ(ReadText(notes), "---\n") << "the reload ran once, while nothing was served yet";
}

// The first release goes out with a working reload, so there is something to stay served when the
// second publish gets a reload command that exits with an error.
TEST_F(Pruning, AFailedReloadServesNothingNew) {
  MakeInstallers(2);
  const std::string first = PublishRelease(1);
  const swarm::ScriptRun run =
      Run(PublishArguments(PlainKey(), "x64", InstallerOf(2),
                           {"--whitelist", m_tracker->Whitelist().string(), "--tracker-reload", "/bin/false"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr("nothing was switched")));
  EXPECT_EQ(Hex(ServedInfoHash(m_out, "x64").value()), first);
}

enum class Leecher { kNone, kOnFirst, kOnSecond };

// One row of the table: releases 1 and 2 are published plainly, then release 3 with these
// settings. The rows use designated initializers, which must follow the order of the fields here.
struct PruneCase {
  const char* name;
  std::vector<std::string> options = {};  // of the third publish
  Leecher leecher = Leecher::kNone;
  bool trackerSilent = false;     // the third publish names a tracker that does not answer
  bool mtimesReversed = false;    // the first release's files look newer than the second's
  // Release numbers instead of hashes, which are only known once the releases are made; the test
  // looks them up by index.
  std::set<int> kept;             // releases 1 to 3
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in failures instead
// of its raw bytes.
void PrintTo(const PruneCase& c, std::ostream* out) { *out << c.name; }

class PruneTable : public Pruning, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(PruneTable, KeepsWhatARunningDownloadNeeds) {
  const PruneCase& c = GetParam();
  MakeInstallers(3);
  // The empty first entry makes hashes[n] the hash of release n. A braced list is evaluated from
  // left to right, so release 1 is surely published before release 2.
  std::vector<std::string> hashes = {"", PublishRelease(1), PublishRelease(2)};
  if (c.leecher != Leecher::kNone) {
    // The announce must come before the third publish, because that is the run whose pruning is
    // tested.
    ASSERT_TRUE(m_tracker->AnnounceLeecher(hashes[c.leecher == Leecher::kOnFirst ? 1 : 2], 40001));
  }
  if (c.mtimesReversed) {
    // Thirty days back puts release 2's files behind those of release 1. Pruning that went by file
    // times would then keep 1 and 3 instead of 2 and 3.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_out / "current" / "releases" / hashes[2])) {
      fs::last_write_time(entry.path(), past);
    }
  }
  hashes.push_back(PublishRelease(3, c.options, c.trackerSilent));

  std::set<std::string> expected;
  for (int release : c.kept) expected.insert(hashes[static_cast<size_t>(release)]);
  EXPECT_EQ(Kept(), expected);
  EXPECT_THAT(TreeFaults(), IsEmpty());
  // A silent publish is given no whitelist, so there is nothing to compare for it.
  if (!c.trackerSilent) {
    EXPECT_EQ(Lines(ReadText(m_tracker->Whitelist())), expected) << "the whitelist lists the kept releases";
  }
}

// With --keep-days 0 age protects nothing, which leaves the count and the leechers to decide.
// Without --keep the expected count is two, so {2, 3} stay. With --keep 1 only release 3 stays by
// count, and a leecher on release 1 adds it while release 2 goes: {1, 3}. When the tracker cannot
// be asked, nothing may be pruned even with the strictest options.
INSTANTIATE_TEST_SUITE_P(
    Publish, PruneTable,
    ::testing::Values(
        // Three releases in a day: a download of the first may still run.
        PruneCase{.name = "DefaultsKeepAWeeksReleases", .kept = {1, 2, 3}},
        PruneCase{.name = "KeepOneOfAnyAge", .options = {"--keep", "1", "--keep-days", "0"}, .kept = {3}},
        PruneCase{.name = "KeepTwoOfAnyAge", .options = {"--keep-days", "0"}, .kept = {2, 3}},
        PruneCase{.name = "TheReleaseJustReplacedKeepsItsLeechers", .options = {"--keep", "1", "--keep-days", "0"},
                  .leecher = Leecher::kOnSecond, .kept = {2, 3}},
        PruneCase{.name = "AnOlderReleaseKeepsItsLeechers", .options = {"--keep", "1", "--keep-days", "0"},
                  .leecher = Leecher::kOnFirst, .kept = {1, 3}},
        PruneCase{.name = "ASilentTrackerPrunesNothing", .options = {"--keep", "1", "--keep-days", "0"},
                  .trackerSilent = true, .kept = {1, 2, 3}},
        PruneCase{.name = "ByTheRecordedTimeNotTheFilesTimes", .options = {"--keep-days", "0"}, .mtimesReversed = true,
                  .kept = {2, 3}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Pruning, APrunedReleaseIsServedAgainWithoutBecomingTheNewest) {
  MakeInstallers(2);
  const std::string first = PublishRelease(1);
  const std::string second = PublishRelease(2, {"--keep", "1", "--keep-days", "0"});
  // The rest of the test needs the first release to be really gone, not merely replaced.
  ASSERT_EQ(Kept(), std::set<std::string>{second});

  // The installer of release 2 is offered under the hash of release 1; the run has to notice the
  // mismatch and refuse.
  const swarm::ScriptRun wrong = Run({"restore", first, InstallerOf(2).string(), m_out.string()});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_THAT(PublishLines(wrong.output), ::testing::ElementsAre(HasSubstr("is not the installer of release")));

  std::vector<std::string> restore = m_tracker->PublishOptions();
  // The finished order is restore, hash, installer, the tracker's options, OUTDIR: the first three
  // go in front of the options and the folder goes behind them.
  restore.insert(restore.begin(), {"restore", first, InstallerOf(1).string()});
  restore.push_back(m_out.string());
  const swarm::ScriptRun run = Run(restore);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Kept(), (std::set<std::string>{first, second}));
  EXPECT_EQ(Hex(ServedInfoHash(m_out, "x64").value()), second) << "the newest stays the newest";
  EXPECT_EQ(Lines(ReadText(m_tracker->Whitelist())), (std::set<std::string>{first, second}));
  EXPECT_THAT(TreeFaults(), IsEmpty());
}

TEST_F(Pruning, StatusShowsTheReleasesTheWhitelistAndTheirPeers) {
  MakeInstallers(2);
  const std::string first = PublishRelease(1);
  const std::string second = PublishRelease(2);
  ASSERT_TRUE(m_tracker->AnnounceLeecher(first, 40002));
  const std::vector<std::string> status = {"status", "--tracker", m_tracker->AnnounceUrl(), "--whitelist",
                                           m_tracker->Whitelist().string(), m_out.string()};
  swarm::ScriptRun run = Run(status);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("x64: serves " + second));
  EXPECT_THAT(run.output, HasSubstr("signature  key " + KeyIdOf(PlainKey().publicKeyFile)));
  EXPECT_THAT(run.output, HasSubstr("floor the build's"));
  // The pattern may not cross a line end, so the peer counts must stand on the first release's own
  // line and cannot come from the second's.
  EXPECT_THAT(run.output, ::testing::ContainsRegex(first + " published [^\n]*: 0 seeders, 1 leechers"));
  EXPECT_THAT(run.output, HasSubstr("lists every kept release"));
  EXPECT_THAT(run.output, HasSubstr("x86: not published"));

  // Opening the stream truncates the file, so the whitelist now lists the second release alone and
  // status has to report the first as missing.
  std::ofstream(m_tracker->Whitelist()) << second << "\n";
  run = Run(status);
  EXPECT_THAT(run.output, HasSubstr("missing " + first));
}

}  // namespace
}  // namespace publish_test
