/*
 * Sorts one attempt's result into ready, retry or final, and bounds the retries by the start's
 * time budget.
 */
#include "app/start_retry.h"

FetchVerdict JudgeFetch(HRESULT result, int httpStatus) {
  if (SUCCEEDED(result) && (httpStatus == 0 || (httpStatus >= 200 && httpStatus < 300))) return FetchVerdict::kReady;
  if (httpStatus != 0 && ClassifyFailedAnswer(httpStatus) == AnswerFault::kGone) return FetchVerdict::kFinal;
  // No scheme of the web, or a caller's mistake: the next try is the same.
  if (result == INET_E_UNKNOWN_PROTOCOL || result == E_INVALIDARG) return FetchVerdict::kFinal;
  return FetchVerdict::kTransient;
}

std::optional<uint64_t> NextStartAttemptDelayMs(int failures, std::optional<uint64_t> retryAfterMs,
                                                uint64_t elapsedMs, double draw) {
  const uint64_t delay = RetryDelayMs(kStartBackoff, failures, retryAfterMs, draw);
  // The wait itself counts: at 290000 ms elapsed a delay of 10000 still fits, and 10001 gives
  // nothing.
  if (elapsedMs + delay > kStartBudgetMs) return std::nullopt;
  return delay;
}
