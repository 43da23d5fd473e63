#include "engine/web_seed_pace.h"

#include <algorithm>
#include <limits>

namespace {

// The floor pace, in seconds of it: the web seeds come when the download is
// this far behind, go when it is this far ahead, and make up a debt within
// about this time. The debt is capped, and so is the lead, so that the web
// seeds neither rush for minutes after an outage nor stay away long after the
// peers left. Throttled, the library reads a web seed in bursts of all it has
// asked for, so the pace holds over seconds, not per poll.
constexpr int64_t kComeBehindSeconds = 2;
constexpr int64_t kGoAheadSeconds = 2;
constexpr int64_t kCatchUpSeconds = 4;
constexpr int64_t kDebtCapSeconds = 10;
constexpr int64_t kLeadCapSeconds = 4;

}  // namespace

void FloorDebt::Add(int floorBytesPerSecond, uint64_t runningMs, int64_t receivedBytes) {
  const int64_t floor = floorBytesPerSecond;
  const int64_t due = floor * static_cast<int64_t>(std::min<uint64_t>(runningMs, kDebtCapSeconds * 1000)) / 1000;
  bytes = std::clamp(bytes + due - receivedBytes, -floor * kLeadCapSeconds, floor * kDebtCapSeconds);
}

WebSeedPace DecideWebSeedPace(const PaceInputs& in, const WebSeedPace& now) {
  if (in.floor <= 0 || in.endGame || in.lone) return {true, 0};
  const int64_t floor = in.floor;
  // A web seed read in bursts can put the download ahead by itself: only
  // peers that keep the floor alone send it away.
  const bool peersKeepFloor = in.peerRate >= floor;
  const bool attached = now.attached ? !(peersKeepFloor && in.debt < -floor * kGoAheadSeconds)
                                     : in.nothingToGet || in.debt > floor * kComeBehindSeconds;
  if (!attached) return {false, in.floor};
  const int64_t shortfall = std::max<int64_t>(floor - in.peerRate, floor / 8);
  const int64_t catchUp = std::max<int64_t>(in.debt, 0) / kCatchUpSeconds;
  // Never 0, which would mean no limit at all.
  return {true, static_cast<int>(std::clamp<int64_t>(shortfall + catchUp, 1, std::numeric_limits<int>::max()))};
}
