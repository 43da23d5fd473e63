#include "engine/trusted_comment.h"

#include <charconv>
#include <optional>

namespace {

constexpr std::string_view kFileKey = "file";
constexpr std::string_view kExpiresKey = "expires";

// The value of the one field named key; nothing when it is absent or repeated.
std::optional<std::string_view> UniqueField(std::string_view comment, std::string_view key) {
  std::optional<std::string_view> found;
  while (true) {
    const size_t end = comment.find('\t');
    const std::string_view field = comment.substr(0, end);
    const size_t colon = field.find(':');
    if (colon != std::string_view::npos && field.substr(0, colon) == key) {
      if (found) return std::nullopt;
      found = field.substr(colon + 1);
    }
    if (end == std::string_view::npos) return found;
    comment.remove_prefix(end + 1);
  }
}

std::optional<int64_t> ParseUnixSeconds(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace

bool TrustedCommentAdmits(std::string_view comment, std::string_view torrentFileName, int64_t now) {
  const std::optional<std::string_view> file = UniqueField(comment, kFileKey);
  const std::optional<std::string_view> expiresText = UniqueField(comment, kExpiresKey);
  if (!file || !expiresText || torrentFileName.empty() || *file != torrentFileName) return false;
  const std::optional<int64_t> expires = ParseUnixSeconds(*expiresText);
  return expires && *expires > now;
}

std::string_view TorrentFileNameOfAddress(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  const size_t scheme = address.find("://");
  const size_t path = address.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (path == std::string_view::npos) return {};
  return address.substr(address.rfind('/') + 1);
}
