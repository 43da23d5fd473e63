/*
 * Turns a failed answer into a wait before the next try. HeaderValue picks one field out of a
 * header block, ParseRetryAfter makes milliseconds of its text, and RetryDelayMs weighs that
 * against the back-off. The clock and the random draw come in as arguments, so equal inputs give
 * equal waits. Only JitterDraw keeps state, one generator per thread.
 */
#include "engine/retry_backoff.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <random>

namespace {

// Strips a CR at the end only: that is where splitting at LF leaves the one of a CR LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12x" stops before the x and is refused, as are a sign
  // below zero and a value too big for 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form servers send.
std::optional<int64_t> HttpDateSeconds(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const size_t comma = text.find(", ");
  if (comma == std::string_view::npos) return std::nullopt;
  // The weekday is dropped unchecked. The size test comes first below, so the fixed positions
  // after it are always inside the text.
  text.remove_prefix(comma + 2);
  // "06 Nov 1994 08:49:37 GMT"
  if (text.size() != 24 || text.substr(20) != " GMT" || text[2] != ' ' || text[6] != ' ' || text[11] != ' ' ||
      text[14] != ':' || text[17] != ':') {
    return std::nullopt;
  }
  const auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(3, 3));
  const std::optional<int64_t> day = Number(text.substr(0, 2));
  const std::optional<int64_t> year = Number(text.substr(7, 4));
  const std::optional<int64_t> hour = Number(text.substr(12, 2));
  const std::optional<int64_t> minute = Number(text.substr(15, 2));
  const std::optional<int64_t> second = Number(text.substr(18, 2));
  // Second 60 is a leap second; it counts as the first second of the next minute.
  if (month == kMonths.end() || !day || !year || !hour || !minute || !second || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                         std::chrono::month(static_cast<unsigned>(month - kMonths.begin() + 1)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Refuses days that the month lacks, such as 31 Apr.
  if (!date.ok()) return std::nullopt;
  const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // For the date above: 9075 days x 86400 + 31777 s = 784111777.
  return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

uint64_t RetryDelayMs(const RetryBackoff& backoff, int failures, std::optional<uint64_t> retryAfterMs, double draw) {
  const auto share = [&](uint64_t bound) {
    return static_cast<uint64_t>(static_cast<double>(bound) * std::clamp(draw, 0.0, 1.0));
  };
  if (retryAfterMs) {
    // The server knows its own load: a back-off grown past its word only
    // keeps its user waiting. The spread keeps a crowd it turned away at one
    // moment from coming back at one moment; the floor keeps a "0" from
    // becoming a loop.
    const uint64_t asks = std::min(*retryAfterMs, backoff.maxRetryAfterMs);
    // With a base of 1000, a draw of 0.5 and 5000 asked: 5000 + 625 = 5625; with 0 asked, 500. The
    // spread comes after the limit, so the wait can pass maxRetryAfterMs by up to a quarter; capMs
    // plays no part here.
    return std::max(asks + share(asks / 4), share(backoff.baseMs));
  }
  uint64_t bound = backoff.baseMs;
  // Base 1000 and cap 30000 give 8000 after 4 failures and 30000 from the 6th on. Stopping at the
  // cap also keeps a long run of failures from doubling the bound into overflow.
  for (int i = 1; i < failures && bound < backoff.capMs; ++i) bound *= 2;
  return share(std::min(bound, backoff.capMs));
}

AnswerFault ClassifyFailedAnswer(int httpStatus) {
  return httpStatus == 404 || httpStatus == 410 ? AnswerFault::kGone : AnswerFault::kTransient;
}

std::optional<uint64_t> ParseRetryAfter(std::string_view value, int64_t nowUnixSeconds) {
  value = Trim(value);
  if (const std::optional<int64_t> seconds = Number(value)) {
    // Limited before the multiplication, so that a huge number of seconds cannot overflow as
    // milliseconds.
    return static_cast<uint64_t>(std::min<int64_t>(*seconds, INT64_MAX / 1000)) * 1000;
  }
  if (const std::optional<int64_t> at = HttpDateSeconds(value)) {
    return static_cast<uint64_t>(std::max<int64_t>(*at - nowUnixSeconds, 0)) * 1000;
  }
  return std::nullopt;
}

// The first match wins, and the result is a view into headers, valid only as long as that text.
std::optional<std::string_view> HeaderValue(std::string_view headers, std::string_view name) {
  while (!headers.empty()) {
    const size_t end = headers.find('\n');
    const std::string_view line = headers.substr(0, end);
    // A last line without LF ends the loop here: npos + 1 would wrap to 0 and read the same text
    // forever.
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
    // Only the first colon splits, so a time in the value stays whole.
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualNoCase(Trim(line.substr(0, colon)), name)) {
      return Trim(line.substr(colon + 1));
    }
  }
  return std::nullopt;
}

double JitterDraw() {
  // Seeded once per thread, at its first draw; no lock is needed.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}
