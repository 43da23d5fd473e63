// The web seeds as the download's floor: the decision of each poll, the debt
// it rests on, and real web seeds held to the floor by the engine.
#include <chrono>

#include <libtorrent/torrent_status.hpp>

#include "engine/web_seed_floor.h"
#include "engine_sandbox.h"
#include "swarm/metainfo_maker.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFloor = 256 * 1024;
constexpr int64_t kSecond = kFloor;  // a second of the floor, in bytes

struct PaceCase {
  const char* what;
  int floor;
  int peers;
  int64_t debt;
  bool endGame;
  WebSeedPace now;
  WebSeedPace expected;
};

TEST(WebSeedPace, DecisionOfOnePoll) {
  const WebSeedPace away{false, kFloor};
  const WebSeedPace serving{true, kFloor};
  const PaceCase cases[] = {
      {"no floor: always there at full speed", 0, 0, 0, false, away, {true, 0}},
      {"the last pieces at full speed", kFloor, 3 * kFloor, -4 * kSecond, true, away, {true, 0}},
      {"the peers still have their chance", kFloor, 0, 2 * kSecond, false, away, away},
      {"behind the pace: the shortfall and a quarter of the debt", kFloor, kFloor / 4, 3 * kSecond, false, away,
       {true, kFloor - kFloor / 4 + 3 * kSecond / 4}},
      {"no peers, on pace: the floor", kFloor, 0, 0, false, serving, serving},
      {"ahead by its own bursts: stays, with no peer to carry", kFloor, 0, -3 * kSecond, false, serving, serving},
      {"ahead, peers keeping the floor: goes", kFloor, kFloor, -3 * kSecond, false, serving, away},
      {"peers at the floor, not yet ahead: stays at an eighth", kFloor, kFloor, -kSecond, false, serving,
       {true, kFloor / 8}},
      {"peers below the floor, ahead: stays for the shortfall", kFloor, kFloor / 2, -3 * kSecond, false, serving,
       {true, kFloor / 2}},
      {"a tiny floor is never 0, which would be no limit", 7, 100, 0, false, {true, 7}, {true, 1}},
  };
  for (const PaceCase& c : cases) {
    EXPECT_EQ(DecideWebSeedPace(c.floor, c.peers, c.debt, c.endGame, c.now), c.expected) << c.what;
  }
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

// Where the web seed comes from: the url_seed setting, or the .torrent's url-list.
struct SeedSourceCase {
  const char* name;
  bool inTorrent;
};

void PrintTo(const SeedSourceCase& c, std::ostream* out) { *out << c.name; }

class WebSeedFloor : public EngineSandbox, public ::testing::WithParamInterface<SeedSourceCase> {};

TEST_P(WebSeedFloor, WithoutPeersTheWebSeedDeliversTheFloorNotItsFullSpeed) {
  swarm::SwarmOptions options;
  options.folder = Folder() / "swarm";
  options.payloadSize = 4 * swarm::kMiB;
  options.pieceSize = 64 * 1024;
  swarm::Swarm swarm(options);
  fs::path torrent = swarm.TorrentFile();
  SetString("url_seed", swarm.WebSeedUrl());
  if (GetParam().inTorrent) {
    torrent = Folder() / "with-url-list.torrent";
    // The swarm's own torrent with a url-list: the same info hash.
    swarm::TorrentOptions withUrlList;
    withUrlList.trackers = {swarm.AnnounceUrl()};
    withUrlList.webSeeds = {swarm.WebSeedUrl()};
    withUrlList.pieceSize = options.pieceSize;
    withUrlList.tag = options.folder.string();
    swarm::WriteFile(torrent, swarm::MakeTorrent(swarm.PayloadFile(), withUrlList));
    SetString("url_seed", swarm.Http().BaseUrl() + "/VI2011/none.exe");
  }
  g_ConfigStore.SetInt("interval", 0);
  SetString("track_server", swarm.AnnounceUrl());

  CBTEngine engine;
  engine.m_webSeedFloor = CWebSeedFloor(kFloor);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine.AddTorrent(torrent.wstring()));
  engine.SetState(STATE_DOWNLOADING);
  ASSERT_TRUE(PollUntil(engine, [&] { return engine.State() == STATE_DOWNLOADED; }, std::chrono::seconds(120)));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(swarm::Sha256OfFile(TempFolder() / options.name), swarm.PayloadSha256());
  // Loopback at full speed takes a fraction of a second. Held to the floor,
  // catch-up included (at most 3.5 times the floor), it takes several.
  EXPECT_GT(seconds, static_cast<double>(options.payloadSize) / (3.5 * kFloor)) << "the web seed ran unlimited";
  // No peer exists: every byte came from the web seed.
  EXPECT_GE(engine.m_torrents.front().status().total_payload_download, options.payloadSize);
  engine.Shutdown(true);
  swarm.Http().Stop();
  EXPECT_GT(swarm.Http().BytesServed(options.webSeedUrlPath), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WebSeedFloor,
                         ::testing::Values(SeedSourceCase{"FromTheSetting", false},
                                           SeedSourceCase{"FromTheTorrentsUrlList", true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
