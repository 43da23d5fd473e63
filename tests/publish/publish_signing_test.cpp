// Signing: a password-protected key signs unattended from --password-file,
// the password read once for every signature of a run; the web-seed floor a
// release is signed with survives re-signing; a publish keeps the newest
// releases and serves them all.
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "publish_sandbox.h"
#include "served_tree.h"

namespace publish_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr int64_t kSecondsPerDay = 86400;


// The tab-separated fields of a signature's trusted comment.
std::vector<std::string> TrustedFields(const fs::path& signature) {
  // The leading newline matters: a signature file also has an "untrusted comment: " line, which
  // contains the rest of this label. Only a line that starts with "trusted" matches.
  constexpr std::string_view kLabel = "\ntrusted comment: ";
  const std::string text = ReadText(signature);
  const size_t at = text.find(kLabel);
  // No such line, or no signature file at all, gives no fields.
  if (at == std::string::npos) return {};
  const size_t begin = at + kLabel.size();
  // If the comment is the last line and has no newline, the length comes out huge and substr stops
  // at the end of the text.
  std::istringstream line(text.substr(begin, text.find('\n', begin) - begin));
  std::vector<std::string> fields;
  for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
  return fields;
}

// Returns every match, so a caller can tell a missing field (empty) from a repeated one (two
// values). The colon is part of the comparison, so a longer key with the same beginning does not
// match: "floor:512" gives "512" for floor.
std::vector<std::string> FieldsNamed(const std::vector<std::string>& fields, const std::string& key) {
  std::vector<std::string> values;
  for (const std::string& field : fields) {
    if (field.starts_with(key + ":")) values.push_back(field.substr(key.size() + 1));
  }
  return values;
}

// Seconds since the Unix epoch, the unit in which the expires field is compared.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class Signing : public PublishTest {
 protected:
  // The signature lies beside its torrent, under the same name with .minisig added. The path goes
  // through the current link, so after a publish it means the new tree's file.
  fs::path Signature(const std::string& arch) const {
    return m_out / "current" / (swarm::PublishedTorrentPath(arch) + ".minisig");
  }
  std::vector<std::string> Releases() const {
    std::vector<std::string> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_out / "current" / "releases")) {
      folders.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order; sorting lets the result be compared with a
    // sorted list of hashes.
    std::sort(folders.begin(), folders.end());
    return folders;
  }
  // Gives the hash of the newest release of arch only. If nothing is served for it, the result is
  // the text of a default hash and not an error.
  std::string ServedHash(const std::string& arch) const {
    std::ostringstream hex;
    hex << ServedInfoHash(m_out, arch).value_or(lt::sha1_hash());
    return hex.str();
  }
};

TEST_F(Signing, APasswordFileSignsBothArchitecturesAndResignsThemInOneRun) {
  // Each signature with the protected key costs a key derivation: the
  // releases go out with the plain key, and one run re-signs both with the
  // protected one (a rotation).
  ASSERT_NO_FATAL_FAILURE(
      PublishOrFail(PublishArguments(PlainKey(), "x64", Installer("x64.exe", {kMachineX64}, 2 * kMiB, 1))));
  ASSERT_NO_FATAL_FAILURE(
      PublishOrFail(PublishArguments(PlainKey(), "x86", Installer("x86.exe", {kMachineX86}, 2 * kMiB, 2))));
  // Both texts are read now, because the re-signing run replaces what these paths lead to.
  const std::string x64Before = ReadText(Signature("x64"));
  const std::string x86Before = ReadText(Signature("x86"));

  // Unattended: standard input is /dev/null, and no terminal.
  const swarm::ScriptRun resign = Run({"--resign", "--rotate", "--key", ProtectedKey().secretKeyFile.string(),
                                       "--password-file", PasswordFile().string(), "--expires-days", "30", m_out.string()});
  ASSERT_EQ(resign.status, 0) << resign.output;
  // Only the protected key's public half is passed, so a signature still made with the plain key
  // would show up as a fault.
  EXPECT_THAT(TreeFaults({ProtectedKey().publicKeyFile}), IsEmpty());
  for (const auto& [arch, before] : {std::pair{"x64", x64Before}, std::pair{"x86", x86Before}}) {
    EXPECT_NE(ReadText(Signature(arch)), before) << arch << " was not signed again";
    const std::vector<std::string> expires = FieldsNamed(TrustedFields(Signature(arch)), "expires");
    ASSERT_EQ(expires.size(), 1u) << arch;
    // Thirty days are 30 * 86400 = 2592000 seconds. The margin of 600 covers the time that passes
    // between the signing and this check.
    EXPECT_NEAR(static_cast<double>(std::stoll(expires[0])), static_cast<double>(Now() + 30 * kSecondsPerDay), 600.0);
  }
}

