// The parts of an address that the program compares and names. The
// library's own parser is not exported, and servers must compare alike
// however an address spells them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without the brackets of an IPv6 literal
  int port = 0;        // as written, else the scheme's default (80, 443), else 0
  std::string path;    // from the first '/' up to any query or fragment; may be empty
};

// scheme://[userinfo@]host[:port][/path][?query][#fragment]; nothing when the
// address has no scheme or host, or a port that is not 1 to 65535.
std::optional<UrlParts> ParseUrl(std::string_view url);

// "scheme://host:port", the default port filled in: the same for every
// spelling of one server. An address that does not parse is its own key.
std::string UrlServerKey(std::string_view url);

// The last segment of the address's path, as written ("" when the path ends
// in '/' or there is none).
std::string UrlFileName(std::string_view url);
