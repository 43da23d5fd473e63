// Real web seeds held by the engine: a download with no peer takes the web
// seed at full speed until a peer appears; with a slow peer the web seeds
// keep the floor pace, wherever they come from, a redirect's target
// included; the floor's view stays the torrent's list while the library
// drops seeds and keeps removed ones whose host lookup is in flight.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <libtorrent/address.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/web_seed_floor.h"
#include "engine_sandbox.h"
#include "silent_name_server.h"
#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFloor = 256 * 1024;
// Away from the swarm's seeders (127.0.0.2 on).
constexpr char kCdnAddress[] = "127.0.0.200";

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::set<std::string> UrlSeeds(const CBTEngine& engine) {
  const std::set<std::string> seeds = engine.m_torrents.front().url_seeds();
  return seeds;
}

int64_t Received(const CBTEngine& engine) { return engine.m_torrents.front().status().total_payload_download; }

class WebSeedFloorSession : public EngineSandbox {
 protected:
  // A swarm the engine finds through its tracker, and an engine held to kFloor.
  void Admit(swarm::Swarm& swarm, const fs::path& torrent) {
    g_ConfigStore.SetInt("interval", 0);
    SetString("track_server", swarm.AnnounceUrl());
    m_engine.m_webSeedFloor = CWebSeedFloor(kFloor);
    ASSERT_TRUE(m_engine.AddTorrent(torrent.wstring()));
    m_engine.SetState(STATE_DOWNLOADING);
  }
  const CWebSeedFloor& Floor() const { return m_engine.m_webSeedFloor; }

  CBTEngine m_engine;
};

TEST_F(WebSeedFloorSession, WithNoPeerTheWebSeedRunsAtFullSpeedUntilAPeerAppears) {
  swarm::SwarmOptions options;
  options.folder = Folder() / "swarm";
  options.payloadSize = 32 * swarm::kMiB;
  options.httpKiBPerSecond = 2048;  // eight times the floor
  swarm::Swarm swarm(options);
  SetString("url_seed", swarm.WebSeedUrl());
  ASSERT_NO_FATAL_FAILURE(Admit(swarm, swarm.TorrentFile()));

  // The tracker names no peer: every byte must come from the server anyway.
  ASSERT_TRUE(PollUntil(m_engine, [&] { return Floor().Pace() == WebSeedPace{true, 0}; }, 30s));
  const int64_t fullFrom = Received(m_engine);
  const auto fullStart = Clock::now();
  ASSERT_TRUE(PollUntil(m_engine, [&] { return Received(m_engine) >= fullFrom + 2 * swarm::kMiB; }, 30s));
  // Held to the floor, catch-up and all (3.5 times it at most), 2 MiB take 8 s.
  EXPECT_LT(SecondsSince(fullStart), 2.5) << "held to the floor without any peer";

  // A peer far below the floor joins: from then on the floor's pace, not full speed.
  swarm.AddSeeder(kFloor / 8);
  ASSERT_TRUE(PollUntil(m_engine, [&] { return Floor().Pace().limit != 0; }, 30s)) << "no drop to the floor";
  EXPECT_TRUE(Floor().Pace().attached);
  const int64_t heldFrom = Received(m_engine);
  (void)PollUntil(m_engine, [] { return false; }, 3s);  // three seconds of polls
  EXPECT_LT(Received(m_engine) - heldFrom, 4 * 3 * kFloor) << "still at full speed with a peer";
  EXPECT_LT(Received(m_engine), options.payloadSize);
  m_engine.Shutdown(true);
}

// The program reports progress at every eleventh tick of its poll; a lone
// download's full speed does not wait for the next report.
TEST_F(WebSeedFloorSession, ALoneDownloadTakesFullSpeedAtTheTickAfterItsTrackersAnswer) {
  swarm::SwarmOptions options;
  options.folder = Folder() / "swarm";
  options.payloadSize = 8 * swarm::kMiB;
  swarm::Swarm swarm(options);
  SetString("url_seed", swarm.WebSeedUrl());
  ASSERT_NO_FATAL_FAILURE(Admit(swarm, swarm.TorrentFile()));
  g_ConfigStore.SetInt("interval", 10);
  int ticksSinceAnswer = -1;
  ASSERT_TRUE(PollUntil(
      m_engine,
      [&] {
        if (ticksSinceAnswer < 0 && !m_engine.m_torrents.front().status().current_tracker.empty()) ticksSinceAnswer = 0;
        if (ticksSinceAnswer >= 0) ++ticksSinceAnswer;
        return Floor().Pace() == WebSeedPace{true, 0};
      },
      30s));
  EXPECT_LE(ticksSinceAnswer, 3) << "full speed waited for a report of the poll";
  m_engine.Shutdown(true);
}