// The key needs a password and the run names no password file. It has to fail before anything is
// served, so not even the current link may exist.
TEST_F(Signing, AProtectedKeyWithoutItsPasswordSignsNothing) {
  const swarm::ScriptRun run = Run(PublishArguments(ProtectedKey(), "x64", Installer("x64.exe", {}, kMiB)));
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(PublishLines(run.output), ::testing::ElementsAre(HasSubstr("no password")));
  EXPECT_FALSE(fs::exists(m_out / "current"));
}

// Takes one tree through the floor's states: 512 for x64 and none for x86, the same after a plain
// re-signing, 0 for both, none for both, and 0 again. Each step starts from what the one before it
// signed, so their order matters.
TEST_F(Signing, ResigningKeepsEachReleasesFloorUnlessGivenANewOne) {
  ASSERT_NO_FATAL_FAILURE(
      PublishOrFail(PublishArguments(PlainKey(), "x64", Installer("x64.exe", {kMachineX64}, kMiB, 1), {"--floor", "512"})));
  ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x86", Installer("x86.exe", {kMachineX86}, kMiB, 2))));
  EXPECT_THAT(FieldsNamed(TrustedFields(Signature("x64")), "floor"), ::testing::ElementsAre("512"));
  EXPECT_THAT(FieldsNamed(TrustedFields(Signature("x86")), "floor"), IsEmpty());

  // The key is the one that signed the tree, so unlike the rotation above this run needs no
  // --rotate.
  ASSERT_EQ(Run({"--resign", "--key", PlainKey().secretKeyFile.string(), m_out.string()}).status, 0);
  EXPECT_THAT(FieldsNamed(TrustedFields(Signature("x64")), "floor"), ::testing::ElementsAre("512"));
  EXPECT_THAT(FieldsNamed(TrustedFields(Signature("x86")), "floor"), IsEmpty());

  // A floor of 0 is a value of its own and not the absence of one: x86, which had no such field,
  // now carries floor:0.
  ASSERT_EQ(Run({"--resign", "--floor", "0", "--key", PlainKey().secretKeyFile.string(), m_out.string()}).status, 0);
  EXPECT_THAT(FieldsNamed(TrustedFields(Signature("x64")), "floor"), ::testing::ElementsAre("0"));
  EXPECT_THAT(FieldsNamed(TrustedFields(Signature("x86")), "floor"), ::testing::ElementsAre("0"));
  // Without a floor the build's own holds again.
  ASSERT_EQ(Run({"--resign", "--no-floor", "--key", PlainKey().secretKeyFile.string(), m_out.string()}).status, 0);
  EXPECT_THAT(FieldsNamed(TrustedFields(Signature("x64")), "floor"), IsEmpty());
  EXPECT_THAT(FieldsNamed(TrustedFields(Signature("x86")), "floor"), IsEmpty());
  // The run before removed the field, so it is set once more for the check of the field order
  // below.
  ASSERT_EQ(Run({"--resign", "--floor", "0", "--key", PlainKey().secretKeyFile.string(), m_out.string()}).status, 0);
  // The floor follows the fields the program already reads.
  EXPECT_THAT(TrustedFields(Signature("x64")),
              ::testing::ElementsAre(HasSubstr("timestamp:"), "file:VI2011_x64.exe.torrent", HasSubstr("expires:"),
                                     "floor:0"));
  EXPECT_THAT(TreeFaults(), IsEmpty());
}

TEST_F(Signing, APublishKeepsTheWeeksReleasesAndServesThemAll) {
  // The x86 release goes out first and must survive three later x64 publishes, so it is part of
  // the expected list too.
  ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x86", Installer("x86.exe", {kMachineX86}, kMiB, 9))));
  const std::string x86 = ServedHash("x86");
  std::vector<std::string> x64;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const fs::path installer = Installer("x64-" + std::to_string(seed) + ".exe", {}, kMiB, seed);
    ASSERT_NO_FATAL_FAILURE(PublishOrFail(PublishArguments(PlainKey(), "x64", installer)));
    // Only the newest hash can be read from the tree, so each one is noted before the next publish
    // replaces it.
    x64.push_back(ServedHash("x64"));
  }
  // Releases of the last week stay by default: their clients may still be downloading.
  std::vector<std::string> kept = {x64[0], x64[1], x64[2], x86};
  // The hashes do not sort in the order of publishing, and Releases() returns them sorted.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Releases(), kept);
  EXPECT_THAT(TreeFaults(), IsEmpty());
}

}  // namespace
}  // namespace publish_test
