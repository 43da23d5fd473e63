/*
 * Checks a minisign signature over the torrent's bytes and, when it holds, returns the terms read
 * from the signed comment. The signature text is first parsed into fixed-size fields. Each listed
 * key with the same key id is then tried against two Ed25519 signatures: one over the file, one
 * over the first signature plus the trusted comment. A malformed line, an unknown key or a failed
 * check all end in the same empty result.
 */
#include "engine/metainfo_signature.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <chrono>
#include <string>
#include <vector>

#include <sodium.h>

#include "build_config.h"
#include "engine/trusted_comment.h"

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr size_t kAlgorithmBytes = 2;
constexpr size_t kKeyIdBytes = 8;
constexpr char kKeySeparator = ';';

// A decoded key entry: 2 algorithm bytes, 8 key id bytes and 32 key bytes, 42 in all; the
// algorithm is checked but not kept.
struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> keyId;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// The four lines of signature text after decoding. The algorithm is kept because it decides
// whether the file itself or its hash was signed; the untrusted comment is dropped, since neither
// signature covers it.
struct Signature {
  std::string algorithm;
  std::array<unsigned char, kKeyIdBytes> keyId;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trustedComment;
  std::array<unsigned char, crypto_sign_BYTES> globalSignature;
};

// Base64 text that decodes to exactly `size` bytes.
std::optional<std::vector<unsigned char>> DecodeExact(std::string_view text, size_t size) {
  // The spare byte lets text that is one byte too long decode and then fail the length test;
  // longer text fails in the decoder for lack of room.
  std::vector<unsigned char> bytes(size + 1);
  size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != size) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

std::optional<PublicKey> ParsePublicKey(std::string_view base64) {
  const auto bytes = DecodeExact(base64, kAlgorithmBytes + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES);
  // Public keys carry "Ed" even when their signatures are prehashed, so this one tag is accepted.
  if (!bytes || std::string_view(reinterpret_cast<const char*>(bytes->data()), kAlgorithmBytes) != kLegacyAlgorithm) {
    return std::nullopt;
  }
  PublicKey key;
  std::copy_n(bytes->begin() + kAlgorithmBytes, kKeyIdBytes, key.keyId.begin());
  std::copy_n(bytes->begin() + kAlgorithmBytes + kKeyIdBytes, key.key.size(), key.key.begin());
  return key;
}

// The next line without its end (LF or CR LF); advances text past it.
std::optional<std::string_view> NextLine(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // A last line without a line end takes the rest; npos + 1 would wrap to 0 and consume nothing.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<Signature> ParseSignature(std::string_view text) {
  // These calls must stay in file order, as each one consumes text; lines after the fourth are
  // ignored.
  const auto untrusted = NextLine(text);
  const auto signatureLine = NextLine(text);
  const auto trusted = NextLine(text);
  const auto globalLine = NextLine(text);
  if (!untrusted || !signatureLine || !trusted || !globalLine) return std::nullopt;
  if (!untrusted->starts_with(kUntrustedPrefix) || !trusted->starts_with(kTrustedPrefix)) return std::nullopt;

  const auto signatureBytes = DecodeExact(*signatureLine, kAlgorithmBytes + kKeyIdBytes + crypto_sign_BYTES);
  const auto globalBytes = DecodeExact(*globalLine, crypto_sign_BYTES);
  if (!signatureBytes || !globalBytes) return std::nullopt;

  Signature sig;
  sig.algorithm.assign(signatureBytes->begin(), signatureBytes->begin() + kAlgorithmBytes);
  // Other tags stop here, so VerifySignatureOverFile can treat whatever is not "ED" as the legacy
  // form.
  if (sig.algorithm != kLegacyAlgorithm && sig.algorithm != kPrehashedAlgorithm) return std::nullopt;
  std::copy_n(signatureBytes->begin() + kAlgorithmBytes, kKeyIdBytes, sig.keyId.begin());
  std::copy_n(signatureBytes->begin() + kAlgorithmBytes + kKeyIdBytes, crypto_sign_BYTES, sig.signature.begin());
  sig.trustedComment = std::string(trusted->substr(kTrustedPrefix.size()));
  std::copy(globalBytes->begin(), globalBytes->end(), sig.globalSignature.begin());
  return sig;
}

bool VerifySignatureOverFile(const Signature& sig, const PublicKey& key, std::span<const char> file) {
  const auto* data = reinterpret_cast<const unsigned char*>(file.data());
  if (sig.algorithm == kPrehashedAlgorithm) {
    // The prehashed form signs the unkeyed 64-byte BLAKE2b digest, so the digest must keep its
    // maximum length.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
    if (crypto_generichash(digest.data(), digest.size(), data, file.size(), nullptr, 0) != 0) return false;
    return crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
  }
  return crypto_sign_verify_detached(sig.signature.data(), data, file.size(), key.key.data()) == 0;
}

// The global signature binds the trusted comment to the file's signature.
bool VerifyTrustedComment(const Signature& sig, const PublicKey& key) {
  // The signed message is the 64 signature bytes without algorithm or key id, then the comment
  // without its prefix; another layout would not verify.
  std::vector<unsigned char> message(sig.signature.begin(), sig.signature.end());
  message.insert(message.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  return crypto_sign_verify_detached(sig.globalSignature.data(), message.data(), message.size(), key.key.data()) ==
         0;
}

// The keys of a list separated by ';' (blanks around a key are allowed);
// entries that are no minisign public key are left out.
std::vector<PublicKey> ParsePublicKeys(std::string_view list) {
  std::vector<PublicKey> keys;
  while (!list.empty()) {
    const size_t end = list.find(kKeySeparator);
    std::string_view entry = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    const size_t first = entry.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    if (const std::optional<PublicKey> key = ParsePublicKey(entry)) keys.push_back(*key);
  }
  return keys;
}

}  // namespace

std::optional<ReleaseTerms> VerifyMetainfoSignature(std::span<const char> torrentBytes, std::string_view minisigText,
                                                    std::string_view torrentFileName, int64_t now,
                                                    std::string_view publicKeys) {
  // sodium_init returns 1 when already initialised, so repeated calls pass and only a negative
  // result is a failure.
  if (sodium_init() < 0) return std::nullopt;
  const std::optional<Signature> sig = ParseSignature(minisigText);
  if (!sig) return std::nullopt;
  // The signature's key id picks the key; a signature by any listed key passes.
  for (const PublicKey& key : ParsePublicKeys(publicKeys)) {
    // The key id only selects candidates and the two verifications decide; when one fails the loop
    // goes on, since listed keys may share an id.
    if (key.keyId == sig->keyId && VerifySignatureOverFile(*sig, key, torrentBytes) &&
        VerifyTrustedComment(*sig, key)) {
      // The terms can still refuse the release, and then no further key is tried.
      return TrustedCommentTerms(sig->trustedComment, torrentFileName, now);
    }
  }
  return std::nullopt;
}

std::optional<ReleaseTerms> VerifyMetainfoSignature(std::span<const char> torrentBytes, std::string_view minisigText,
                                                    std::string_view torrentFileName) {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return VerifyMetainfoSignature(torrentBytes, minisigText, torrentFileName, now, build_config::kMinisignPublicKey);
}