TEST_F(WebSeedFloorSession, ASeederOnTheServersOwnAddressIsTheServerNotAPeer) {
  swarm::SwarmOptions options;
  options.folder = Folder() / "swarm";
  options.payloadSize = 8 * swarm::kMiB;
  options.httpKiBPerSecond = 1024;
  // Tracker, web seed and the one seeder share an address: the vendor's box.
  options.hostAddress = "127.0.0.2";
  options.seeders = 1;
  options.seederUploadLimit = kFloor / 2;
  swarm::Swarm swarm(options);
  SetString("url_seed", swarm.WebSeedUrl());
  ASSERT_NO_FATAL_FAILURE(Admit(swarm, swarm.TorrentFile()));

  // Its bytes are the server's as much as the web seed's: no other user is
  // there to carry the download, so the server gives it at full speed.
  const auto serverSeederConnected = [&] {
    std::vector<lt::peer_info> peers;
    m_engine.m_torrents.front().get_peer_info(peers);
    return std::any_of(peers.begin(), peers.end(), [](const lt::peer_info& peer) {
      return peer.connection_type == lt::peer_info::standard_bittorrent &&
             peer.ip.address() == lt::make_address("127.0.0.2");
    });
  };
  EXPECT_TRUE(PollUntil(
      m_engine, [&] { return serverSeederConnected() && Floor().Pace() == WebSeedPace{true, 0}; }, 30s));
  m_engine.Shutdown(true);
}

