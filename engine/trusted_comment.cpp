/*
 * Splits a release's comment into tab-separated fields and admits it only when the file name, the
 * expiry and the optional floor all hold. One failed check gives nullopt, never partial terms. No
 * signature is checked here; the text alone is judged.
 */
#include "engine/trusted_comment.h"

#include <charconv>
#include <vector>

namespace {

constexpr std::string_view kFileKey = "file";
constexpr std::string_view kExpiresKey = "expires";
constexpr std::string_view kFloorKey = "floor";

// The values of every field named key, in order.
std::vector<std::string_view> FieldValues(std::string_view comment, std::string_view key) {
  std::vector<std::string_view> values;
  while (true) {
    const size_t end = comment.find('\t');
    const std::string_view field = comment.substr(0, end);
    // Split at the first colon only, so a value may hold colons itself: "file:a:b" gives "a:b".
    const size_t colon = field.find(':');
    if (colon != std::string_view::npos && field.substr(0, colon) == key) values.push_back(field.substr(colon + 1));
    if (end == std::string_view::npos) return values;
    comment.remove_prefix(end + 1);
  }
}

// A whole number of plain digits, no sign, no blanks.
std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The sign is tested on the text because "-0" would parse as a plain 0.
  if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<ReleaseTerms> TrustedCommentTerms(std::string_view comment, std::string_view torrentFileName,
                                                int64_t now) {
  // A repeated field is refused: which one counts would be for a forger to choose.
  const std::vector<std::string_view> file = FieldValues(comment, kFileKey);
  const std::vector<std::string_view> expires = FieldValues(comment, kExpiresKey);
  const std::vector<std::string_view> floor = FieldValues(comment, kFloorKey);
  if (file.size() != 1 || expires.size() != 1 || floor.size() > 1) return std::nullopt;
  if (torrentFileName.empty() || file.front() != torrentFileName) return std::nullopt;
  const std::optional<int64_t> expiresAt = ParseWholeNumber(expires.front());
  // The expiry second itself is already too late: 1000 is refused when now is 1000.
  if (!expiresAt || *expiresAt <= now) return std::nullopt;
  ReleaseTerms terms;
  if (!floor.empty()) {
    const std::optional<int64_t> floorKiB = ParseWholeNumber(floor.front());
    // A bad floor refuses the whole comment instead of falling back to the build's. The upper
    // limit also makes the narrowing to int lossless.
    if (!floorKiB || *floorKiB > kMaxWebSeedFloorKiB) return std::nullopt;
    terms.floorKiB = static_cast<int>(*floorKiB);
  }
  return terms;
}
