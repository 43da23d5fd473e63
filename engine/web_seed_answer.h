// A web seed's error answers as the library shows them. Its url_seed_alert
// gives the status ("503 Service Unavailable") but not the Retry-After the
// library itself honours only until the seed is taken off; the peer log's
// "STATUS" lines, logged just before the alert, give each answer's status
// and then its headers, one a line ("   retry-after: 5").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct WebSeedAnswer {
  int status = 0;
  std::optional<uint64_t> retryAfterMs;
  // One "STATUS" line of the peer log: a status line starts a new answer.
  void Take(std::string_view statusLine, int64_t nowUnixSeconds);
};

// The status at the head of a url_seed_alert's message; 0 for a failure
// that had no answer.
int StatusOfSeedError(std::string_view message);
