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

// Reads the .torrent already fetched from torrentAddress to torrentPath,
// fetches "<torrentAddress>.minisig" and returns the .torrent's bytes when the
// signature holds for exactly those bytes. These bytes, not the file, go to the
// engine: the file could change between the check and its use. A missing or
// bad signature is a failed fetch (nothing).
std::optional<SignedMetainfo> ReadSignedMetainfo(const std::wstring& torrentAddress, const std::wstring& torrentPath);
