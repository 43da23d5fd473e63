// What scripts/publish refuses before it touches the tree: an installer that
// is no PE file of the architecture's machine, an expiry over a year without
// --force, a floor or a count that is no whole number, a piece size that is
// no power of two, unknown options. Each refusal is one "publish:" line and
// exit status 2, and nothing is served.
#include <algorithm>
#include <utility>

#include <gmock/gmock.h>
#include <libtorrent/torrent_info.hpp>

#include "publish_sandbox.h"
#include "served_tree.h"
#include "swarm/publish_script.h"

namespace publish_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A row sets only what it varies: the defaults describe an x64 installer published as x64 with no
// extra options, which is accepted. Designated initializers must follow the order of the fields
// here, so moving a field means reordering the rows that name it.
struct InputCase {
  const char* name;
  std::vector<std::string> more = {};  // before the installer and OUTDIR
  const char* arch = "x64";
  PeShape installer = {};
  const char* says = nullptr;  // nullptr: published
};

// Cases print by name: the test lists stay the same from one build to the next.
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }
// Both suites below name their tests through this. GoogleTest takes only letters, digits and
// underscores in such a name, and no name twice within a suite.
std::string CaseName(const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; }

class PublishInput : public PublishTest, public ::testing::WithParamInterface<InputCase> {};

// One publish per row, judged by says: null means the run must succeed and serve a tree without
// faults, text means it must be refused with that text in its only line.
TEST_P(PublishInput, IsCheckedBeforeAnythingIsServed) {
  const InputCase& c = GetParam();
  const swarm::ScriptRun run =
      Run(PublishArguments(PlainKey(), c.arch, Installer("setup.exe", c.installer, 64 * 1024), c.more));
  if (c.says == nullptr) {
    // Stops here on failure, so that the tree is inspected only after a publish that succeeded.
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(TreeFaults(), IsEmpty());
    return;
  }
  EXPECT_EQ(run.status, 2);
  // says is not null from here on; the return above sees to that, and HasSubstr could not take a
  // null. ElementsAre with a single matcher also fails on a second "publish:" line.
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr(c.says))) << run.output;
  // PublishLines drops lines without the prefix, so newlines are counted over the whole output: an
  // error printed by a tool the script runs would make the count 2.
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << "more than the one line:\n" << run.output;
  EXPECT_FALSE(fs::exists(m_out / "current"));
}

INSTANTIATE_TEST_SUITE_P(
    Installer, PublishInput,
    ::testing::Values(
        InputCase{.name = "X64ProgramAsX64"},
        InputCase{.name = "X86ProgramAsX86", .arch = "x86", .installer = {.machine = kMachineX86}},
        InputCase{.name = "X86ProgramAsX64", .installer = {.machine = kMachineX86}, .says = "is an x86 (32-bit) program"},
        InputCase{.name = "X64ProgramAsX86", .arch = "x86", .says = "is an x64 program"},
        InputCase{.name = "Arm64Program", .installer = {.machine = kMachineArm64}, .says = "machine 0xaa64"},
        InputCase{.name = "NoMzHeader", .installer = {.mzHeader = false}, .says = "not a Windows program"},
        InputCase{.name = "NoPeSignature", .installer = {.peSignature = false}, .says = "not a Windows program"},
        InputCase{.name = "PeHeaderPastTheEnd", .installer = {.signaturePastTheEnd = true}, .says = "not a Windows program"},
        // A 32-bit installer also runs on 64-bit Windows: the vendor may mean it.
        InputCase{.name = "X86ProgramAsX64Forced", .more = {"--force"}, .installer = {.machine = kMachineX86}}),
    CaseName);

// Limits are tested from both sides: 365 days pass and 366 do not, unless forced. 16 and 32768 are
// powers of two and still refused, while 32 and 16384 pass, so the piece size has a range as well.
// Likewise 2000001 is a whole number but gets the --floor message. Zero is valid for --floor and
// refused for --keep.
INSTANTIATE_TEST_SUITE_P(
    Options, PublishInput,
    ::testing::Values(InputCase{.name = "ExpiryOfAYear", .more = {"--expires-days", "365"}},
                      InputCase{.name = "ExpiryOverAYear", .more = {"--expires-days", "366"}, .says = "more than a year"},
                      InputCase{.name = "ExpiryOverAYearForced", .more = {"--expires-days", "366", "--force"}},
                      InputCase{.name = "FloorZero", .more = {"--floor", "0"}},
                      InputCase{.name = "FloorWord", .more = {"--floor", "fast"}, .says = "--floor is a whole number"},
                      InputCase{.name = "FloorNegative", .more = {"--floor", "-1"}, .says = "--floor is a whole number"},
                      InputCase{.name = "FloorFraction", .more = {"--floor", "1.5"}, .says = "--floor is a whole number"},
                      InputCase{.name = "FloorAboveTheBuildsBound", .more = {"--floor", "2000001"},
                                .says = "--floor is a whole number"},
                      InputCase{.name = "KeepNone", .more = {"--keep", "0"}, .says = "--keep is a whole number"},
                      InputCase{.name = "PiecesOf32KiB", .more = {"--piece-kib", "32"}},
                      InputCase{.name = "PiecesOf16MiB", .more = {"--piece-kib", "16384"}},
                      InputCase{.name = "PiecesOf48KiB", .more = {"--piece-kib", "48"}, .says = "a power of two"},
                      InputCase{.name = "PiecesOf16KiB", .more = {"--piece-kib", "16"}, .says = "a power of two"},
                      InputCase{.name = "PiecesOf32MiB", .more = {"--piece-kib", "32768"}, .says = "a power of two"},
                      InputCase{.name = "PiecesOfAWord", .more = {"--piece-kib", "small"}, .says = "a power of two"},
                      InputCase{.name = "UnknownOption", .more = {"--frobnicate"}, .says = "unknown option"}),
    CaseName);

