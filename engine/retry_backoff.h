// What is transient is tried again: after a capped exponential back-off with
// full jitter (a crowd that failed together does not come back together), or
// when the server said to come back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct RetryBackoff {
  uint64_t baseMs;           // the first back-off's bound
  uint64_t capMs;            // no back-off is longer
  uint64_t maxRetryAfterMs;  // a server's Retry-After is honoured up to this
};

// The wait before the next try after `failures` failures in a row (1 after
// the first): a uniform share `draw` (0 to 1) of min(cap, base x 2^(failures-1)).
// A server's Retry-After replaces the back-off: that wait and a share `draw`
// of a quarter of it more, never less than the first back-off's share.
uint64_t RetryDelayMs(const RetryBackoff& backoff, int failures, std::optional<uint64_t> retryAfterMs, double draw);

// How a failed answer ends: 404 and 410 say the resource is gone; any other
// status, or none (no connection, a time-out, a reset, a truncated body), may
// change on the next try.
enum class AnswerFault { kTransient, kGone };
AnswerFault ClassifyFailedAnswer(int httpStatus);

// A Retry-After value, delay-seconds or an HTTP date, as the wait from
// nowUnixSeconds; nothing when it is neither. A date in the past waits 0.
std::optional<uint64_t> ParseRetryAfter(std::string_view value, int64_t nowUnixSeconds);

// The value of a header in a block of "Name: value" lines (the status line
// and CR LF endings allowed), the name compared without case.
std::optional<std::string_view> HeaderValue(std::string_view headers, std::string_view name);

// A uniform draw in [0, 1) for the jitter.
double JitterDraw();
