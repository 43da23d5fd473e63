/*
 * Computes the shortest time in which a crowd could finish and picks the multiples of it that a
 * run is held to.
 */
#include "release_day/release_day_setting.h"

#include <algorithm>

namespace release_day {

double PhysicalLimitSeconds(const ReleaseDaySetting& s) {
  const auto file = static_cast<double>(s.payloadBytes);
  const auto clients = static_cast<double>(s.clients);
  const double vendorBound = file / static_cast<double>(s.vendorBytesPerSecond);
  const double lineBound = file / static_cast<double>(s.downloadBytesPerSecond);
  // With the default setting the three bounds are 8 s, 4 s and 768/28 = 27.4 s, so this one
  // decides.
  const double crowdBound = clients * file / (static_cast<double>(s.vendorBytesPerSecond) +
                                              clients * static_cast<double>(s.uploadBytesPerSecond));
  return std::max({vendorBound, lineBound, crowdBound});
}

InstGoals GoalsFor(const ReleaseDaySetting& s) {
  constexpr int kDefaultCrowdAtMost = 48;
  // Tested before the size, so a crowd of over 48 that arrives at once has no slowest goal either.
  if (s.arrivalGap.count() == 0) return {1.2, std::nullopt};
  if (s.clients > kDefaultCrowdAtMost) return {1.15, 1.3};
  return {1.1, 1.25};
}

}  // namespace release_day
