#include "support/traffic_shaping.h"

#include <algorithm>

#include "support/private_network.h"

namespace bench {

namespace {

constexpr int64_t kMinBucketBytes = 16 * 1024;
constexpr int64_t kBucketsPerSecond = 100;  // 10 ms
constexpr int64_t kMinQueueBytes = 64 * 1024;
constexpr int64_t kQueuesPerSecond = 10;  // 100 ms

std::vector<std::string> Arguments(const std::string& interface, int64_t bytesPerSecond) {
  if (bytesPerSecond > 0) return TokenBucketArguments(interface, bytesPerSecond);
  return {"qdisc", "del", "dev", interface, "root"};
}

}  // namespace

std::vector<std::string> TokenBucketArguments(const std::string& interface, int64_t bytesPerSecond) {
  const int64_t bucket = std::max(kMinBucketBytes, bytesPerSecond / kBucketsPerSecond);
  const int64_t queue = std::max(kMinQueueBytes, bytesPerSecond / kQueuesPerSecond);
  // tc reads "bit" as bits per second and a bare number as bytes.
  return {"qdisc", "replace", "dev",   interface, "root", "tbf", "rate", std::to_string(8 * bytesPerSecond) + "bit",
          "burst", std::to_string(bucket), "limit", std::to_string(queue)};
}

void LimitEgress(const std::string& interface, int64_t bytesPerSecond) { RunTc(Arguments(interface, bytesPerSecond)); }

void LimitEgressIn(pid_t inside, const std::string& interface, int64_t bytesPerSecond) {
  RunTcIn(inside, Arguments(interface, bytesPerSecond));
}

}  // namespace bench
