// The pure pieces of trying again: the back-off, the answers that end a try
// for good, a server's Retry-After, the headers it comes in, and a web
// seed's answers as the library logs them.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/retry_backoff.h"
#include "engine/web_seed_answer.h"

namespace {

// Pins down how long to wait after a failed try and which answers make waiting pointless. Text
// from a server passes through the header, Retry-After and status parsers, and the resulting
// milliseconds or status are what the delay and the classification take as input. The functions
// get the clock and the random draw as arguments, so each table row has one exact result. The
// values here are the base, the cap of the doubling and the cap of a Retry-After, in milliseconds.
constexpr RetryBackoff kBackoff{1000, 60000, 120000};

TEST(RetryBackoff, FullJitterUnderADoublingCapOrTheServersRetryAfter) {
  // Without a Retry-After the delay is draw * min(base * 2^(failures - 1), cap): the third failure
  // gives 0.25 * 4000 = 1000. With one it is the held value plus draw * a quarter of it: 5000 +
  // 0.9 * 1250 = 6125, and 3600000 is held to 120000, plus 0.5 * 30000 = 135000. A Retry-After of
  // 0 uses the base whatever the failure count, so 0.5 * 1000 = 500.
  const struct {
    const char* what;
    int failures;
    std::optional<uint64_t> retryAfterMs;
    double draw;
    uint64_t delayMs;
  } cases[] = {
      {"the first failure: a share of the base", 1, std::nullopt, 0.5, 500},
      {"a draw of 0 tries again at once", 1, std::nullopt, 0.0, 0},
      {"the third: a share of four times the base", 3, std::nullopt, 0.25, 1000},
      {"the bound stops at the cap", 30, std::nullopt, 0.5, 30000},
      {"thousands of failures do not overflow", 5000, std::nullopt, 0.75, 45000},
      {"Retry-After and a share of a quarter of it more", 1, 5000, 0.9, 6125},
      {"a draw of 0 comes back at the Retry-After", 1, 5000, 0.0, 5000},
      {"after many failures Retry-After still sets the wait", 7, 5000, 0.5, 5625},
      {"a Retry-After of 0 waits a first back-off", 7, 0, 0.5, 500},
      {"Retry-After is held to its cap, then spread", 1, 3600000, 0.5, 135000},
      {"a draw out of range is taken as its bound", 2, std::nullopt, 7.0, 2000},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryDelayMs(kBackoff, c.failures, c.retryAfterMs, c.draw), c.delayMs) << c.what;
}

TEST(RetryBackoff, OnlyNotFoundAndGoneEndATry) {
  for (const int status : {404, 410}) EXPECT_EQ(ClassifyFailedAnswer(status), AnswerFault::kGone) << status;
  // Status 0 is what StatusOfSeedError gives for a message without a status, so a refused
  // connection is tried again.
  for (const int status : {0, 200, 302, 400, 403, 408, 429, 500, 502, 503, 504}) {
    EXPECT_EQ(ClassifyFailedAnswer(status), AnswerFault::kTransient) << status;
  }
}

TEST(RetryAfter, SecondsOrAnHttpDate) {
  // Wed, 21 Oct 2015 07:28:00 GMT
  constexpr int64_t kDate = 1445412480;
  // The clock is in seconds and the result in milliseconds. A date already past gives 0, while
  // text that is not wholly valid gives no value, so the caller can tell "now" from "not said".
  // The twenty-digit number does not fit 64 bits and is refused, not wrapped.
  const struct {
    const char* value;
    int64_t now;
    std::optional<uint64_t> ms;
  } cases[] = {
      {"5", 0, 5000},
      {" 120 \r", 0, 120000},
      {"0", 0, 0},
      {"Wed, 21 Oct 2015 07:28:00 GMT", kDate - 30, 30000},
      {"Wed, 21 Oct 2015 07:28:00 GMT", kDate + 30, 0},
      {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199 - 1, 1000},
      {"-1", 0, std::nullopt},
      {"5s", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 CET", kDate, std::nullopt},
      {"Wed, 31 Feb 2015 07:28:00 GMT", kDate, std::nullopt},
      {"Wed, 21 Foo 2015 07:28:00 GMT", kDate, std::nullopt},
      {"99999999999999999999", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRetryAfter(c.value, c.now), c.ms) << "'" << c.value << "'";
}

TEST(RetryAfter, HeaderOfAnAnswerWithoutCase) {
  const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nServer: nginx\r\nRETRY-after:  7 \r\n\r\n";
  EXPECT_EQ(HeaderValue(answer, "retry-after"), "7");
  EXPECT_EQ(HeaderValue(answer, "Server"), "nginx");
  EXPECT_EQ(HeaderValue(answer, "Content-Length"), std::nullopt);
  // The whole header name must match, not just its end.
  EXPECT_EQ(HeaderValue("X-Retry-After: 3\r\n", "Retry-After"), std::nullopt);
}

TEST(WebSeedAnswer, TheRetryAfterOfTheLastAnswerTheLibraryLogged) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int status;
    std::optional<uint64_t> retryAfterMs;
  } cases[] = {
      {"a 503 with its Retry-After", {"503 Service Unavailable", "   server: nginx", "   retry-after: 5"}, 503, 5000},
      {"a 503 without", {"503 Service Unavailable", "   content-length: 0"}, 503, std::nullopt},
      {"an answer before does not lend its Retry-After",
       {"503 Service Unavailable", "   retry-after: 9", "206 Partial Content", "   content-length: 7"}, 206,
       std::nullopt},
      {"a 429 with a date", {"429 Too Many Requests", "   retry-after: Thu, 01 Jan 1970 00:00:12 GMT"}, 429, 2000},
  };
  for (const auto& c : cases) {
    WebSeedAnswer answer;
    // The clock stands at 10 seconds, so the date twelve seconds into 1970 leaves 2000 ms. Lines
    // go in one at a time, and a new status line drops the Retry-After kept from the answer before
    // it.
    for (const std::string& line : c.lines) answer.Take(line, 10);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_EQ(answer.retryAfterMs, c.retryAfterMs) << c.what;
  }
}

TEST(WebSeedAnswer, StatusOfTheLibrarysErrorMessage) {
  EXPECT_EQ(StatusOfSeedError("503 Service Unavailable"), 503);
  EXPECT_EQ(StatusOfSeedError("404 Not Found"), 404);
  EXPECT_EQ(StatusOfSeedError("410"), 410);
  EXPECT_EQ(StatusOfSeedError(""), 0);
  EXPECT_EQ(StatusOfSeedError("Connection refused"), 0);
  // A status is exactly three digits followed by a space or the end, so the 503 at the start of
  // 5030 does not count.
  EXPECT_EQ(StatusOfSeedError("5030 x"), 0);
  EXPECT_EQ(StatusOfSeedError("50x"), 0);
}

}  // namespace