// Where the web seed comes from.
enum class SeedSource { Setting, TorrentsUrlList, RedirectToAnotherHost };
struct SourceCase {
  const char* name;
  SeedSource source;
};
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class WebSeedFloorPace : public WebSeedFloorSession, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(WebSeedFloorPace, WithAPeerBelowTheFloorTheWebSeedMakesUpTheFloorPace) {
  swarm::SwarmOptions options;
  options.folder = Folder() / "swarm";
  options.payloadSize = 4 * swarm::kMiB;
  options.pieceSize = 64 * 1024;
  options.seeders = 1;
  options.seederUploadLimit = kFloor / 4;
  const SeedSource source = GetParam().source;
  std::unique_ptr<swarm::HttpServer> target;
  if (source == SeedSource::RedirectToAnotherHost) {
    // The download server sends the web seed to another host: a front, a CDN
    // (not where the seeder is: what comes from a server's address is the server's).
    target = std::make_unique<swarm::HttpServer>(Folder() / "target", kCdnAddress, swarm::FreePort(kCdnAddress));
    options.webSeedRedirect = target->BaseUrl() + "/moved/VI2011_X64.EXE";
  }
  swarm::Swarm swarm(options);
  if (target) target->Publish("/moved/VI2011_X64.EXE", swarm.PayloadFile());
  fs::path torrent = swarm.TorrentFile();
  SetString("url_seed", swarm.WebSeedUrl());
  if (source == SeedSource::TorrentsUrlList) {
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

  const auto began = Clock::now();
  ASSERT_NO_FATAL_FAILURE(Admit(swarm, torrent));
  ASSERT_TRUE(PollUntil(m_engine, [&] { return m_engine.State() == STATE_DOWNLOADED; }, 120s));
  const double seconds = SecondsSince(began);
  EXPECT_EQ(swarm::Sha256OfFile(TempFolder() / options.name), swarm.PayloadSha256());
  const std::set<WebSeed> held = Floor().Seeds();
  m_engine.Shutdown(true);

  // The floor's pace both ways: unthrottled, or held to a multiple of the
  // floor, the web seed would be done in a few seconds; without its share the
  // peer alone would take four times as long.
  const double atFloor = static_cast<double>(options.payloadSize) / kFloor;
  EXPECT_GT(seconds, 0.75 * atFloor) << "faster than the floor: the web seed was not held";
  EXPECT_LT(seconds, 1.6 * atFloor) << "slower than the floor: the web seed did not make it up";
  // The peer gave its quarter of the floor, the web seed the rest.
  swarm.Http().Stop();
  if (target) target->Stop();
  const int64_t webSeedBytes = target ? target->BytesServed("/moved/VI2011_X64.EXE")
                                      : swarm.Http().BytesServed(options.webSeedUrlPath);
  EXPECT_GT(webSeedBytes, options.payloadSize / 2);
  EXPECT_LT(webSeedBytes, options.payloadSize * 9 / 10);
  EXPECT_GT(swarm.SeedersUploaded(), options.payloadSize / 10);
  if (target) {
    EXPECT_TRUE(held.contains(WebSeed{target->BaseUrl() + "/moved/VI2011_X64.EXE"})) << "the target is not held";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, WebSeedFloorPace,
                         ::testing::Values(SourceCase{"FromTheSetting", SeedSource::Setting},
                                           SourceCase{"FromTheTorrentsUrlList", SeedSource::TorrentsUrlList},
                                           SourceCase{"RedirectedToAnotherHost", SeedSource::RedirectToAnotherHost}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A download with no peer and a web seed the library can be watched with
// while the floor changes the torrent's list.
class WebSeedFloorList : public WebSeedFloorSession {
 protected:
  void SetUp() override {
    WebSeedFloorSession::SetUp();
    swarm::SwarmOptions options;
    options.folder = Folder() / "swarm";
    options.serveWebSeed = false;
    m_swarm = std::make_unique<swarm::Swarm>(options);
    SetString("url_seed", m_swarm->WebSeedUrl());
  }
  lt::session& Session() { return *m_engine.m_session; }
  // After every decision: attached, the held seeds are in the torrent's list
  // (or their new entry is on its way); away, none of them is.
  void ExpectListMatchesView() {
    const std::set<std::string> listed = UrlSeeds(m_engine);
    for (const WebSeed& seed : Floor().Seeds()) {
      if (!Floor().Pace().attached) {
        EXPECT_FALSE(listed.contains(seed.url)) << seed.url << " serves while away";
      }
    }
    for (const std::string& url : listed) {
      EXPECT_TRUE(Floor().Seeds().contains(WebSeed{url})) << url << " is in the torrent's list but not held";
    }
    EXPECT_EQ(Session().get_peer_class(Floor().PeerClass()).download_limit, Floor().Pace().limit);
  }

  std::unique_ptr<swarm::Swarm> m_swarm;
};

TEST_F(WebSeedFloorList, ReAddedWhileItsLookupIsInFlightTheSeedComesBackWhenTheLookupEnds) {
  // Every lookup of a name waits four seconds for a server that never answers.
  SilentNameServer names(Folder(), 4);
  ASSERT_NO_FATAL_FAILURE(Admit(*m_swarm, m_swarm->TorrentFile()));
  const std::string slow = "http://web-seed.slow.test:8080/VI2011/VI2011_X64.EXE";
  m_engine.m_torrents.front().add_url_seed(slow);

  m_engine.m_webSeedFloor.Hold(Session(), {true, kFloor}, GetTickCount64());
  ExpectListMatchesView();
  ASSERT_TRUE(UrlSeeds(m_engine).contains(slow));
  // The library looks the host up at its next second's tick.
  std::this_thread::sleep_for(1500ms);
  m_engine.m_webSeedFloor.Hold(Session(), {false, kFloor}, GetTickCount64());
  ExpectListMatchesView();
  m_engine.m_webSeedFloor.Hold(Session(), {true, 2 * kFloor}, GetTickCount64());
  ExpectListMatchesView();
  ASSERT_FALSE(UrlSeeds(m_engine).contains(slow)) << "the lookup ended early: the case was not made";
  EXPECT_TRUE(Floor().Seeds().contains(WebSeed{slow}));

  // Each poll tries again; the lookup ends within its four seconds.
  const bool back = swarm::WaitUntil(
      [&] {
        m_engine.m_webSeedFloor.Hold(Session(), {true, 2 * kFloor}, GetTickCount64());
        return UrlSeeds(m_engine).contains(slow);
      },
      15s);
  EXPECT_TRUE(back) << "the re-added seed never came back";
  ExpectListMatchesView();
  m_engine.Shutdown(true);
}

TEST_F(WebSeedFloorList, ASeedTheLibraryDroppedIsLetGoNotAddedAgain) {
  // The server has other bytes under the name (an older release): the
  // library bans the web seed at the first piece that fails its hash.
  const fs::path other = Folder() / "other" / "VI2011_x64.exe";
  swarm::MakePayload(other, m_swarm->Options().payloadSize, m_swarm->Options().payloadSeed + 1);
  m_swarm->Http().Publish(m_swarm->Options().webSeedUrlPath, other);
  ASSERT_NO_FATAL_FAILURE(Admit(*m_swarm, m_swarm->TorrentFile()));
  // Alone, the web seed comes at once, and goes with the ban.
  ASSERT_TRUE(PollUntil(m_engine, [&] { return Floor().Pace().attached && Floor().Seeds().empty(); }, 30s));
  ExpectListMatchesView();
  m_engine.m_webSeedFloor.Hold(Session(), {false, kFloor}, GetTickCount64());
  m_engine.m_webSeedFloor.Hold(Session(), {true, kFloor}, GetTickCount64());
  ExpectListMatchesView();
  EXPECT_TRUE(UrlSeeds(m_engine).empty()) << "a dropped seed was added again";
  EXPECT_TRUE(Floor().Seeds().empty());
  m_engine.Shutdown(true);
}

}  // namespace
