// A download that cannot progress: ninety seconds of the layer's clock without
// a payload byte while it runs bring state 10, bytes bring state 2 back, and a
// pause never counts.
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/download_stall.h"
#include "engine_sandbox.h"
#include "platform/linux/layer_clock.h"
#include "swarm/metainfo_maker.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kTimeout = std::chrono::seconds(60);

TEST(DownloadStall, CountsOnlyTimeWithoutBytesWhileRunning) {
  const struct Look {
    int64_t bytes;
    bool running;
    uint64_t ms;
    bool stalled;
  } looks[] = {
      {0, true, 1000, false},            // the first look starts the wait
      {0, true, 1000 + 89999, false},    // a millisecond short
      {0, true, 1000 + 90000, true},     // ninety seconds without a byte
      {0, true, 1000 + 500000, true},    // and so it stays
      {10, true, 1000 + 500001, false},  // a byte ends it and starts the wait again
      {10, false, 1000 + 700000, false}, // paused: never
      {10, true, 1000 + 700001, false},  // the pause's last look started the wait again
      {10, true, 1000 + 789999, false},
      {10, true, 1000 + 790000, true},
      {10, false, 1000 + 800000, true},  // a file check: still no byte
      {0, true, 1000 + 800001, true},    // counted anew after it: a smaller count is no byte
      {0, true, 1000 + 900000, true},
      {5, true, 1000 + 900001, false},   // a byte ends it
  };
  CDownloadStall stall;
  for (const Look& look : looks) {
    EXPECT_EQ(stall.Observe(look.bytes, look.running, look.ms), look.stalled) << "at " << look.ms << " ms";
  }
}

class StalledDownload : public EngineSandbox {
 protected:
  // A swarm that the engine finds through its tracker; the web seed answers 404.
  void StartSwarm(int seeders, int seederLimit) {
    swarm::SwarmOptions options;
    options.folder = Folder() / "swarm";
    options.payloadSize = 4 * swarm::kMiB;
    options.pieceSize = 64 * 1024;
    options.seeders = seeders;
    options.seederUploadLimit = seederLimit;
    m_swarm = std::make_unique<swarm::Swarm>(options);
    g_ConfigStore.SetInt("interval", 0);
    SetString("track_server", m_swarm->AnnounceUrl());
    SetString("url_seed", m_swarm->Http().BaseUrl() + "/VI2011/none.exe");
  }

  // Admitted, in state 2, and past its file check: the wait has begun.
  void StartDownloading(CBTEngine& engine) {
    ASSERT_TRUE(engine.AddTorrent(m_swarm->TorrentFile().wstring()));
    engine.SetState(STATE_DOWNLOADING);
    ASSERT_TRUE(PollUntil(
        engine, [&] { return engine.m_torrents.front().status().state == lt::torrent_status::downloading; },
        kTimeout));
    engine.Poll();
  }

  std::unique_ptr<swarm::Swarm> m_swarm;
};

TEST_F(StalledDownload, NoSourceShowsStateTenUntilASeederAppears) {
  StartSwarm(0, 0);
  CBTEngine engine;
  ASSERT_NO_FATAL_FAILURE(StartDownloading(engine));

  layer::FastForward(89s);
  engine.Poll();
  EXPECT_EQ(engine.State(), STATE_DOWNLOADING);
  layer::FastForward(2s);
  engine.Poll();
  ASSERT_EQ(engine.State(), STATE_DOWNLOAD_FAILED);
  // The poll goes on in state 10 without reports: its text has no percentage.
  const size_t reports = m_notify->Reports().size();
  for (int i = 0; i < 5; ++i) engine.Poll();
  EXPECT_EQ(engine.State(), STATE_DOWNLOAD_FAILED);
  EXPECT_EQ(m_notify->Reports().size(), reports);

  // The seeder finds the engine through the tracker and connects to it.
  m_swarm->AddSeeder(256 * 1024);
  ASSERT_TRUE(PollUntil(engine, [&] { return engine.State() != STATE_DOWNLOAD_FAILED; }, kTimeout));
  EXPECT_EQ(engine.State(), STATE_DOWNLOADING);
  EXPECT_GT(m_notify->ProgressCount(), 0u);
  ASSERT_TRUE(PollUntil(engine, [&] { return engine.State() == STATE_DOWNLOADED; }, kTimeout));
  EXPECT_EQ(swarm::Sha256OfFile(TempFolder() / m_swarm->Options().name), m_swarm->PayloadSha256());
}

TEST_F(StalledDownload, AFileCheckWithoutBytesKeepsStateTen) {
  StartSwarm(0, 0);
  CBTEngine engine;
  ASSERT_NO_FATAL_FAILURE(StartDownloading(engine));
  layer::FastForward(91s);
  engine.Poll();
  ASSERT_EQ(engine.State(), STATE_DOWNLOAD_FAILED);

  // The library checks the files again (and counts its payload anew after):
  // no byte came, so no state 2, neither during the check nor after it.
  const lt::torrent_handle torrent = engine.m_torrents.front();
  torrent.force_recheck();
  int pollsWhileChecking = 0;
  ASSERT_TRUE(PollUntil(
      engine,
      [&] {
        EXPECT_EQ(engine.State(), STATE_DOWNLOAD_FAILED);
        const bool checking = torrent.status().state != lt::torrent_status::downloading;
        pollsWhileChecking += checking;
        return !checking && pollsWhileChecking > 0;
      },
      kTimeout));
  for (int i = 0; i < 5; ++i) engine.Poll();
  EXPECT_EQ(engine.State(), STATE_DOWNLOAD_FAILED);
}

TEST_F(StalledDownload, PausedDownloadNeverEntersStateTen) {
  StartSwarm(0, 0);
  CBTEngine engine;
  ASSERT_NO_FATAL_FAILURE(StartDownloading(engine));
  engine.Pause();
  engine.Poll();
  for (int i = 0; i < 3; ++i) {
    layer::FastForward(100s);
    engine.Poll();
    EXPECT_EQ(engine.State(), STATE_DOWNLOADING);
  }
  // Continued, the wait starts again: not at once, but after ninety seconds.
  engine.Resume();
  engine.Poll();
  EXPECT_EQ(engine.State(), STATE_DOWNLOADING);
  layer::FastForward(91s);
  engine.Poll();
  EXPECT_EQ(engine.State(), STATE_DOWNLOAD_FAILED);
}

TEST_F(StalledDownload, ExitInStateTenSavesResumeDataAsFromStateTwo) {
  StartSwarm(1, 256 * 1024);
  CBTEngine engine;
  ASSERT_NO_FATAL_FAILURE(StartDownloading(engine));
  ASSERT_TRUE(PollUntil(
      engine, [&] { return engine.m_torrents.front().status().total_wanted_done >= swarm::kMiB; }, kTimeout));
  m_swarm->StopSeeders();
  // Blocks already on their way may still land before the wait begins.
  ASSERT_TRUE(PollUntil(
      engine,
      [&] {
        layer::FastForward(10s);
        return engine.State() == STATE_DOWNLOAD_FAILED;
      },
      kTimeout));
  const int had = engine.m_torrents.front().status().num_pieces;
  ASSERT_GT(had, 0);
  engine.Shutdown(true);

  const fs::path resumeFile = TempFolder() / (m_swarm->Options().name + ".tmp");
  ASSERT_TRUE(fs::exists(resumeFile)) << "no resume data from state 10";
  lt::error_code ec;
  const lt::add_torrent_params saved = lt::read_resume_data(swarm::ReadFile(resumeFile), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(saved.have_pieces.count(), had);
}

}  // namespace
