#include "support/traffic_shaping.h"

#include <algorithm>

#include "support/private_network.h"

namespace bench {

namespace {

constexpr int64_t kMinBucketBytes = 16 * 1024;
constexpr int64_t kBucketsPerSecond = 100;  // 10 ms
constexpr int64_t kMinQueueBytes = 64 * 1024;
constexpr int64_t kQueuesPerSecond = 10;  // 100 ms

}  // namespace

std::vector<std::string> TokenBucketArguments(const std::string& interface, int64_t bytesPerSecond) {
  const int64_t bucket = std::max(kMinBucketBytes, bytesPerSecond / kBucketsPerSecond);
  const int64_t queue = std::max(kMinQueueBytes, bytesPerSecond / kQueuesPerSecond);
  // tc reads "bit" as bits per second and a bare number as bytes.
  return {"qdisc", "replace", "dev",   interface, "root", "tbf", "rate", std::to_string(8 * bytesPerSecond) + "bit",
          "burst", std::to_string(bucket), "limit", std::to_string(queue)};
}

void LimitEgress(const std::string& interface, int64_t bytesPerSecond) {
  RunTc(TokenBucketArguments(interface, bytesPerSecond));
}

void LimitIngress(const std::string& interface, const std::string& ifb, int64_t bytesPerSecond) {
  RunIp({"link", "add", ifb, "type", "ifb"});
  RunIp({"link", "set", ifb, "up"});
  RunTc(TokenBucketArguments(ifb, bytesPerSecond));
  RunTc({"qdisc", "add", "dev", interface, "handle", "ffff:", "ingress"});
  // Every frame that arrives, of any protocol (ARP too, as on a real line).
  RunTc({"filter", "add", "dev", interface, "parent", "ffff:", "protocol", "all", "u32", "match", "u32", "0", "0",
         "action", "mirred", "egress", "redirect", "dev", ifb});
}

void LiftIngressLimit(const std::string& interface, const std::string& ifb) {
  RunTc({"qdisc", "del", "dev", interface, "ingress"});
  RunIp({"link", "del", ifb});
}

}  // namespace bench
