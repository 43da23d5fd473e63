// The downloaded .torrent decides what code the program runs, so it is used
// only with a good signature from the product's key, made for this address's
// file and not yet expired.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/trusted_comment.h"

struct SignedMetainfo {
  std::vector<char> bytes;
  ReleaseTerms terms;  // what the signature sets for the release
};

// Reads the .torrent fetched from torrentAddress to torrentPath and the
// signature fetched from "<torrentAddress>.minisig" to signaturePath, and
// returns the .torrent's bytes when the signature holds for exactly those
// bytes. These bytes, not the file, go to the engine: the file could change
// between the check and its use. A bad signature gives nothing.
std::optional<SignedMetainfo> VerifySignedMetainfo(const std::wstring& torrentAddress, const std::wstring& torrentPath,
                                                   const std::wstring& signaturePath);
