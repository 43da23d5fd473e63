/*
 * Works out how much of their upload capacity the members used while downloading, by reading each
 * one's cumulative byte count at the two ends of its download.
 */
#include "release_day/crowd_traffic.h"

#include <algorithm>

namespace release_day {

double SentBy(const std::vector<TrafficSample>& samples, double at) {
  if (samples.empty() || at < samples.front().at) return 0;
  if (at >= samples.back().at) return static_cast<double>(samples.back().up);
  // Finds the first sample strictly later than `at`, so the divisor below is above 0 even when
  // sample times repeat.
  const auto after = std::upper_bound(samples.begin(), samples.end(), at,
                                      [](double t, const TrafficSample& sample) { return t < sample.at; });
  const TrafficSample& before = *(after - 1);
  const double share = (at - before.at) / (after->at - before.at);
  return static_cast<double>(before.up) + share * static_cast<double>(after->up - before.up);
}

std::optional<double> UplinkUse(const std::vector<MemberTraffic>& members, int64_t uploadBytesPerSecond) {
  double sent = 0;
  double couldSend = 0;
  for (const MemberTraffic& member : members) {
    if (!member.seconds || *member.seconds <= 0) continue;
    sent += SentBy(member.samples, member.start + *member.seconds) - SentBy(member.samples, member.start);
    couldSend += *member.seconds * static_cast<double>(uploadBytesPerSecond);
  }
  // Bytes and capacity are summed before dividing, so longer downloads weigh more.
  if (couldSend <= 0) return std::nullopt;
  return sent / couldSend;
}

}  // namespace release_day
