/*
 * Reads a web seed's error status and wait from text, a line at a time: a status line replaces the
 * whole answer, so no wait carries over to the next one.
 */
#include "engine/web_seed_answer.h"

#include <charconv>

#include "engine/retry_backoff.h"

void WebSeedAnswer::Take(std::string_view statusLine, int64_t nowUnixSeconds) {
  if (!statusLine.starts_with(' ')) {
    *this = {StatusOfSeedError(statusLine), std::nullopt};
    return;
  }
  if (const std::optional<std::string_view> value = HeaderValue(statusLine, "retry-after")) {
    retryAfterMs = ParseRetryAfter(*value, nowUnixSeconds);
  }
}

int StatusOfSeedError(std::string_view message) {
  int status = 0;
  const auto [end, error] = std::from_chars(message.data(), message.data() + message.size(), status);
  if (error != std::errc() || status < 100 || status > 999) return 0;
  // "503 Service Unavailable" gives 503, "503x" gives 0.
  if (end != message.data() + message.size() && *end != ' ') return 0;
  return status;
}
