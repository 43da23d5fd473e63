/*
 * Reads both files into memory under a size limit and has the signature checked over those bytes
 * and the address's file name. A file that cannot be opened or is too large gives nothing.
 */
#include "app/signed_metainfo.h"

#include <fstream>
#include <utility>

#include "config/utf8_path.h"
#include "engine/metainfo_signature.h"
#include "engine/trusted_comment.h"
#include "engine/url_parts.h"

namespace {

// Larger files are no .torrent or signature of ours.
constexpr std::streamsize kMaxTorrentBytes = 16 * 1024 * 1024;
constexpr std::streamsize kMaxSignatureBytes = 4096;

std::optional<std::vector<char>> ReadSmallFile(const std::wstring& path, std::streamsize limit) {
  std::ifstream in(ToFsPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> bytes(static_cast<size_t>(limit) + 1);
  // One byte past the limit is asked for, to tell a full file from a longer one: with 4096, a file
  // of 4096 bytes passes, while a longer one counts 4097 and is refused. A shorter file sets
  // failbit at its end, so only bad() is tested.
  in.read(bytes.data(), limit + 1);
  const std::streamsize count = in.gcount();
  if (count > limit || in.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(count));
  return bytes;
}

}  // namespace

std::optional<SignedMetainfo> VerifySignedMetainfo(const std::wstring& torrentAddress, const std::wstring& torrentPath,
                                                   const std::wstring& signaturePath) {
  std::optional<std::vector<char>> torrent = ReadSmallFile(torrentPath, kMaxTorrentBytes);
  const std::optional<std::vector<char>> signature = ReadSmallFile(signaturePath, kMaxSignatureBytes);
  if (!torrent || !signature) return std::nullopt;
  const std::string address = ToUtf8Path(torrentAddress);
  const std::optional<ReleaseTerms> terms = VerifyMetainfoSignature(
      *torrent, std::string_view(signature->data(), signature->size()), UrlFileName(address));
  if (!terms) return std::nullopt;
  return SignedMetainfo{std::move(*torrent), *terms};
}
