// The start's fetch of the signed .torrent tried again while the server is
// busy: what one attempt's answers mean, and how long to wait for the next.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/retry_backoff.h"
#include "platform/win32.h"

enum class FetchVerdict {
  kReady,      // fetched whole
  kTransient,  // no connection, a time-out, a reset, a truncated body, 408, 429, 5xx, ...: try again
  kFinal,      // 404 or 410, or an address no try can fetch
};

// One download's end: its result, and the server's status when it answered
// (0 when it did not).
FetchVerdict JudgeFetch(HRESULT result, int httpStatus);

// How long the start may spend trying: about five minutes from the first attempt.
inline constexpr uint64_t kStartBudgetMs = 300000;
// From a second up to half a minute between attempts; a Retry-After up to a minute.
inline constexpr RetryBackoff kStartBackoff{1000, 30000, 60000};

// The wait before the next attempt after `failures` in a row, or nothing
// when that attempt would begin past the budget (elapsedMs since the first).
std::optional<uint64_t> NextStartAttemptDelayMs(int failures, std::optional<uint64_t> retryAfterMs,
                                                uint64_t elapsedMs, double draw);
