// Whole downloads by the engine from a real swarm: peers alone, the web seed
// alone, and both; the file must be the payload, byte for byte.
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
  engine.Shutdown(true);
  swarm.Http().Stop();  // flushes the access log
  const int64_t fromWebSeed = swarm.Http().BytesServed(options.webSeedUrlPath);
  if (source.seeders > 0) {
    EXPECT_GT(fromPeers, 0);
  } else {
    EXPECT_EQ(fromPeers, 0);
  }
  if (source.webSeed) {
    EXPECT_GT(fromWebSeed, 0);
  } else {
    EXPECT_EQ(fromWebSeed, 0);
  }
  EXPECT_GE(fromPeers + fromWebSeed, options.payloadSize);
}

INSTANTIATE_TEST_SUITE_P(Sources, Download,
                         ::testing::Values(SourceCase{"PeersOnly", 2, false, false},
                                           SourceCase{"WebSeedOnly", 0, true, false},
                                           SourceCase{"PeersAndWebSeed", 2, true, false},
                                           SourceCase{"HybridFromPeersAndWebSeed", 1, true, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
