// The start's retries as pure decisions: what an attempt's answers mean, and
// the wait before the next within the start's budget.
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "app/start_retry.h"

namespace {

TEST(StartRetry, WhatADownloadsEndMeans) {
  const struct {
    const char* what;
    HRESULT result;
    int status;
    FetchVerdict verdict;
  } cases[] = {
      {"fetched", S_OK, 200, FetchVerdict::kReady},
      {"fetched, no status known", S_OK, 0, FetchVerdict::kReady},
      {"not found", E_ABORT, 404, FetchVerdict::kFinal},
      {"gone", INET_E_DOWNLOAD_FAILURE, 410, FetchVerdict::kFinal},
      {"not found, as the status alone tells", INET_E_RESOURCE_NOT_FOUND, 404, FetchVerdict::kFinal},
      {"a host name that did not resolve (no answer, no status)", INET_E_RESOURCE_NOT_FOUND, 0,
       FetchVerdict::kTransient},
      {"busy", E_ABORT, 503, FetchVerdict::kTransient},
      {"too many requests", E_ABORT, 429, FetchVerdict::kTransient},
      {"request time-out", E_ABORT, 408, FetchVerdict::kTransient},
      {"a gateway's error", E_ABORT, 502, FetchVerdict::kTransient},
      {"a success status over a truncated body", INET_E_DOWNLOAD_FAILURE, 200, FetchVerdict::kTransient},
      {"no connection", INET_E_CANNOT_CONNECT, 0, FetchVerdict::kTransient},
      {"not an address of the web", INET_E_UNKNOWN_PROTOCOL, 0, FetchVerdict::kFinal},
  };
  for (const auto& c : cases) EXPECT_EQ(JudgeFetch(c.result, c.status), c.verdict) << c.what;
}

TEST(StartRetry, TheNextAttemptWithinTheBudget) {
  const struct {
    const char* what;
    int failures;
    std::optional<uint64_t> retryAfterMs;
    uint64_t elapsedMs;
    double draw;
    std::optional<uint64_t> delayMs;
  } cases[] = {
      {"the first failure: within a second", 1, std::nullopt, 100, 0.5, 500},
      {"the server's Retry-After and a share of a quarter more", 1, 5000, 100, 0.5, 5625},
      {"a Retry-After of an hour waits a minute, then spread", 1, 3600000, 100, 0.5, 67500},
      {"many failures: half a minute at most", 20, std::nullopt, 10000, 0.5, 15000},
      {"an attempt that begins just within the budget", 2, std::nullopt, kStartBudgetMs - 1000, 0.5, 1000},
      {"one that would begin past it: the start gives up", 2, std::nullopt, kStartBudgetMs - 999, 0.5, std::nullopt},
      {"a Retry-After past the budget", 1, 60000, kStartBudgetMs - 30000, 0.0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextStartAttemptDelayMs(c.failures, c.retryAfterMs, c.elapsedMs, c.draw), c.delayMs) << c.what;
  }
}

}  // namespace
