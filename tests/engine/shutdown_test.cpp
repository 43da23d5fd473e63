// The shutdown: resume data of an unfinished download, and the runs in which
// nothing may be written.
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/resume_answers.h"
#include "engine_sandbox.h"
#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kTimeout = std::chrono::seconds(120);
constexpr int64_t kPayloadSize = 8 * swarm::kMiB;
constexpr int kSeederLimit = 1024 * 1024;

class Shutdown : public EngineSandbox {
 protected:
  fs::path ResumeFile() const { return TempFolder() / "VI2011_x64.exe.tmp"; }

  std::unique_ptr<swarm::Swarm> StartSwarm(int seeders, int uploadLimit) {
    swarm::SwarmOptions options;
    options.folder = Folder() / "swarm";
    options.payloadSize = kPayloadSize;
    options.pieceSize = 64 * 1024;
    options.seeders = seeders;
    options.seederUploadLimit = uploadLimit;
    auto started = std::make_unique<swarm::Swarm>(options);
    g_ConfigStore.SetInt("interval", 0);
    SetString("track_server", started->AnnounceUrl());
    SetString("url_seed", started->Http().BaseUrl() + "/VI2011/none.exe");
    return started;
  }

  static int64_t Done(const CBTEngine& engine) { return engine.m_torrents.front().status().total_wanted_done; }
};

