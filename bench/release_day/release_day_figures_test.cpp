// The release-day benchmark's figures: the physical limit of a setting and
// the goals it sets, the quantiles of a crowd with members that never
// completed, the web seeds' pieces judged against the crowd's piece maps,
// the home uplinks' use from their sampled counters, and the token bucket
// that shapes each line.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "release_day/crowd_traffic.h"
#include "release_day/release_day_setting.h"
#include "release_day/web_seed_pieces.h"
#include "support/quantile.h"
#include "support/traffic_shaping.h"

namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

struct LimitCase {
  const char* why;
  int clients;
  int64_t vendor;
  int64_t download;
  int64_t upload;
  double seconds;
};

// The expected limit is the largest of three times: payload over the vendor's rate, payload over
// the line's rate, and N payloads over the vendor's rate plus N uploads. For one client at the
// first rates these are 8 s, 4 s and 32 / (4 + 1) = 6.4 s, so the vendor's 8 s holds.
TEST(PhysicalLimit, IsTheTightestOfTheVendorTheLineAndTheCrowd) {
  const LimitCase cases[] = {
      {"the defaults: the crowd's uploads bound it", 24, 4 * kMiB, 8 * kMiB, 1 * kMiB, 24 * 32.0 / (4 + 24)},
      {"slow uploads: the vendor carries most", 24, 4 * kMiB, 8 * kMiB, 256 * kKiB, 24 * 32.0 / (4 + 6)},
      {"one client: the vendor's uplink bounds it", 1, 4 * kMiB, 8 * kMiB, 1 * kMiB, 32.0 / 4},
      {"a vendor faster than the line: the line bounds it", 1, 64 * kMiB, 8 * kMiB, 1 * kMiB, 32.0 / 8},
  };
  for (const LimitCase& c : cases) {
    // Made anew for each case, so nothing carries over from the one before.
    release_day::ReleaseDaySetting setting;
    setting.clients = c.clients;
    setting.payloadBytes = 32 * kMiB;
    setting.vendorBytesPerSecond = c.vendor;
    setting.downloadBytesPerSecond = c.download;
    setting.uploadBytesPerSecond = c.upload;
    EXPECT_NEAR(release_day::PhysicalLimitSeconds(setting), c.seconds, 1e-9) << c.why;
  }
}

// An untouched setting must give 24 * 32 / 28 = 27.43 s, so changing a default that moves the
// limit fails here.
TEST(PhysicalLimit, DefaultsMatchTheReleaseDayTheBenchmarkStandsFor) {
  EXPECT_NEAR(release_day::PhysicalLimitSeconds({}), 27.43, 0.01);
}

TEST(InstGoals, LooserForABurstAndForACrowdBeyondTheDefaultOnes) {
  const struct {
    const char* why;
    int clients;
    int arrivalMs;
    double median;
    std::optional<double> slowest;
  } cases[] = {
      {"48 arriving 500 ms apart", 48, 500, 1.1, 1.25},
      {"24 likewise", 24, 500, 1.1, 1.25},
      {"192 on scaled rates", 192, 125, 1.15, 1.3},
      {"a burst: the median only", 24, 0, 1.2, std::nullopt},
      {"a burst of 192 too", 192, 0, 1.2, std::nullopt},
  };
  for (const auto& c : cases) {
    release_day::ReleaseDaySetting setting;
    setting.clients = c.clients;
    setting.arrivalGap = std::chrono::milliseconds(c.arrivalMs);
    const release_day::InstGoals goals = release_day::GoalsFor(setting);
    // Compared exactly, which suits goals that are plain constants; a computed one could differ in
    // its last bit.
    EXPECT_EQ(goals.median, c.median) << c.why;
    EXPECT_EQ(goals.slowest, c.slowest) << c.why;
  }
}

// `completed` holds the finished members only, in no particular order, while `total` counts the
// unfinished too.
struct QuantileCase {
  const char* why;
  std::vector<double> completed;
  size_t total;
  double q;
  std::optional<double> expected;
};