// Both rounds publish the same 512 KiB installer into the same OUTDIR: without the option it is
// cut into 2 pieces of 256 KiB, with --piece-kib 64 into 8 of 64 KiB.
TEST_F(PublishTest, ThePieceSizeGivenIsTheTorrentsAndWithoutItMktorrentsOwn) {
  const fs::path installer = Installer("setup.exe", {}, 512 * 1024);
  for (const auto& [more, pieceLength] : {std::pair{std::vector<std::string>{}, 256 * 1024},
                                          std::pair{std::vector<std::string>{"--piece-kib", "64"}, 64 * 1024}}) {
    const swarm::ScriptRun run = Run(PublishArguments(PlainKey(), "x64", installer, more));
    ASSERT_EQ(run.status, 0) << run.output;
    // Read through current, so the second round sees the tree it has just switched to and not the
    // first one's.
    const lt::torrent_info metainfo((m_out / "current" / swarm::PublishedTorrentPath("x64")).string());
    EXPECT_EQ(metainfo.piece_length(), pieceLength) << run.output;
  }
}

// The option comes last, leaving nothing to take as its value. The installer and OUTDIR are absent
// too, so the missing value has to be what is reported.
TEST_F(PublishTest, AnOptionWithoutItsValueIsRefused) {
  const swarm::ScriptRun run = Run({"--key", PlainKey().secretKeyFile.string(), "--expires-days"});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre("publish: --expires-days needs a value"));
}

TEST_F(PublishTest, APublishWithoutTheTrackerOrServerIsRefused) {
  // Not the placeholder addresses of the release preset, in silence.
  const fs::path installer = Installer("setup.exe", {}, 64 * 1024);
  for (const char* missing : {"--tracker", "--server"}) {
    // Built anew in each round, so that only one of the two options is missing at a time.
    std::vector<std::string> arguments = PublishArguments(PlainKey(), "x64", installer);
    const auto at = std::find(arguments.begin(), arguments.end(), missing);
    // Removes the flag and the value after it. This relies on PublishArguments giving them as two
    // separate elements; a form such as --tracker=URL would not be found.
    arguments.erase(at, at + 2);
    const swarm::ScriptRun run = Run(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr(std::string("no ") + missing))) << run.output;
  }
  EXPECT_FALSE(fs::exists(m_out / "current"));
}

// resign does not take what only a publish uses: a refusal, not a flag ignored.
class ResignOption : public PublishTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// Nothing is published beforehand, so the option has to be refused before the lack of a release is
// reported. Each option comes with a value, which keeps the refusal from being about a missing
// one.
TEST_P(ResignOption, IsRefusedRatherThanIgnored) {
  std::vector<std::string> arguments = {"--resign", "--key", PlainKey().secretKeyFile.string()};
  arguments.insert(arguments.end(), GetParam().begin(), GetParam().end());
  arguments.push_back(m_out.string());
  const swarm::ScriptRun run = Run(arguments);
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(PublishLines(run.output),
              ::testing::ElementsAre("publish: " + GetParam()[0] + " does nothing in resign; leave it out"));
}

// The test name is the option without its two dashes, "--keep" giving "keep". An option with a
// dash inside, such as --piece-kib, would need another naming rule, and so would a second row for
// the same option.
INSTANTIATE_TEST_SUITE_P(Publish, ResignOption,
                         ::testing::Values(std::vector<std::string>{"--keep", "1"}, std::vector<std::string>{"--arch", "x86"},
                                           std::vector<std::string>{"--tracker", kTracker},
                                           std::vector<std::string>{"--server", kServer}),
                         [](const auto& testCase) { return testCase.param[0].substr(2); });

TEST_F(PublishTest, HelpPrintsTheWholeUsage) {
  const swarm::ScriptRun run = Run({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.output, HasSubstr("scripts/publish keygen DIR"));
  // Matching the closing words, newline included, catches a usage text that is cut short or
  // followed by other output.
  EXPECT_THAT(run.output, ::testing::EndsWith("with exit status 2.\n"));
}

}  // namespace
}  // namespace publish_test
