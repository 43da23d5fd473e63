// The web seeds the floor holds, one record each: the step that keeps them in
// line with the torrent's own list, and the errors that keep a seed away.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/web_seed_list.h"

namespace {

// The .torrent's own seed and the setting's, on the download server; a
// mirror; and where a server redirected to.
const WebSeed kListed{"http://198.18.0.1:8080/releases/3a32/VI2011_x64.exe"};
// Shares host and port with kListed, so the two count as one server. The step lists at most one of
// them at a time, and their order in the records decides which.
const WebSeed kSetting{"http://198.18.0.1:8080/VI2011/VI2011_X64.EXE"};
const WebSeed kMirror{"http://198.18.0.5/VI2011/VI2011_X64.EXE"};
const WebSeed kTarget{"http://198.18.0.9/VI2011/VI2011_X64.EXE"};
// The download server's address spelt otherwise: the same server.
const WebSeed kSettingSpeltOtherwise{"HTTP://198.18.0.1:8080/other/VI2011_X64.EXE"};
// 80 is the default port of http, so this is the server of kMirror written another way, and the
// two must not be listed together.
const WebSeed kMirrorWithPort{"http://198.18.0.5:80/VI2011/VI2011_X64.EXE"};

// Large enough that the earlier failure times below, down to kNow - 200000, stay positive. The
// times are unsigned, and a smaller base would wrap.
constexpr uint64_t kNow = 1000000;

WebSeedRecord Given(const WebSeed& seed, bool inTorrent = false) { return {.seed = seed, .inTorrent = inTorrent}; }
// An adopted seed is one the step found in the torrent's list without a record for it, hence the
// default of being in the torrent. Passing false stands for a target that has since been taken
// off.
WebSeedRecord Adopted(const WebSeed& seed, bool inTorrent = true) {
  return {.seed = seed, .adopted = true, .inTorrent = inTorrent};
}
// Marks an add that was asked for but has not shown up in the torrent's list. Without the mark, a
// record with inTorrent set and no entry in the list reads as dropped by the library and is let
// go.
WebSeedRecord Pending(WebSeedRecord record) {
  record.pending = true;
  return record;
}
// An error answer that keeps the seed away until `until`.
WebSeedRecord Failed(WebSeedRecord record, AnswerFault fault, uint64_t until) {
  record.fault = fault;
  // One failure, a second old. The step cases vary only the kind of fault and the time of the
  // retry.
  record.failures = 1;
  record.lastFailureMs = kNow - 1000;
  record.retryAtMs = until;
  return record;
}
// A transient fault holds back the seed's whole server: its other paths wait as well. The default
// time lies after kNow, so the seed is away during the step; passing kNow means it may come back
// in that very step.
WebSeedRecord Busy(const WebSeedRecord& record, uint64_t until = kNow + 5000) {
  return Failed(record, AnswerFault::kTransient, until);
}
// A gone fault concerns this one path, so the next path of the same server may take its place at
// once.
WebSeedRecord Gone(const WebSeedRecord& record, uint64_t until = kNow + 5000) {
  return Failed(record, AnswerFault::kGone, until);
}

// One step from a given state. The order of `before` is the order of preference within a server.
// `listed` is what the torrent's list really holds, and where it differs from the records'
// inTorrent flags the step has to adopt a seed, let one go or repeat an add. `add` and `remove`
// are the changes handed back for the library.
struct StepCase {
  const char* what;
  std::vector<WebSeedRecord> before;
  std::set<WebSeed> listed;
  bool attach;
  std::set<WebSeed> add;
  std::set<WebSeed> remove;
  std::set<WebSeed> held;       // the records after the step
  std::set<WebSeed> inTorrent;  // of them, those the torrent's list should hold
};

// Turned into sets, the changes compare without regard to their order.
std::set<WebSeed> Seeds(const std::vector<WebSeed>& seeds) { return {seeds.begin(), seeds.end()}; }

TEST(WebSeedList, StepTowardsTheDecision) {
  const std::set<WebSeed> all = {kListed, kSetting, kMirror};
  const std::vector<WebSeedRecord> given = {Given(kListed), Given(kSetting), Given(kMirror)};
  // kSetting is held but not in the torrent, because kListed already serves for their common
  // server.
  const std::vector<WebSeedRecord> serving = {Given(kListed, true), Given(kSetting), Given(kMirror, true)};
  // Take the dropped seed: the kListed record says it is in the torrent, but `listed` has only
  // kMirror, so the record goes. kSetting is then the first path of its server and is added, which
  // leaves kSetting and kMirror both held and in the torrent. Seeds that merely go away keep their
  // records, so that they can come back later.
  const StepCase cases[] = {
      {"coming: the first seed of each server, the .torrent's before the setting's", given, {}, true,
       {kListed, kMirror}, {}, all, {kListed, kMirror}},
      {"going: every listed seed goes", serving, {kListed, kMirror}, false, {}, {kListed, kMirror}, all, {}},
      {"at the start every seed is listed, and every one goes",
       {Given(kListed, true), Given(kSetting, true), Given(kMirror, true)}, all, false, {}, all, all, {}},
      {"attached, all listed: nothing to do", serving, {kListed, kMirror}, true, {}, {}, all, {kListed, kMirror}},
      {"another path of a server that has one is taken off", serving, all, true, {}, {kSetting}, all,
       {kListed, kMirror}},
      {"a seed the library dropped is let go, and the next of its server comes", serving, {kMirror}, true,
       {kSetting}, {}, {kSetting, kMirror}, {kSetting, kMirror}},
      {"dropped just before the seeds go: let go too", serving, {kMirror}, false, {}, {kMirror},
       {kSetting, kMirror}, {}},
      {"an add the library has not taken yet is made again",
       {Pending(Given(kListed, true)), Given(kSetting), Given(kMirror, true)}, {kMirror}, true, {kListed}, {}, all,
       {kListed, kMirror}},
      {"a redirect's target is adopted and stays", {Given(kSetting, true)}, {kSetting, kTarget}, true, {}, {},
       {kSetting, kTarget}, {kSetting, kTarget}},
      {"going: the target goes too", {Given(kSetting, true), Adopted(kTarget)}, {kSetting, kTarget}, false, {},
       {kSetting, kTarget}, {kSetting, kTarget}, {}},
      {"coming back: the target comes with the rest", {Given(kSetting), Adopted(kTarget, false)}, {}, true,
       {kSetting, kTarget}, {}, {kSetting, kTarget}, {kSetting, kTarget}},
      {"one server however it is spelt: scheme and host in any case, the default port written or not",
       {Given(kSetting), Given(kSettingSpeltOtherwise), Given(kMirror), Given(kMirrorWithPort)}, {}, true,
       {kSetting, kMirror}, {}, {kSetting, kSettingSpeltOtherwise, kMirror, kMirrorWithPort}, {kSetting, kMirror}},

      // Error answers.
      {"the .torrent's seed is gone (404): the next path of its server comes instead",
       {Gone(Given(kListed, true)), Given(kSetting), Given(kMirror, true)}, {kListed, kMirror}, true, {kSetting},
       {kListed}, all, {kSetting, kMirror}},
      {"the .torrent's seed is busy (503): it goes, and its server waits, no other path comes",
       {Busy(Given(kListed, true)), Given(kSetting), Given(kMirror, true)}, {kListed, kMirror}, true, {},
       {kListed}, all, {kMirror}},
      {"its time has come: the busy seed comes back",
       {Busy(Given(kListed), kNow), Given(kSetting), Given(kMirror, true)}, {kMirror}, true, {kListed}, {}, all,
       {kListed, kMirror}},
      {"not before its time, though the seeds went and come again",
       {Busy(Given(kListed), kNow + 1), Given(kSetting), Given(kMirror)}, {}, true, {kMirror}, {}, all, {kMirror}},
      {"a path that serves keeps serving when the one before it may be tried again",
       {Gone(Given(kListed), kNow), Given(kSetting, true), Given(kMirror, true)}, {kSetting, kMirror}, true, {}, {},
       all, {kSetting, kMirror}},
      {"every path of a server is gone: none until one may be tried again",
       {Gone(Given(kListed, true)), Gone(Given(kSetting)), Given(kMirror, true)}, {kListed, kMirror}, true, {},
       {kListed}, all, {kMirror}},
      {"every path of a server is gone: the first whose time has come",
       {Gone(Given(kListed)), Gone(Given(kSetting), kNow), Given(kMirror, true)}, {kMirror}, true, {kSetting}, {},
       all, {kSetting, kMirror}},
      {"a gone path yields to a busy one, which keeps its server waiting",
       {Gone(Given(kListed)), Busy(Given(kSetting)), Given(kMirror, true)}, {kMirror}, true, {}, {}, all,
       {kMirror}},
      {"a busy redirect target goes, and stays away until its time",
       {Given(kSetting, true), Busy(Adopted(kTarget))}, {kSetting, kTarget}, true, {}, {kTarget},
       {kSetting, kTarget}, {kSetting}},
      {"then it comes back", {Given(kSetting, true), Busy(Adopted(kTarget, false), kNow)}, {kSetting}, true,
       {kTarget}, {}, {kSetting, kTarget}, {kSetting, kTarget}},
  };
  for (const StepCase& c : cases) {
    WebSeedList list{c.before};
    // The step changes the list in place and returns what is left to do in the torrent. Every case
    // runs at kNow, so a retry time of kNow has come, while kNow + 1 has not.
    const WebSeedChanges changes = StepWebSeedList(list, c.listed, c.attach, kNow);
    EXPECT_EQ(Seeds(changes.add), c.add) << c.what;
    EXPECT_EQ(Seeds(changes.remove), c.remove) << c.what;
    std::set<WebSeed> held;
    std::set<WebSeed> inTorrent;
    for (const WebSeedRecord& record : list.records) {
      held.insert(record.seed);
      // The flag tells what the list should hold once the changes are made: a seed in `add` has it
      // set already, and one in `remove` has it cleared.
      if (record.inTorrent) inTorrent.insert(record.seed);
    }
    EXPECT_EQ(held, c.held) << c.what;
    EXPECT_EQ(inTorrent, c.inTorrent) << c.what;
  }
}

TEST(WebSeedList, GivenSeedsComeBeforeAdoptedOnesAndOnlyOnce) {
  WebSeedList list;
  // Given as not in the torrent. Were it given as present, the step that follows would miss it in
  // the listed seeds and let it go as dropped.
  GiveWebSeed(list, kListed, false);
  (void)StepWebSeedList(list, {kTarget}, false, kNow);
  // The step has adopted kTarget, so the records are kListed, kTarget. A given seed goes in after
  // the other given ones and before the adopted, which makes kListed, kSetting, kTarget.
  GiveWebSeed(list, kSetting, true);
  // The second giving differs in its flag, so the checks can tell that the first record stays as
  // it was.
  GiveWebSeed(list, kListed, true);
  ASSERT_EQ(list.records.size(), 3u);
  EXPECT_EQ(list.records[0].seed, kListed);
  EXPECT_FALSE(list.records[0].inTorrent) << "given twice, taken once";
  EXPECT_EQ(list.records[1].seed, kSetting);
  EXPECT_TRUE(list.records[1].inTorrent);
  EXPECT_EQ(list.records[2].seed, kTarget);
  EXPECT_TRUE(list.records[2].adopted);
}

// One error of a seed at kNow, after the earlier ones. `draw` stands in for the random share that
// spreads the retries, so that the waits can be worked out exactly. `keptAwayMs` counts from kNow.
struct FailureCase {
  const char* what;
  std::string given;       // the record's address
  std::string libraryUrl;  // the address the library reports
  std::vector<uint64_t> earlierFailures;  // times of earlier errors of the seed
  std::optional<uint64_t> retryAfterMs;
  double draw;
  std::optional<uint64_t> keptAwayMs;  // nothing: no record has that address
};

TEST(WebSeedList, AnErrorKeepsItsSeedAwayForItsRetryAfterOrTheBackOff) {
  // The closing slash makes this a folder seed: an address matches it when just a file name
  // follows, without a further folder.
  const std::string folder = "http://198.18.0.1:8080/releases/gone/";
  // Without a Retry-After the wait is the draw times a bound of 2000 ms that doubles with each
  // error in a row: 0.5 gives 1000, and ten earlier errors reach the cap, 0.5 * 60000 = 30000.
  // With one, a share of its quarter is added: 5000 + 0.5 * 1250 = 5625. An hour is first cut to
  // 300000, then 0.5 * 75000 more makes 337500. For 500 ms the first back-off is longer, 0.75 *
  // 2000 = 1500.
  const FailureCase cases[] = {
      {"the first error: up to two seconds", kSetting.url, kSetting.url, {}, std::nullopt, 0.5, 1000},
      {"Retry-After and a share of a quarter of it more", kSetting.url, kSetting.url, {}, 5000, 0.5, 5625},
      {"Retry-After after errors in a row: no grown back-off", kSetting.url, kSetting.url,
       {kNow - 3000, kNow - 1000}, 5000, 0.5, 5625},
      {"a short Retry-After: no sooner than a first back-off", kSetting.url, kSetting.url, {}, 500, 0.75, 1500},
      {"errors in a row double the bound, up to a minute", kSetting.url, kSetting.url,
       std::vector<uint64_t>(10, kNow - 1000), std::nullopt, 0.5, 30000},
      {"an error two minutes after the last starts over", kSetting.url, kSetting.url,
       {kNow - 200000, kNow - 130000}, std::nullopt, 0.5, 1000},
      {"a server's Retry-After of an hour is held to five minutes, then spread", kSetting.url, kSetting.url, {},
       3600000, 0.5, 337500},
      {"a folder seed is known to the library with the file's name", folder, folder + "VI2011_x64.exe", {},
       std::nullopt, 0.5, 1000},
      {"but not with a longer path", folder, folder + "sub/VI2011_x64.exe", {}, std::nullopt, 0.5, std::nullopt},
      {"nor another seed's address", kSetting.url, kMirror.url, {}, std::nullopt, 0.5, std::nullopt},
  };
  for (const FailureCase& c : cases) {
    WebSeedList list;
    GiveWebSeed(list, {c.given}, true);
    for (const uint64_t at : c.earlierFailures) {
      // Earlier errors are transient and carry no Retry-After, so they only build up the row. The
      // one under test is of the other kind, which shows that the latest fault replaces the one
      // before.
      ASSERT_TRUE(MarkWebSeedFailure(list, c.libraryUrl, AnswerFault::kTransient, std::nullopt, at, 0.5)) << c.what;
    }
    const bool marked = MarkWebSeedFailure(list, c.libraryUrl, AnswerFault::kGone, c.retryAfterMs, kNow, c.draw);
    ASSERT_EQ(marked, c.keptAwayMs.has_value()) << c.what;
    // An address without a record marks nothing, so there is no wait to check.
    if (!marked) continue;
    const WebSeedRecord& record = list.records.front();
    EXPECT_EQ(record.retryAtMs - kNow, *c.keptAwayMs) << c.what;
    EXPECT_EQ(record.fault, AnswerFault::kGone) << c.what;
    // The retry time itself is no longer part of the wait: the seed is away up to the millisecond
    // before it and free at it, the same edge the step cases use.
    EXPECT_TRUE(record.KeptAway(kNow + *c.keptAwayMs - 1)) << c.what;
    EXPECT_FALSE(record.KeptAway(kNow + *c.keptAwayMs)) << c.what;
  }
}

}  // namespace
