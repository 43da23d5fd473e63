// The web seeds' pace as pure decisions: each poll's decision, the debt it
// rests on, and the size of a web seed's requests.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "engine/web_seed_pace.h"

namespace {

constexpr int kFloor = 256 * 1024;
constexpr int64_t kSecond = kFloor;  // a second of the floor, in bytes

// `now` is the pace in force before the poll. The decision depends on it, since coming and going
// have different thresholds.
struct PaceCase {
  const char* what;
  PaceInputs in;
  WebSeedPace now;
  WebSeedPace expected;
};

// A positive debt means the download is behind the floor's pace, a negative one that it is ahead.
PaceInputs In(int peerRate, int64_t debt, bool endGame = false, bool lone = false, int floor = kFloor) {
  return {floor, peerRate, debt, endGame, lone};
}

// Peers that have nothing the download lacks.
PaceInputs NothingToGet(int64_t debt) {
  PaceInputs in = In(0, debt);
  in.nothingToGet = true;
  return in;
}

TEST(WebSeedPace, DecisionOfOnePoll) {
  // Even when detached the pace carries the floor as its limit, and the comparison covers both
  // fields. A limit of 0 means no limit, which is why `full` has it.
  const WebSeedPace away{false, kFloor};
  const WebSeedPace serving{true, kFloor};
  const WebSeedPace full{true, 0};
  // While attached, the limit is what the peers leave of the floor plus a quarter of any debt, and
  // at least an eighth of the floor. With peers at a quarter and three seconds of debt: 262144 -
  // 65536 + 196608 = 393216. The web seed comes above two seconds behind and goes above two
  // seconds ahead, the latter only if the peers carry the floor themselves; in between it stays as
  // it is, so it does not flap.
  const PaceCase cases[] = {
      {"no floor: always there at full speed", In(0, 0, false, false, 0), away, full},
      {"the last pieces at full speed", In(3 * kFloor, -4 * kSecond, true), away, full},
      {"no peer known: every byte is the server's anyway", In(0, -4 * kSecond, false, true), away, full},
      {"no peer known, while serving at the floor", In(0, 0, false, true), serving, full},
      {"a peer appears: the shortfall, not full speed", In(0, -4 * kSecond), full, {true, kFloor}},
      {"a fast peer appears, far ahead: goes", In(2 * kFloor, -4 * kSecond), full, away},
      {"the peers still have their chance", In(0, 2 * kSecond), away, away},
      {"peers with nothing to give have none: comes at once, at the floor", NothingToGet(0), away, serving},
      {"peers with nothing to give, ahead by its own bursts: stays", NothingToGet(-3 * kSecond), serving, serving},
      {"just over two seconds behind: comes", In(0, 2 * kSecond + 1), away, {true, kFloor + (2 * kSecond + 1) / 4}},
      {"behind the pace: the shortfall and a quarter of the debt", In(kFloor / 4, 3 * kSecond), away,
       {true, kFloor - kFloor / 4 + 3 * kSecond / 4}},
      {"no peers, on pace: the floor", In(0, 0), serving, serving},
      {"ahead by its own bursts: stays, with no peer to carry", In(0, -3 * kSecond), serving, serving},
      {"ahead, peers keeping the floor: goes", In(kFloor, -3 * kSecond), serving, away},
      {"exactly two seconds ahead: stays at an eighth", In(kFloor, -2 * kSecond), serving, {true, kFloor / 8}},
      {"just over two seconds ahead: goes", In(kFloor, -2 * kSecond - 1), serving, away},
      {"ahead, peers a byte short of the floor: stays", In(kFloor - 1, -3 * kSecond), serving, {true, kFloor / 8}},
      {"peers at the floor, not yet ahead: stays at an eighth", In(kFloor, -kSecond), serving, {true, kFloor / 8}},
      {"peers below the floor, ahead: stays for the shortfall", In(kFloor / 2, -3 * kSecond), serving,
       {true, kFloor / 2}},
      {"a tiny floor is never 0, which would be no limit", In(100, 0, false, false, 7), {true, 7}, {true, 1}},
      {"the largest floor, far behind: the limit saturates, never wraps",
       In(0, int64_t{std::numeric_limits<int>::max()} * 10, false, false, std::numeric_limits<int>::max()), away,
       {true, std::numeric_limits<int>::max()}},
  };
  for (const PaceCase& c : cases) EXPECT_EQ(DecideWebSeedPace(c.in, c.now), c.expected) << c.what;
}

// The steps build on one another: each Add starts from the debt the last one left, so their order
// matters.
TEST(FloorDebt, GrowsWithTimeShrinksWithBytesWithinBounds) {
  FloorDebt debt;
  // The floor's bytes for 1500 ms are owed and none came, hence one and a half seconds of debt.
  debt.Add(kFloor, 1500, 0);
  EXPECT_EQ(debt.bytes, kSecond * 3 / 2);
  // 1.5 seconds, plus one that passed, less the half received, makes two.
  debt.Add(kFloor, 1000, kSecond / 2);
  EXPECT_EQ(debt.bytes, 2 * kSecond);
  // An outage of minutes (or a fast-forwarded clock) owes ten seconds at most.
  debt.Add(kFloor, 600000, 0);
  EXPECT_EQ(debt.bytes, 10 * kSecond);
  // Peers far ahead earn a lead of four seconds at most.
  debt.Add(kFloor, 1000, 100 * kSecond);
  // 10 + 1 - 100 would be -89 seconds, cut to -4. Both bounds lie beyond the two-second thresholds
  // of the decision, so it can still switch either way.
  EXPECT_EQ(debt.bytes, -4 * kSecond);
}

}  // namespace