// The rank is q * (total - 1), counted from 0. For p90 of ten it is 8.1, a tenth of the way from 9
// to 19, hence 10. With five members the median is rank 2: three finished times reach it, two do
// not, and the result is empty.
TEST(Quantile, InterpolatesBetweenRanksAndCountsTheUnfinishedAsLatest) {
  const QuantileCase cases[] = {
      {"odd count: the middle one", {3, 1, 2}, 3, 0.5, 2.0},
      {"even count: between the middle two", {4, 1, 3, 2}, 4, 0.5, 2.5},
      {"p90 of ten: a tenth of the way from the ninth to the tenth", {1, 2, 3, 4, 5, 6, 7, 8, 9, 19}, 10, 0.9, 10.0},
      {"the slowest of a complete crowd", {5, 9, 7}, 3, 1.0, 9.0},
      {"the slowest of a crowd with one unfinished", {5, 9}, 3, 1.0, std::nullopt},
      {"a median the unfinished do not reach", {1, 2, 3}, 5, 0.5, 3.0},
      {"a median that needs an unfinished one", {1, 2}, 5, 0.5, std::nullopt},
      {"no crowd", {}, 0, 0.5, std::nullopt},
  };
  for (const QuantileCase& c : cases) {
    const std::optional<double> quantile = bench::Quantile(c.completed, c.total, c.q);
    // Has to be an ASSERT: past it the expected value is dereferenced whenever a quantile came
    // back.
    ASSERT_EQ(quantile.has_value(), c.expected.has_value()) << c.why;
    if (quantile) {
      EXPECT_NEAR(*quantile, *c.expected, 1e-9) << c.why;
    }
  }
}

