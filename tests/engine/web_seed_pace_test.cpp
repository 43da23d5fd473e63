// The web seeds' pace as pure decisions: each poll's decision, the debt it
// rests on, the size of a web seed's requests, and the step that keeps the
// held web seeds in line with the torrent's own list.
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/web_seed_list.h"
#include "engine/web_seed_pace.h"

namespace {

constexpr int kFloor = 256 * 1024;
constexpr int64_t kSecond = kFloor;  // a second of the floor, in bytes

struct PaceCase {
  const char* what;
  PaceInputs in;
  WebSeedPace now;
  WebSeedPace expected;
};

PaceInputs In(int peerRate, int64_t debt, bool endGame = false, bool lone = false, int floor = kFloor) {
  return {floor, peerRate, debt, endGame, lone};
}

TEST(WebSeedPace, DecisionOfOnePoll) {
  const WebSeedPace away{false, kFloor};
  const WebSeedPace serving{true, kFloor};
  const WebSeedPace full{true, 0};
  const PaceCase cases[] = {
      {"no floor: always there at full speed", In(0, 0, false, false, 0), away, full},
      {"the last pieces at full speed", In(3 * kFloor, -4 * kSecond, true), away, full},
      {"no peer known: every byte is the server's anyway", In(0, -4 * kSecond, false, true), away, full},
      {"no peer known, while serving at the floor", In(0, 0, false, true), serving, full},
      {"a peer appears: the shortfall, not full speed", In(0, -4 * kSecond), full, {true, kFloor}},
      {"a fast peer appears, far ahead: goes", In(2 * kFloor, -4 * kSecond), full, away},
      {"the peers still have their chance", In(0, 2 * kSecond), away, away},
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

TEST(FloorDebt, GrowsWithTimeShrinksWithBytesWithinBounds) {
  FloorDebt debt;
  debt.Add(kFloor, 1500, 0);
  EXPECT_EQ(debt.bytes, kSecond * 3 / 2);
  debt.Add(kFloor, 1000, kSecond / 2);
  EXPECT_EQ(debt.bytes, 2 * kSecond);
  // An outage of minutes (or a fast-forwarded clock) owes ten seconds at most.
  debt.Add(kFloor, 600000, 0);
  EXPECT_EQ(debt.bytes, 10 * kSecond);
  // Peers far ahead earn a lead of four seconds at most.
  debt.Add(kFloor, 1000, 100 * kSecond);
  EXPECT_EQ(debt.bytes, -4 * kSecond);
}

TEST(WebSeedRequestBytes, TwoSecondsOfTheFloorWithinTheLibrarysBounds) {
  const struct {
    int floor;
    int bytes;
  } cases[] = {
      {1, 16 * 1024},                                 // never below a block
      {256 * 1024, 512 * 1024},                       // two seconds
      {1024 * 1024, 2 * 1024 * 1024},                 // the default floor
      {8 * 1024 * 1024, 16 * 1024 * 1024},            // the library's own size at most
      {1024 * 1024 * 1024, 16 * 1024 * 1024},         // two seconds of it overflow an int
      {2000000 * 1024, 16 * 1024 * 1024},             // the largest floor a build or release may set
      {std::numeric_limits<int>::max(), 16 * 1024 * 1024},
  };
  for (const auto& c : cases) EXPECT_EQ(WebSeedRequestBytes(c.floor), c.bytes) << c.floor << " B/s";
}

// The .torrent's own seed and the setting's, on the download server; a
// mirror; and where a server redirected to.
const WebSeed kListed{"http://198.18.0.1:8080/releases/3a32/VI2011_x64.exe"};
const WebSeed kSetting{"http://198.18.0.1:8080/VI2011/VI2011_X64.EXE"};
const WebSeed kMirror{"http://198.18.0.5/VI2011/VI2011_X64.EXE"};
const WebSeed kTarget{"http://198.18.0.9/VI2011/VI2011_X64.EXE"};

struct ListCase {
  const char* what;
  WebSeedList before;
  std::set<WebSeed> listed;
  bool attach;
  WebSeedList after;
  WebSeedChanges changes;
  std::set<WebSeed> failed = {};  // seeds that answered with an error
};

std::set<WebSeed> AsSet(const std::vector<WebSeed>& seeds) { return {seeds.begin(), seeds.end()}; }

TEST(WebSeedList, StepTowardsTheDecision) {
  const std::vector<WebSeed> given = {kListed, kSetting, kMirror};
  const ListCase cases[] = {
      {"coming: the first seed of each server, the .torrent's before the setting's",
       {given, {}, {}, {}}, {}, true, {given, {}, {kListed, kMirror}, {}}, {{kListed, kMirror}, {}}},
      {"going: every listed seed goes", {given, {}, {kListed, kMirror}, {}}, {kListed, kMirror}, false,
       {given, {}, {}, {}}, {{}, {kListed, kMirror}}},
      {"at the start every seed is listed, and every one goes", {given, {}, {}, {}}, {kListed, kSetting, kMirror},
       false, {given, {}, {}, {}}, {{}, {kListed, kSetting, kMirror}}},
      {"attached, all listed: nothing to do", {given, {}, {kListed, kMirror}, {}}, {kListed, kMirror}, true,
       {given, {}, {kListed, kMirror}, {}}, {}},
      {"another path of a server that has one is taken off", {given, {}, {kListed, kMirror}, {}},
       {kListed, kSetting, kMirror}, true, {given, {}, {kListed, kMirror}, {}}, {{}, {kSetting}}},
      {"a seed the library dropped is let go, and the next of its server comes",
       {given, {}, {kListed, kMirror}, {}}, {kMirror}, true, {{kSetting, kMirror}, {}, {kSetting, kMirror}, {}},
       {{kSetting}, {}}},
      {"dropped just before the seeds go: let go too", {given, {}, {kListed, kMirror}, {}}, {kMirror}, false,
       {{kSetting, kMirror}, {}, {}, {}}, {{}, {kMirror}}},
      {"an add the library has not taken yet is made again", {given, {}, {kListed, kMirror}, {kListed}},
       {kMirror}, true, {given, {}, {kListed, kMirror}, {kListed}}, {{kListed}, {}}},
      {"a redirect's target is adopted and stays", {{kSetting}, {}, {kSetting}, {}}, {kSetting, kTarget}, true,
       {{kSetting}, {kTarget}, {kSetting, kTarget}, {}}, {}},
      {"going: the target goes too", {{kSetting}, {kTarget}, {kSetting, kTarget}, {}}, {kSetting, kTarget}, false,
       {{kSetting}, {kTarget}, {}, {}}, {{}, {kSetting, kTarget}}},
      {"coming back: the target comes with the rest", {{kSetting}, {kTarget}, {}, {}}, {}, true,
       {{kSetting}, {kTarget}, {kSetting, kTarget}, {}}, {{kSetting, kTarget}, {}}},
      {"the .torrent's seed answered an error: the next path of its server comes instead",
       {given, {}, {kListed, kMirror}, {}}, {kListed, kMirror}, true, {given, {}, {kSetting, kMirror}, {}},
       {{kSetting}, {kListed}}, {kListed}},
      {"every path of a server answered an error: its first is tried again",
       {given, {}, {kSetting, kMirror}, {}}, {kSetting, kMirror}, true, {given, {}, {kListed, kMirror}, {}},
       {{kListed}, {kSetting}}, {kListed, kSetting}},
  };
  for (const ListCase& c : cases) {
    WebSeedList list = c.before;
    const WebSeedChanges changes = StepWebSeedList(list, c.listed, c.attach, c.failed);
    EXPECT_EQ(list, c.after) << c.what;
    EXPECT_EQ(AsSet(changes.add), AsSet(c.changes.add)) << c.what;
    EXPECT_EQ(AsSet(changes.remove), AsSet(c.changes.remove)) << c.what;
  }
}

TEST(WebSeedList, ServerIsSchemeAndAuthority) {
  EXPECT_EQ(WebSeedServer("http://198.18.0.1:8080/releases/3a32/x.exe"), "http://198.18.0.1:8080");
  EXPECT_EQ(WebSeedServer("https://download.tessaral.example/VI2011/VI2011_X64.EXE"),
            "https://download.tessaral.example");
  EXPECT_NE(WebSeedServer("http://host:8080/a"), WebSeedServer("http://host:8081/a"));
  EXPECT_NE(WebSeedServer("http://host/a"), WebSeedServer("https://host/a"));
  EXPECT_EQ(WebSeedServer("http://host?x=1"), "http://host");
}

}  // namespace
