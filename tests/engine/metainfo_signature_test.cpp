// The .torrent is used only with a good minisign signature: signatures made by
// the real minisign tool, then checked by the engine's verifier.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include "engine/metainfo_signature.h"
#include "engine/trusted_comment.h"
#include "swarm/metainfo_maker.h"
#include "swarm/minisign_tool.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
  const std::vector<char> bytes = swarm::ReadFile(file);
  return std::string(bytes.begin(), bytes.end());
}

// Replaces the n-th line (0-based) of a signature file's text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Without a final newline, end is npos: substr clips the oversized length to the rest of the
  // text and start jumps to the end. A text that does end in a newline yields no empty last line.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Ends each line with a newline, so passing lines.size() rebuilds the whole file and a smaller
// count cuts it short after that many lines. A count beyond the end is clipped.
std::string Joined(const std::vector<std::string>& lines, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

// Counts n from 0: in a minisign file 0 is the untrusted comment, 1 the signature, 2 the trusted
// comment and 3 the global signature. An n past the end throws from at() instead of leaving the
// text unchanged unnoticed.
std::string WithLine(const std::string& text, size_t n, const std::string& line) {
  std::vector<std::string> lines = Lines(text);
  lines.at(n) = line;
  return Joined(lines, lines.size());
}

// A minisign public key (base64 of "Ed", an 8-byte id and 32 key bytes) with
// the id taken from another key.
std::string WithKeyIdOf(const std::string& key, const std::string& idFrom) {
  constexpr size_t kKeyFileBytes = 42;
  std::vector<unsigned char> bytes(kKeyFileBytes);
  std::vector<unsigned char> idBytes(kKeyFileBytes);
  size_t length = 0;
  sodium_base642bin(bytes.data(), bytes.size(), key.data(), key.size(), nullptr, &length, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  sodium_base642bin(idBytes.data(), idBytes.size(), idFrom.data(), idFrom.size(), nullptr, &length, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  // Bytes 0 and 1 hold "Ed", bytes 2 to 9 the id and bytes 10 to 41 the key, so only the id
  // changes hands here.
  std::copy(idBytes.begin() + 2, idBytes.begin() + 10, bytes.begin() + 2);
  // The encoded length includes the terminating NUL: 42 bytes make 56 characters, so the buffer
  // has 57. The resize below cuts the NUL off, as it would otherwise become part of the key
  // string.
  std::string text(sodium_base64_ENCODED_LEN(kKeyFileBytes, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

// The keys, the .torrent and one signature of each form are made once and shared by the tests.
// Tests must leave these statics as they are and tamper with copies, or the result of a later test
// would depend on the order of the run.
class MetainfoSignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = fs::temp_directory_path() / ("inst-signature-" + std::to_string(::getpid()));
    fs::create_directories(s_folder);
    // The order matters from here on: Sign needs a key and the .torrent on disk, so both
    // signatures come last.
    s_key = swarm::MakeMinisignKey(s_folder, "good");
    s_otherKey = swarm::MakeMinisignKey(s_folder, "other");
    s_torrentFile = s_folder / "VI2011_x64.exe.torrent";
    swarm::MakePayload(s_folder / "VI2011_x64.exe", 100000, 7);
    swarm::WriteFile(s_torrentFile, swarm::MakeTorrent(s_folder / "VI2011_x64.exe", {}));
    // Read back from the file that Sign hands to the tool, so the bytes verified are exactly the
    // bytes signed.
    s_torrent = swarm::ReadFile(s_torrentFile);
    s_prehashed = Sign(s_key, swarm::ReleaseComment(kFile), "prehashed");
    s_legacy = Sign(s_key, swarm::ReleaseComment(kFile), "legacy", true);
  }
  static void TearDownTestSuite() { fs::remove_all(s_folder); }

  // The text of a new signature of the fixture's .torrent.
  static std::string Sign(const swarm::MinisignKey& key, const std::string& comment, const std::string& name,
                          bool legacy = false) {
    // The name only picks the output file. Callers keep the returned text, so a name can be
    // reused, as the table of comments does with "case".
    const fs::path signature = s_folder / (name + ".minisig");
    swarm::MinisignSign(key, s_torrentFile, signature, comment, legacy);
    return ReadText(signature);
  }
  // Fixes the file name and takes the real clock, and reduces the result to admitted or not. Tests
  // that need the signed terms or another file name call VerifyMetainfoSignature directly.
  static bool Verify(std::span<const char> torrent, const std::string& signature, const std::string& keys) {
    return VerifyMetainfoSignature(torrent, signature, kFile, Now(), keys).has_value();
  }
  // Seconds since the Unix epoch, the unit in which the expires: field is written.
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // The name of the .torrent in the address the program fetches.
  static constexpr char kFile[] = "VI2011_x64.exe.torrent";

  static inline fs::path s_folder;
  static inline swarm::MinisignKey s_key;
  static inline swarm::MinisignKey s_otherKey;
  static inline fs::path s_torrentFile;
  static inline std::vector<char> s_torrent;
  static inline std::string s_prehashed;
  static inline std::string s_legacy;
};

TEST_F(MetainfoSignature, SignatureFormsOfMinisignAreAccepted) {
  // If the tool ignored the legacy switch, both texts would be equal and the second check below
  // would prove nothing new.
  ASSERT_NE(s_prehashed, s_legacy);
  EXPECT_TRUE(Verify(s_torrent, s_prehashed, s_key.publicKeyBase64));
  EXPECT_TRUE(Verify(s_torrent, s_legacy, s_key.publicKeyBase64));
  // The same signature with Windows line ends. The global signature covers the trusted comment, so
  // this passes only if the carriage return is kept out of the comment that is checked.
  std::string crlf;
  for (const char c : s_prehashed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(Verify(s_torrent, crlf, s_key.publicKeyBase64));
}

TEST_F(MetainfoSignature, TamperedTorrentIsRefusedInEitherForm) {
  // One flipped bit in the first, middle and last byte shows that the whole file is covered, both
  // when its hash is signed and when the file itself is.
  for (const size_t at : {size_t{0}, s_torrent.size() / 2, s_torrent.size() - 1}) {
    std::vector<char> tampered = s_torrent;
    tampered[at] ^= 0x01;
    EXPECT_FALSE(Verify(tampered, s_prehashed, s_key.publicKeyBase64)) << "byte " << at;
    EXPECT_FALSE(Verify(tampered, s_legacy, s_key.publicKeyBase64)) << "byte " << at;
  }
  // The signed bytes are all still there, followed by one more: a signature must not pass for a
  // mere prefix of the file.
  std::vector<char> longer = s_torrent;
  longer.push_back('\n');
  EXPECT_FALSE(Verify(longer, s_prehashed, s_key.publicKeyBase64));
}

TEST_F(MetainfoSignature, SignatureOfAnotherKeyIsRefused) {
  // Both directions are tried: a foreign signature against the good key, then the good signature
  // against a foreign key.
  EXPECT_FALSE(Verify(s_torrent, Sign(s_otherKey, swarm::ReleaseComment(kFile), "other"), s_key.publicKeyBase64));
  EXPECT_FALSE(Verify(s_torrent, s_prehashed, s_otherKey.publicKeyBase64));
}

TEST_F(MetainfoSignature, TrustedCommentBindsTheFileNameAndAnExpiry) {
  // A key signs many releases: only one made for this address and still valid passes.
  const struct {
    const char* what;
    std::string comment;
    bool legacy;
    bool passes;
  } cases[] = {
      {"good, prehashed ED", swarm::ReleaseComment(kFile), false, true},
      {"good, legacy Ed", swarm::ReleaseComment(kFile), true, true},
      {"the other architecture's file", swarm::ReleaseComment("VI2011_x86.exe.torrent"), false, false},
      {"expired", swarm::ReleaseComment(kFile, std::chrono::seconds(-60)), false, false},
      {"expired, legacy", swarm::ReleaseComment(kFile, std::chrono::seconds(-60)), true, false},
      {"missing file:", "timestamp:1\texpires:" + std::to_string(Now() + 3600), false, false},
      // minisign's own comment names the file but sets no expiry.
      {"missing expires: (minisign's default)", "", false, false},
      {"other fields are ignored", "hashed\trelease:2011\t" + swarm::ReleaseComment(kFile), false, true},
  };
  // Each comment is signed afresh with the good key, so the signatures themselves are valid and
  // only the comment's fields can cause a refusal.
  for (const auto& c : cases) {
    EXPECT_EQ(Verify(s_torrent, Sign(s_key, c.comment, "case", c.legacy), s_key.publicKeyBase64), c.passes)
        << c.what;
  }
}

TEST_F(MetainfoSignature, SignedFloorIsTheReleasesTerm) {
  // The floor is signed with the rest of the comment: what the check returns
  // is what the vendor signed, and a forged floor breaks the signature.
  const std::string withFloor = swarm::ReleaseComment(kFile) + "\tfloor:0";
  const std::string signature = Sign(s_key, withFloor, "floor");
  const std::optional<ReleaseTerms> terms =
      VerifyMetainfoSignature(s_torrent, signature, kFile, Now(), s_key.publicKeyBase64);
  // An empty result means the release was refused. An admitted release without a floor has terms
  // whose floorKiB is empty, as the last check of this test shows.
  ASSERT_TRUE(terms);
  // An empty optional does not equal 0, so this also proves that the field was read and not merely
  // left out.
  EXPECT_EQ(terms->floorKiB, 0);
  std::string forged = signature;
  // The replacement is as long as the original and "floor:9" is itself a well-formed field, so the
  // refusal comes from the signature and not from the format.
  forged.replace(forged.find("floor:0"), 7, "floor:9");
  EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, forged, kFile, Now(), s_key.publicKeyBase64));
  const std::optional<ReleaseTerms> plain =
      VerifyMetainfoSignature(s_torrent, s_prehashed, kFile, Now(), s_key.publicKeyBase64);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->floorKiB) << "no floor: the build's stays";
}

TEST_F(MetainfoSignature, TrustedCommentFields) {
  // A fixed clock makes the boundary exact: an expiry of 1700000001 is one second ahead and
  // passes, while 1700000000 equals the current time and is refused.
  const int64_t now = 1'700'000'000;
  const std::string file = kFile;
  const std::string admitted = "file:" + file + "\texpires:1700000001";
  // An optional holding default terms means admitted without a floor, whereas the empty optional
  // below means refused. The two must not be confused when adding a case.
  const std::optional<ReleaseTerms> noFloor = ReleaseTerms{};
  const std::optional<ReleaseTerms> refused;
  // Some numbers probe overflow. 4294968320 is 2^32 + 1024, so a parser that cut it to 32 bits
  // would see an acceptable floor of 1024, and the twenty nines of the large expiry do not fit in
  // 64 bits. Repeated fields are refused even when they agree, so no reader has to decide which
  // one counts.
  const struct {
    const char* what;
    std::string comment;
    std::optional<ReleaseTerms> terms;
  } cases[] = {
      {"file and expiry", admitted, noFloor},
      {"fields in any order", "expires:1700000001\ttimestamp:5\tfile:" + file + "\thashed", noFloor},
      {"expires now", "file:" + file + "\texpires:1700000000", refused},
      {"expires not a number", "file:" + file + "\texpires:soon", refused},
      {"expires with trailing text", "file:" + file + "\texpires:1700000001x", refused},
      {"expires negative", "file:" + file + "\texpires:-1", refused},
      {"expires empty", "file:" + file + "\texpires:", refused},
      {"expires too large", "file:" + file + "\texpires:99999999999999999999", refused},
      {"file in another case", "file:vi2011_x64.exe.torrent\texpires:1700000001", refused},
      {"file with a folder", "file:torrents/" + file + "\texpires:1700000001", refused},
      {"file named twice", "file:" + file + "\tfile:VI2011_x86.exe.torrent\texpires:1700000001", refused},
      {"expires twice", "file:" + file + "\texpires:1700000001\texpires:1", refused},
      {"blank-separated, not tabs", "file:" + file + " expires:1700000001", refused},
      {"empty", "", refused},
      {"a floor", admitted + "\tfloor:4096", ReleaseTerms{4096}},
      {"floor 0: the web seeds unthrottled", "floor:0\t" + admitted, ReleaseTerms{0}},
      {"the largest floor", admitted + "\tfloor:2000000", ReleaseTerms{2000000}},
      {"a floor above the largest", admitted + "\tfloor:2000001", refused},
      {"a floor far above int", admitted + "\tfloor:4294968320", refused},
      {"floor twice, even alike", admitted + "\tfloor:512\tfloor:512", refused},
      {"floor empty", admitted + "\tfloor:", refused},
      {"floor negative", admitted + "\tfloor:-1", refused},
      {"floor with a unit", admitted + "\tfloor:512KiB", refused},
      {"floor with a blank", admitted + "\tfloor: 512", refused},
      {"floor in hex", admitted + "\tfloor:0x400", refused},
      {"a floor does not stand for an expiry", "file:" + file + "\tfloor:512", refused},
  };
  for (const auto& c : cases) EXPECT_EQ(TrustedCommentTerms(c.comment, file, now), c.terms) << c.what;
  // An empty file: field equals an empty expected name, so a plain comparison would admit it.
  EXPECT_FALSE(TrustedCommentTerms("file:\texpires:1700000001", "", now)) << "no file name to match";
}

TEST_F(MetainfoSignature, AnyListedKeyPassesAndTheKeyIdChoosesIt) {
  // Signed by the second key, so it passes only when the search goes beyond the first entry of a
  // list.
  const std::string other = Sign(s_otherKey, swarm::ReleaseComment(kFile), "rotated");
  const swarm::MinisignKey third = swarm::MakeMinisignKey(s_folder, "third");
  const std::string both = s_key.publicKeyBase64 + ";" + s_otherKey.publicKeyBase64;
  EXPECT_TRUE(Verify(s_torrent, s_prehashed, both));
  EXPECT_TRUE(Verify(s_torrent, other, both));
  // Blanks around an entry and the empty entry between two semicolons are skipped and do not end
  // the list.
  EXPECT_TRUE(Verify(s_torrent, other, " " + s_key.publicKeyBase64 + " ;; " + s_otherKey.publicKeyBase64 + " "));
  EXPECT_FALSE(Verify(s_torrent, other, s_key.publicKeyBase64 + ";" + third.publicKeyBase64)) << "unknown key id";
  EXPECT_FALSE(Verify(s_torrent, other, s_key.publicKeyBase64 + ";garbage")) << "unknown key id";
  EXPECT_TRUE(Verify(s_torrent, s_prehashed, "garbage;" + s_key.publicKeyBase64)) << "a bad entry spoils no other";

  // The good key's id on another key's bytes: the id only chooses, the key must still verify.
  EXPECT_FALSE(Verify(s_torrent, s_prehashed, WithKeyIdOf(s_otherKey.publicKeyBase64, s_key.publicKeyBase64)));
}

TEST_F(MetainfoSignature, TrustedCommentTamperingIsRefused) {
  // A later expiry or another file name written in by hand breaks the global signature.
  const std::string longer = "trusted comment: " + swarm::ReleaseComment(kFile, std::chrono::hours(24 * 3650));
  EXPECT_FALSE(Verify(s_torrent, WithLine(s_prehashed, 2, longer), s_key.publicKeyBase64));
  // A single added blank must be enough to fail, so the verifier may not trim the comment before
  // checking it.
  EXPECT_FALSE(Verify(s_torrent, WithLine(s_legacy, 2, Lines(s_legacy).at(2) + " "), s_key.publicKeyBase64));
}

TEST_F(MetainfoSignature, UntrustedCommentIsNotSigned) {
  // The first line needs its prefix, but the text after it is covered by neither signature, so
  // nothing may be decided from it.
  EXPECT_TRUE(Verify(s_torrent, WithLine(s_prehashed, 0, "untrusted comment: anything"), s_key.publicKeyBase64));
}

TEST_F(MetainfoSignature, MalformedSignatureFilesAreRefused) {
  const std::vector<std::string> lines = Lines(s_prehashed);
  const std::string& signatureLine = lines.at(1);
  // "ED" starts its base64 with "RU"; "RX" makes the second byte another letter.
  ASSERT_EQ(signatureLine.substr(0, 2), "RU");
  // In base64 "RU" gives "E" and the upper half of "D", 0x44. With "RX" that half becomes 7, so
  // the second byte reads 0x74 and the pair is "Et", neither "ED" nor the legacy "Ed". The length
  // stays right, so only the algorithm is at fault.
  const std::string unknownAlgorithm = WithLine(s_prehashed, 1, "RX" + signatureLine.substr(2));
  // Each text breaks one thing in a good file. Dropping 17 characters removes exactly "trusted
  // comment: ", 40 base64 characters hold 30 of the signature's 74 bytes, and "AAAA" holds 3 of
  // the global signature's 64. Swapping those two lines leaves valid base64 of the wrong length in
  // both places.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one line", Joined(lines, 1)},
      {"three lines", Joined(lines, 3)},
      {"no untrusted prefix", WithLine(s_prehashed, 0, "comment: minisign")},
      {"no trusted prefix", WithLine(s_prehashed, 2, Lines(s_prehashed).at(2).substr(17))},
      {"signature not base64", WithLine(s_prehashed, 1, "!!!!")},
      {"signature cut short", WithLine(s_prehashed, 1, signatureLine.substr(0, 40))},
      {"global signature cut short", WithLine(s_prehashed, 3, "AAAA")},
      {"unknown algorithm", unknownAlgorithm},
      {"signatures swapped", WithLine(WithLine(s_prehashed, 1, lines.at(3)), 3, signatureLine)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Verify(s_torrent, c.text, s_key.publicKeyBase64)) << c.what;
  }
}

TEST_F(MetainfoSignature, EmptyOrMalformedKeyRefusesEverything) {
  // A list without a usable key must refuse and not skip the check. The last entry lacks its first
  // character, which leaves 55 of 56 and so is no complete base64 text.
  for (const std::string& key : {std::string(), std::string(";"), std::string("AAAA"), s_key.publicKeyBase64.substr(1)}) {
    EXPECT_FALSE(Verify(s_torrent, s_prehashed, key)) << "key '" << key << "'";
  }
}

TEST_F(MetainfoSignature, CompiledInKeyIsTheBuildsKey) {
  const fs::path keyDir = INST_TEST_KEY_DIR;
  // The build sets this folder; without it there is no private key to sign with, so the test is
  // skipped and does not fail.
  if (keyDir.empty()) GTEST_SKIP() << "built without a throwaway key";
  const swarm::MinisignKey buildKey = swarm::LoadMinisignKey(keyDir / "inst.pub", keyDir / "inst.key");
  const std::string built = Sign(buildKey, swarm::ReleaseComment(kFile), "build");
  // No keys are passed here, so the key built into the program decides. The suite's own good key,
  // refused at the end, is not that key.
  EXPECT_TRUE(VerifyMetainfoSignature(s_torrent, built, kFile));
  EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, built, "VI2011_x86.exe.torrent"));
  EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, s_prehashed, kFile));
}

}  // namespace
