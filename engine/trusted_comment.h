// What a release's signature vouches for besides the bytes: the trusted
// comment names the .torrent file it was made for and the time it expires,
// so an older or another architecture's release signed by the same key is
// not accepted in its place.
#pragma once

#include <cstdint>
#include <string_view>

// True when comment (tab-separated key:value fields) holds exactly one
// "file:" equal to torrentFileName and exactly one "expires:" of Unix seconds
// later than now. Other fields (minisign's "timestamp:", "hashed") are ignored.
bool TrustedCommentAdmits(std::string_view comment, std::string_view torrentFileName, int64_t now);

// The file name of a .torrent address: its last path segment, without query
// or fragment, as written ("http://host/a/VI2011_x64.exe.torrent" gives
// "VI2011_x64.exe.torrent"); empty when the address has no path.
std::string_view TorrentFileNameOfAddress(std::string_view address);
