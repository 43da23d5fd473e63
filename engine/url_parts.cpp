/*
 * Splits a URL into scheme, host, port and path, and derives from these a key for its server and
 * the file name it ends in. Both derived forms go through ParseUrl, so they share its
 * lower-casing, default ports and refusals. Nothing is percent-decoded.
 */
#include "engine/url_parts.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

int DefaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  // 0 stands for a scheme without a known default.
  return 0;
}

}  // namespace

std::optional<UrlParts> ParseUrl(std::string_view url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = Lower(url.substr(0, schemeEnd));
  std::string_view rest = url.substr(schemeEnd + 3);
  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // Drops user information up to the last '@'.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 address is full of colons, so its port is looked for only after the ']'. The
  // host is kept without brackets.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  parts.host = Lower(host);
  parts.port = DefaultPort(parts.scheme);
  if (!port.empty()) {
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
    parts.port = value;
  }
  parts.path = std::string(tail.substr(0, tail.find_first_of("?#")));
  return parts;
}

std::string UrlServerKey(std::string_view url) {
  const std::optional<UrlParts> parts = ParseUrl(url);
  // An address that cannot be parsed serves as its own key.
  if (!parts) return std::string(url);
  const bool ipv6 = parts->host.find(':') != std::string::npos;
  return parts->scheme + "://" + (ipv6 ? "[" + parts->host + "]" : parts->host) + ":" + std::to_string(parts->port);
}

std::string UrlFileName(std::string_view url) {
  const std::optional<UrlParts> parts = ParseUrl(url);
  if (!parts) return {};
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so an empty path yields an empty
  // name, as does one ending in '/'.
  return parts->path.substr(parts->path.rfind('/') + 1);
}
