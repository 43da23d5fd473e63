// Whole downloads by the engine from a real swarm: peers alone, the web seed
// alone, and both; the file must be the payload, byte for byte.
#include <algorithm>

#include <libtorrent/torrent_status.hpp>

#include "engine_sandbox.h"
#include "swarm/metainfo_maker.h"
#include "swarm/swarm.h"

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
