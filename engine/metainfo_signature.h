// The .torrent decides what code the program runs: it is used only with a good
// minisign signature from one of the product's keys, made for this file and
// not yet expired.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/trusted_comment.h"

// The release's terms when minisigText (a .minisig file: prehashed "ED" or
// legacy "Ed") is a good signature of torrentBytes, its trusted comment
// included, by one of publicKeys (minisign public keys in base64, the second
// line of a .pub file, separated by ';'), and the trusted comment admits the
// release (TrustedCommentTerms: torrentFileName under "file:", an "expires:"
// later than now in Unix seconds, a well-formed "floor:" if any); nothing
// otherwise. An empty or malformed key list refuses everything.
std::optional<ReleaseTerms> VerifyMetainfoSignature(std::span<const char> torrentBytes, std::string_view minisigText,
                                                    std::string_view torrentFileName, int64_t now,
                                                    std::string_view publicKeys);
// The same with the keys compiled into the program and the current time.
std::optional<ReleaseTerms> VerifyMetainfoSignature(std::span<const char> torrentBytes, std::string_view minisigText,
                                                    std::string_view torrentFileName);
