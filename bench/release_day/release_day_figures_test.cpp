// The release-day benchmark's figures: the physical limit of a setting, the
// quantiles of a crowd with members that never completed, and the token
// bucket that shapes each line.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "release_day/release_day_setting.h"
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

TEST(PhysicalLimit, IsTheTightestOfTheVendorTheLineAndTheCrowd) {
  const LimitCase cases[] = {
      {"the defaults: the crowd's uploads bound it", 24, 4 * kMiB, 8 * kMiB, 1 * kMiB, 24 * 32.0 / (4 + 24)},
      {"slow uploads: the vendor carries most", 24, 4 * kMiB, 8 * kMiB, 256 * kKiB, 24 * 32.0 / (4 + 6)},
      {"one client: the vendor's uplink bounds it", 1, 4 * kMiB, 8 * kMiB, 1 * kMiB, 32.0 / 4},
      {"a vendor faster than the line: the line bounds it", 1, 64 * kMiB, 8 * kMiB, 1 * kMiB, 32.0 / 8},
  };
  for (const LimitCase& c : cases) {
    release_day::ReleaseDaySetting setting;
    setting.clients = c.clients;
    setting.payloadBytes = 32 * kMiB;
    setting.vendorBytesPerSecond = c.vendor;
    setting.downloadBytesPerSecond = c.download;
    setting.uploadBytesPerSecond = c.upload;
    EXPECT_NEAR(release_day::PhysicalLimitSeconds(setting), c.seconds, 1e-9) << c.why;
  }
}

TEST(PhysicalLimit, DefaultsMatchTheReleaseDayTheBenchmarkStandsFor) {
  EXPECT_NEAR(release_day::PhysicalLimitSeconds({}), 27.43, 0.01);
}

struct QuantileCase {
  const char* why;
  std::vector<double> completed;
  size_t total;
  double q;
  std::optional<double> expected;
};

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
    ASSERT_EQ(quantile.has_value(), c.expected.has_value()) << c.why;
    if (quantile) {
      EXPECT_NEAR(*quantile, *c.expected, 1e-9) << c.why;
    }
  }
}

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
    EXPECT_EQ(bench::TokenBucketArguments("veth0", c.bytesPerSecond), expected) << c.bytesPerSecond;
  }
}

}  // namespace
