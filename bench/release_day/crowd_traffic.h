// What each client's line carried over a crowd's run, sampled from the
// bridge's counters: how full the home uplinks were while their owners
// downloaded, the part of N U that T* counts on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace release_day {

struct TrafficSample {
  double at = 0;      // seconds from the crowd's first start
  int64_t down = 0;   // bytes the line had brought the client by then
  int64_t up = 0;     // bytes the client had sent through its line by then
};

// One member's samples, in time order, and its download: from `start` for
// `seconds` (nothing when it never completed).
struct MemberTraffic {
  std::vector<TrafficSample> samples;
  double start = 0;
  std::optional<double> seconds;
};

// What the client had sent by `at`, read linearly between the samples around
// it; before the first sample nothing, after the last the last.
double SentBy(const std::vector<TrafficSample>& samples, double at);

// The completed members' uplinks while they downloaded: the bytes they sent
// from their start to their completion, of what U could carry in that time.
std::optional<double> UplinkUse(const std::vector<MemberTraffic>& members, int64_t uploadBytesPerSecond);

}  // namespace release_day
