// Whole downloads by the engine from a real swarm: peers alone, the web seed
// alone, and both, and peers that speak TCP only; the file must be the
// payload, byte for byte.
#include <algorithm>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_stats.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine_sandbox.h"
#include "swarm/metainfo_maker.h"
#include "swarm/swarm.h"
#include "swarm/tcp_only_seeder.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kDownloadTimeout = std::chrono::seconds(120);

struct SourceCase {
  const char* name;
  int seeders;
  bool webSeed;
  bool hybrid;
  // Both sources capped, so that each has a share of the work.
  int seederLimit;   // bytes per second
  int httpKiBPerSecond;
};

void PrintTo(const SourceCase& source, std::ostream* out) { *out << source.name; }

class Download : public EngineSandbox, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(Download, CompletesFromTheSourcesWithThePayloadsBytes) {
  const SourceCase& source = GetParam();
  swarm::SwarmOptions options;
  options.folder = Folder() / "swarm";
  options.payloadSize = 24 * swarm::kMiB;
  options.hybrid = source.hybrid;
  options.seeders = source.seeders;
  options.seederUploadLimit = source.seederLimit;
  options.httpKiBPerSecond = source.httpKiBPerSecond;
  swarm::Swarm swarm(options);

  g_ConfigStore.SetInt("interval", 0);
  SetString("track_server", swarm.AnnounceUrl());
  // Without the web seed the address answers 404.
  SetString("url_seed", source.webSeed ? swarm.WebSeedUrl() : swarm.Http().BaseUrl() + "/VI2011/none.exe");
  CBTEngine engine;
  // The web seed at full speed, a source like the peers: the floor that holds
  // it back has its own tests.
  engine.m_webSeedFloor = CWebSeedFloor(0);
  ASSERT_TRUE(engine.AddTorrent(swarm.TorrentFile().wstring()));
  engine.SetState(STATE_DOWNLOADING);
  ASSERT_TRUE(PollUntil(engine, [&] { return engine.State() == STATE_DOWNLOADED; }, kDownloadTimeout))
      << "done " << engine.m_torrents.front().status().total_wanted_done;

  EXPECT_EQ(swarm::Sha256OfFile(TempFolder() / options.name), swarm.PayloadSha256());
  const int64_t fromPeers = swarm.SeedersUploaded();
  const int64_t received = engine.m_torrents.front().status().total_payload_download;
  engine.Shutdown(true);
  swarm.Http().Stop();  // flushes the access log
  // The log counts finished requests only; what no peer sent came from the web seed.
  const int64_t logged = swarm.Http().BytesServed(options.webSeedUrlPath);
  const int64_t fromWebSeed = std::max(logged, received - fromPeers);
  if (source.seeders > 0) {
    EXPECT_GT(fromPeers, 0);
  } else {
    EXPECT_EQ(fromPeers, 0);
  }
  if (source.webSeed) {
    EXPECT_GT(fromWebSeed, 0);
  } else {
    EXPECT_EQ(logged, 0);
  }
  EXPECT_GE(fromPeers + fromWebSeed, options.payloadSize);
}

INSTANTIATE_TEST_SUITE_P(Sources, Download,
                         ::testing::Values(SourceCase{"PeersOnly", 2, false, false, 0, 0},
                                           SourceCase{"WebSeedOnly", 0, true, false, 0, 0},
                                           SourceCase{"PeersAndWebSeed", 2, true, false, 2 << 20, 4096},
                                           SourceCase{"HybridFromPeersAndWebSeed", 1, true, true, 2 << 20, 4096}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace

namespace {

// The session's counter of that name, from a fresh statistics alert.
int64_t SessionCounter(lt::session& session, const char* name) {
  const int index = lt::find_metric_idx(name);
  session.post_session_stats();
  std::vector<lt::alert*> alerts;
  int64_t value = -1;
  swarm::WaitUntil(
      [&] {
        session.pop_alerts(&alerts);
        for (lt::alert* alert : alerts) {
          if (const auto* stats = lt::alert_cast<lt::session_stats_alert>(alert)) value = stats->counters()[index];
        }
        return value >= 0;
      },
      std::chrono::seconds(10));
  return value;
}

class TcpOnlyPeers : public EngineSandbox {};

// Clients that speak TCP alone (aria2c here) are common. Trying uTP first would
// cost each of them a uTP connect timeout before the TCP fallback.
TEST_F(TcpOnlyPeers, AreReachedOverTcpWithoutAUtpAttempt) {
  swarm::SwarmOptions options;
  options.folder = Folder() / "swarm";
  options.payloadSize = 4 * swarm::kMiB;
  swarm::Swarm swarm(options);
  swarm::TcpOnlySeeder seeder(swarm, Folder() / "aria2c");
  g_ConfigStore.SetInt("interval", 0);
  SetString("track_server", swarm.AnnounceUrl());
  SetString("url_seed", swarm.Http().BaseUrl() + "/VI2011/none.exe");

  CBTEngine engine;
  ASSERT_TRUE(engine.AddTorrent(swarm.TorrentFile().wstring()));
  engine.SetState(STATE_DOWNLOADING);
  ASSERT_TRUE(PollUntil(engine, [&] { return engine.State() == STATE_DOWNLOADED; }, kDownloadTimeout));
  EXPECT_EQ(swarm::Sha256OfFile(TempFolder() / options.name), swarm.PayloadSha256());
  // A uTP connect to it is swallowed and waits out its timeout.
  EXPECT_EQ(SessionCounter(*engine.m_session, "utp.utp_timeout"), 0) << "a uTP connect was tried";
  EXPECT_EQ(SessionCounter(*engine.m_session, "peer.connect_timeouts"), 0);
}

}  // namespace
