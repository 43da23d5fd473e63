// What a release's signature vouches for besides the bytes: the trusted
// comment names the .torrent file it was made for and the time it expires,
// so an older or another architecture's release signed by the same key is
// not accepted in its place; it may also set the release's web-seed floor.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The largest web-seed floor, in KiB/s, a build or a release may set.
inline constexpr int kMaxWebSeedFloorKiB = 2000000;

// What an admitted trusted comment sets for its release.
struct ReleaseTerms {
  // "floor:<KiB/s>": the web-seed floor of this release in place of the
  // build's (0: the web seeds at full speed); nothing when the field is absent.
  std::optional<int> floorKiB;
  bool operator==(const ReleaseTerms&) const = default;
};

// The terms when comment (tab-separated key:value fields) holds exactly one
// "file:" equal to torrentFileName, exactly one "expires:" of Unix seconds
// later than now, and at most one "floor:" of whole KiB/s from 0 to
// kMaxWebSeedFloorKiB; nothing otherwise. Other fields (minisign's
// "timestamp:", "hashed") are ignored.
std::optional<ReleaseTerms> TrustedCommentTerms(std::string_view comment, std::string_view torrentFileName,
                                                int64_t now);