// The rate is bytes times 8, the bucket a hundredth of a second's bytes and the queue a tenth,
// both rounded down: 4194304 B/s gives 41943 and 419430. At 262144 B/s those would be 2621 and
// 26214, so the minimums of 16384 and 65536 apply.
TEST(TokenBucket, SetsTheRateInBitsWithABucketAndQueueThatGrowWithIt) {
  struct Case {
    int64_t bytesPerSecond;
    const char* rate;
    const char* bucket;
    const char* queue;
  };
  const Case cases[] = {
      {4 * kMiB, "33554432bit", "41943", "419430"},
      {256 * kKiB, "2097152bit", "16384", "65536"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> expected = {"qdisc", "replace", "dev", "veth0", "root",  "tbf",  "rate",
                                               c.rate,  "burst",   c.bucket, "limit", c.queue};
    // The whole list is compared, so the order of the arguments counts as well.
    EXPECT_EQ(bench::TokenBucketArguments("veth0", c.bytesPerSecond), expected) << c.bytesPerSecond;
  }
}

TEST(WebSeedPieces, APieceIsOneAPeerCouldHaveSentWhenAnotherClientHadItBeforeTheAnswerBegan) {
  constexpr int kPiece = 100;
  // Client .2 had piece 0 from t = 5 and piece 1 from t = 20; client .1 had piece 2 from t = 1.
  const release_day::PieceTimes times = {{"198.18.1.1", {std::nullopt, std::nullopt, 1.0}},
                                         {"198.18.1.2", {5.0, 20.0, std::nullopt}}};
  using Answer = swarm::NginxSite::Answer;
  // An answer lists its time, client, path, status, bytes sent and the first and last byte asked
  // for, with -1 for no range. Bytes 50 to 149 at t = 10 split into 50 of piece 0, which .2 had
  // since 5, and 50 of piece 1, which it got only at 20, so 50 count.
  const struct {
    const char* why;
    Answer answer;
    int64_t bytes;
    int64_t hadByAnother;
  } cases[] = {
      {"pieces 0 and 1 at t = 10: only piece 0 was elsewhere", {10, "198.18.1.1", "/a", 206, 200, 0, 199}, 200, 100},
      {"at t = 30 both were", {30, "198.18.1.1", "/a", 206, 200, 0, 199}, 200, 200},
      {"a client's own piece is no other's", {30, "198.18.1.1", "/a", 206, 100, 200, 299}, 100, 0},
      {"another client's piece 2 at t = 30", {30, "198.18.1.2", "/a", 206, 100, 200, 299}, 100, 100},
      {"what was sent, not all that was asked: half of piece 1", {30, "198.18.1.1", "/a", 206, 50, 100, 199}, 50, 50},
      {"a range across a piece's end counts each piece's part", {10, "198.18.1.1", "/a", 206, 100, 50, 149}, 100, 50},
      {"a busy answer sends no piece", {30, "198.18.1.1", "/a", 503, 197, -1, -1}, 0, 0},
      {"nor does a whole file (the .torrent)", {30, "198.18.1.1", "/t", 200, 4000, -1, -1}, 0, 0},
  };
  for (const auto& c : cases) {
    // Each answer is judged alone against the same piece times.
    const release_day::WebSeedPieces judged = release_day::JudgeWebSeedAnswers({c.answer}, kPiece, times);
    EXPECT_EQ(judged.bytes, c.bytes) << c.why;
    EXPECT_EQ(judged.hadByAnotherBytes, c.hadByAnother) << c.why;
  }
}

// The samples are unevenly spaced, so the share must come from their times: 1.5 lies halfway from
// 1.0 to 2.0 and gives 100 + 0.5 * 200 = 200.
TEST(CrowdTraffic, SentByReadsBetweenSamplesAndHoldsOutsideThem) {
  const std::vector<release_day::TrafficSample> samples = {{1.0, 0, 100}, {2.0, 0, 300}, {4.0, 0, 300}};
  const struct {
    const char* why;
    double at;
    double sent;
  } cases[] = {
      {"before the first sample: nothing", 0.5, 0},
      {"at a sample: its count", 2.0, 300},
      {"between two: on the line between them", 1.5, 200},
      {"while nothing was sent: the same", 3.0, 300},
      {"after the last: the last", 9.0, 300},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(release_day::SentBy(samples, c.at), c.sent) << c.why;
  // Without samples there is no first or last one to read, and the answer is 0.
  EXPECT_EQ(release_day::SentBy({}, 1.0), 0);
}

// Capacity is U times the member's own download time. From t = 0 for 6 s that is 600 bytes against
// 400 sent; from t = 4 for 2 s the count rises from 200 to 400, filling all 200. An unfinished
// member adds neither bytes nor capacity.
TEST(CrowdTraffic, UplinkUseCountsEachCompletedMemberFromItsStartToItsCompletion) {
  // U = 100 B/s. One member sent 100 B/s from t = 2 to 6, then nothing.
  const std::vector<release_day::TrafficSample> busy = {{0, 0, 0}, {2, 0, 0}, {6, 0, 400}, {10, 0, 400}};
  const struct {
    const char* why;
    std::vector<release_day::MemberTraffic> members;
    std::optional<double> use;
  } cases[] = {
      {"downloading while it sent: all of U", {{busy, 2, 4.0}}, 1.0},
      {"its idle start counts against it", {{busy, 0, 6.0}}, 400.0 / 600},
      {"what it sent after its completion does not count", {{busy, 4, 2.0}}, 1.0},
      {"two members: their bytes over their times", {{busy, 2, 4.0}, {busy, 6, 4.0}}, 400.0 / 800},
      {"one that never completed is left out", {{busy, 2, 4.0}, {busy, 0, std::nullopt}}, 1.0},
      {"none completed: no figure", {{busy, 0, std::nullopt}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> use = release_day::UplinkUse(c.members, 100);
    // Stops the test on a mismatch, so that an empty expectation is not dereferenced below.
    ASSERT_EQ(use.has_value(), c.use.has_value()) << c.why;
    if (use) {
      EXPECT_NEAR(*use, *c.use, 1e-9) << c.why;
    }
  }
}

}  // namespace
