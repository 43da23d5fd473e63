// The .torrent is used only with a good minisign signature: signatures made by
// the real minisign tool, then checked by the engine's verifier.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/metainfo_signature.h"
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
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

std::string WithLine(const std::string& text, size_t n, const std::string& line) {
  std::vector<std::string> lines = Lines(text);
  lines.at(n) = line;
  return Joined(lines, lines.size());
}

class MetainfoSignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = fs::temp_directory_path() / ("inst-signature-" + std::to_string(::getpid()));
    fs::create_directories(s_folder);
    s_key = swarm::MakeMinisignKey(s_folder, "good");
    s_otherKey = swarm::MakeMinisignKey(s_folder, "other");
    s_torrentFile = s_folder / "VI2011_x64.exe.torrent";
    swarm::MakePayload(s_folder / "VI2011_x64.exe", 100000, 7);
    swarm::WriteFile(s_torrentFile, swarm::MakeTorrent(s_folder / "VI2011_x64.exe", {}));
    s_torrent = swarm::ReadFile(s_torrentFile);
    swarm::MinisignSign(s_key, s_torrentFile, s_folder / "prehashed.minisig", "release 2011");
    swarm::MinisignSign(s_key, s_torrentFile, s_folder / "legacy.minisig", "release 2011", true);
    swarm::MinisignSign(s_otherKey, s_torrentFile, s_folder / "other.minisig", "release 2011");
    s_prehashed = ReadText(s_folder / "prehashed.minisig");
    s_legacy = ReadText(s_folder / "legacy.minisig");
  }
  static void TearDownTestSuite() { fs::remove_all(s_folder); }

  static inline fs::path s_folder;
  static inline swarm::MinisignKey s_key;
  static inline swarm::MinisignKey s_otherKey;
  static inline fs::path s_torrentFile;
  static inline std::vector<char> s_torrent;
  static inline std::string s_prehashed;
  static inline std::string s_legacy;
};

TEST_F(MetainfoSignature, SignatureFormsOfMinisignAreAccepted) {
  ASSERT_NE(s_prehashed, s_legacy);
  EXPECT_TRUE(VerifyMetainfoSignature(s_torrent, s_prehashed, s_key.publicKeyBase64));
  EXPECT_TRUE(VerifyMetainfoSignature(s_torrent, s_legacy, s_key.publicKeyBase64));
  std::string crlf;
  for (const char c : s_prehashed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(VerifyMetainfoSignature(s_torrent, crlf, s_key.publicKeyBase64));
}

TEST_F(MetainfoSignature, TamperedTorrentIsRefusedInEitherForm) {
  for (const size_t at : {size_t{0}, s_torrent.size() / 2, s_torrent.size() - 1}) {
    std::vector<char> tampered = s_torrent;
    tampered[at] ^= 0x01;
    EXPECT_FALSE(VerifyMetainfoSignature(tampered, s_prehashed, s_key.publicKeyBase64)) << "byte " << at;
    EXPECT_FALSE(VerifyMetainfoSignature(tampered, s_legacy, s_key.publicKeyBase64)) << "byte " << at;
  }
  std::vector<char> longer = s_torrent;
  longer.push_back('\n');
  EXPECT_FALSE(VerifyMetainfoSignature(longer, s_prehashed, s_key.publicKeyBase64));
}

TEST_F(MetainfoSignature, SignatureOfAnotherKeyIsRefused) {
  EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, ReadText(s_folder / "other.minisig"), s_key.publicKeyBase64));
  EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, s_prehashed, s_otherKey.publicKeyBase64));
}

TEST_F(MetainfoSignature, TrustedCommentTamperingIsRefused) {
  EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, WithLine(s_prehashed, 2, "trusted comment: release 2012"),
                                       s_key.publicKeyBase64));
  EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, WithLine(s_legacy, 2, "trusted comment: release 2011 "),
                                       s_key.publicKeyBase64));
}

TEST_F(MetainfoSignature, UntrustedCommentIsNotSigned) {
  EXPECT_TRUE(VerifyMetainfoSignature(s_torrent, WithLine(s_prehashed, 0, "untrusted comment: anything"),
                                      s_key.publicKeyBase64));
}

TEST_F(MetainfoSignature, MalformedSignatureFilesAreRefused) {
  const std::vector<std::string> lines = Lines(s_prehashed);
  const std::string& signatureLine = lines.at(1);
  // "ED" starts its base64 with "RU"; "RX" makes the second byte another letter.
  ASSERT_EQ(signatureLine.substr(0, 2), "RU");
  const std::string unknownAlgorithm = WithLine(s_prehashed, 1, "RX" + signatureLine.substr(2));
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one line", Joined(lines, 1)},
      {"three lines", Joined(lines, 3)},
      {"no untrusted prefix", WithLine(s_prehashed, 0, "comment: minisign")},
      {"no trusted prefix", WithLine(s_prehashed, 2, "release 2011")},
      {"signature not base64", WithLine(s_prehashed, 1, "!!!!")},
      {"signature cut short", WithLine(s_prehashed, 1, signatureLine.substr(0, 40))},
      {"global signature cut short", WithLine(s_prehashed, 3, "AAAA")},
      {"unknown algorithm", unknownAlgorithm},
      {"signatures swapped", WithLine(WithLine(s_prehashed, 1, lines.at(3)), 3, signatureLine)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, c.text, s_key.publicKeyBase64)) << c.what;
  }
}

TEST_F(MetainfoSignature, EmptyOrMalformedKeyRefusesEverything) {
  for (const std::string& key : {std::string(), std::string("AAAA"), s_key.publicKeyBase64.substr(1)}) {
    EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, s_prehashed, key)) << "key '" << key << "'";
  }
}

TEST_F(MetainfoSignature, CompiledInKeyIsTheBuildsKey) {
  const fs::path keyDir = INST_TEST_KEY_DIR;
  if (keyDir.empty()) GTEST_SKIP() << "built without a throwaway key";
  const swarm::MinisignKey buildKey = swarm::LoadMinisignKey(keyDir / "inst.pub", keyDir / "inst.key");
  const fs::path signature = s_folder / "build.minisig";
  swarm::MinisignSign(buildKey, s_torrentFile, signature, "built");
  EXPECT_TRUE(VerifyMetainfoSignature(s_torrent, ReadText(signature)));
  EXPECT_FALSE(VerifyMetainfoSignature(s_torrent, s_prehashed));
}

}  // namespace