TEST_F(Shutdown, UnfinishedDownloadIsSavedAndContinuedByTheNextRun) {
  auto swarm = StartSwarm(1, kSeederLimit);
  // An older, longer record: the new one must replace it whole.
  swarm::WriteFile(ResumeFile(), std::vector<char>(100000, 'x'));

  int64_t doneAtExit = 0;
  {
    CBTEngine first;
    ASSERT_TRUE(first.AddTorrent(swarm->TorrentFile().wstring()));
    first.SetState(STATE_DOWNLOADING);
    ASSERT_TRUE(PollUntil(first, [&] { return Done(first) >= kPayloadSize / 4; }, kTimeout));
    doneAtExit = Done(first);
    first.Shutdown(true);
    EXPECT_FALSE(first.m_session);
  }
  const std::vector<char> record = swarm::ReadFile(ResumeFile());
  lt::error_code ec;
  const lt::add_torrent_params saved = lt::read_resume_data(record, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(saved.info_hashes, swarm->Metainfo()->info_hashes());
  EXPECT_LT(record.size(), 100000u);
  int64_t savedPieces = 0;
  for (const bool have : saved.have_pieces) savedPieces += have ? 1 : 0;
  EXPECT_GT(savedPieces * 64 * 1024, kPayloadSize / 8);
  EXPECT_EQ(std::distance(fs::directory_iterator(TempFolder()), fs::directory_iterator()), 2)
      << "only the download and its record";

  const int64_t servedBefore = swarm->SeedersUploaded();
  CBTEngine second;
  ASSERT_TRUE(second.AddTorrent(swarm->TorrentFile().wstring()));
  second.SetState(STATE_DOWNLOADING);
  ASSERT_TRUE(PollUntil(second, [&] { return second.State() == STATE_DOWNLOADED; }, kTimeout));
  EXPECT_EQ(swarm::Sha256OfFile(TempFolder() / "VI2011_x64.exe"), swarm->PayloadSha256());
  const int64_t servedToSecond = swarm->SeedersUploaded() - servedBefore;
  EXPECT_LE(servedToSecond, kPayloadSize - savedPieces * 64 * 1024 + 4 * 64 * 1024)
      << "saved " << savedPieces << " pieces, done at exit " << doneAtExit;
}

TEST_F(Shutdown, QueuedErrorAlertsAreDroppedAndTheAnswerStillWritten) {
  auto swarm = StartSwarm(0, 0);
  SetString("track_server", "http://127.0.0.1:9/announce");  // refused: an error alert
  CBTEngine engine;
  ASSERT_TRUE(engine.AddTorrent(swarm->TorrentFile().wstring()));
  engine.SetState(STATE_DOWNLOADING);
  // An alert is waiting when the shutdown begins (the wait leaves it queued).
  ASSERT_NE(engine.m_session->wait_for_alert(std::chrono::seconds(20)), nullptr);
  engine.Shutdown(true);
  lt::error_code ec;
  lt::read_resume_data(swarm::ReadFile(ResumeFile()), ec);
  EXPECT_FALSE(ec);
}

TEST_F(Shutdown, FailedAnswerCountsAndWritesNothing) {
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  lt::session session(lt::session_params(pack, {}));
  lt::add_torrent_params params;
  params.info_hashes.v1 = lt::sha1_hash("0123456789abcdefghij");
  params.save_path = TempFolder().string();
  const lt::torrent_handle handle = session.add_torrent(params);
  // Once saved, an unchanged torrent asked "only if modified" answers with a failure.
  handle.save_resume_data();
  bool firstAnswer = false;
  std::vector<lt::alert*> alerts;
  ASSERT_TRUE(swarm::WaitUntil(
      [&] {
        session.pop_alerts(&alerts);
        for (lt::alert* alert : alerts) firstAnswer = firstAnswer || lt::alert_cast<lt::save_resume_data_alert>(alert);
        return firstAnswer;
      },
      std::chrono::seconds(20)));
  handle.save_resume_data(lt::torrent_handle::only_if_modified);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(WriteResumeAnswers(session, 1, TempFolder().string(), std::chrono::seconds(20)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20)) << "the failure ended the wait";
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

TEST_F(Shutdown, MissingAnswerIsGivenUpAfterTheWait) {
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_int(lt::settings_pack::alert_mask, 0);
  lt::session session(lt::session_params(pack, {}));
  EXPECT_EQ(WriteResumeAnswers(session, 1, TempFolder().string(), std::chrono::milliseconds(300)), 1);
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

TEST_F(Shutdown, NothingIsWrittenOutsideTheDownload) {
  auto swarm = StartSwarm(1, 0);
  const std::vector<char> older = {'o', 'l', 'd'};
  swarm::WriteFile(ResumeFile(), older);

  {  // completed: the record is gone, since the next run would trust it over the complete file
    CBTEngine engine;
    ASSERT_TRUE(engine.AddTorrent(swarm->TorrentFile().wstring()));
    engine.SetState(STATE_DOWNLOADING);
    ASSERT_TRUE(PollUntil(engine, [&] { return engine.State() == STATE_DOWNLOADED; }, kTimeout));
    EXPECT_FALSE(fs::exists(ResumeFile())) << "removed at completion";
    engine.Shutdown(true);
    EXPECT_FALSE(engine.m_session);
    EXPECT_FALSE(fs::exists(ResumeFile())) << "written again at exit";
    swarm::WriteFile(ResumeFile(), older);
  }
  {  // started, not yet downloading
    CBTEngine engine;
    ASSERT_TRUE(engine.AddTorrent(swarm->TorrentFile().wstring()));
    engine.Shutdown(true);
    EXPECT_FALSE(engine.m_session);
    EXPECT_EQ(swarm::ReadFile(ResumeFile()), older);
  }
  {  // the .torrent fetch failed: no session was built
    CBTEngine engine;
    engine.SetState(STATE_RESOURCE_FAILED);
    engine.Shutdown(true);
    EXPECT_FALSE(engine.m_session);
  }
  {  // state 0 after a started session: it is left to the end of the process
    CBTEngine engine;
    engine.Init();
    engine.SetState(STATE_PREPARING);
    engine.Shutdown(true);
    EXPECT_TRUE(engine.m_session);
    engine.SetState(STATE_STARTED);
  }
}

TEST_F(Shutdown, WithFalseOnlyTheTimerStops) {
  auto swarm = StartSwarm(0, 0);
  CBTEngine engine;
  ASSERT_TRUE(engine.AddTorrent(swarm->TorrentFile().wstring()));
  engine.SetState(STATE_DOWNLOADING);
  const UINT_PTR timer = engine.m_timerId;
  engine.Shutdown(false);
  EXPECT_TRUE(engine.m_session);
  EXPECT_EQ(engine.m_timerId, timer);
  EXPECT_FALSE(fs::exists(ResumeFile()));
}

}  // namespace
