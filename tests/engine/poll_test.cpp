// The progress poll against a real session: when it reports, what it reports,
// and the completion.
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <fstream>

#include "engine/format_size.h"
#include "engine_sandbox.h"
#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"
#include "swarm/peer_session.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "VI2011_x64.exe";
constexpr int kPieceSize = 64 * 1024;
// Forty pieces are 2,621,440 bytes, so each piece is 2.5 percent of the payload.
constexpr int64_t kPayloadSize = 40 * kPieceSize;
constexpr auto kTimeout = std::chrono::seconds(60);

class Poll : public EngineSandbox {
 protected:
  void SetUp() override {
    // Must come first: it creates the folders used below and saves the store, which would
    // otherwise keep this test's addresses after TearDown.
    EngineSandbox::SetUp();
    // Nothing is expected to answer at this loopback port, so the payload on disk alone decides
    // how far a download gets.
    SetString("track_server", "http://127.0.0.1:9/announce");
    SetString("url_seed", "http://127.0.0.1:9/VI2011/VI2011_X64.EXE");
    m_payload = Folder() / "source" / kName;
    swarm::MakePayload(m_payload, kPayloadSize, 11);
    m_torrent = Folder() / "payload.torrent";
    swarm::TorrentOptions options;
    options.pieceSize = kPieceSize;
    swarm::WriteFile(m_torrent, swarm::MakeTorrent(m_payload, options));
  }

  // The first `pieces` pieces of the payload already in the temporary folder.
  void PlacePartialDownload(int pieces) const {
    const std::vector<char> all = swarm::ReadFile(m_payload);
    std::vector<char> part(all.begin(), all.begin() + pieces * kPieceSize);
    // The file keeps its full length with zeros after the given pieces. The zeroed pieces fail
    // their hash check, so with 10 pieces placed exactly 10 count as done; with 40 nothing is
    // zeroed.
    part.resize(all.size(), '\0');
    swarm::WriteFile(TempFolder() / kName, part);
  }

  // Admitted, checked, and in state 2 as the window leaves it.
  void StartDownloading(CBTEngine& engine) const {
    ASSERT_TRUE(engine.AddTorrent(m_torrent.wstring()));
    // These are the states after the check of the files; a payload that is already complete goes
    // to finished or seeding. Polling earlier would meet a torrent still being checked, which
    // gives no reports.
    ASSERT_TRUE(swarm::WaitUntil(
        [&] {
          const auto state = engine.m_torrents.front().status().state;
          return state == lt::torrent_status::downloading || state == lt::torrent_status::seeding ||
                 state == lt::torrent_status::finished;
        },
        kTimeout));
    engine.SetState(STATE_DOWNLOADING);
  }

  fs::path m_payload;
  fs::path m_torrent;
};

TEST_F(Poll, ReportsOnEveryIntervalPlusOneTicks) {
  const struct {
    int interval;
    int ticks;
    size_t reports;
  } cases[] = {{10, 33, 3}, {10, 10, 0}, {0, 5, 5}, {2, 7, 2}, {-1, 50, 0}};
  // Reports come on every (interval + 1)th tick: 33 ticks at interval 10 give 33 / 11 = 3, 10
  // ticks give none, and 7 ticks at interval 2 give 7 / 3 = 2. An interval of -1 gives none in 50
  // ticks. Each case takes a new engine so that counting starts at zero.
  for (const auto& c : cases) {
    g_ConfigStore.SetInt("interval", c.interval);
    CBTEngine engine;
    StartDownloading(engine);
    // Taken after StartDownloading, whose state change sends a zero report that must not be
    // counted.
    const size_t before = m_notify->Reports().size();
    for (int i = 0; i < c.ticks; ++i) engine.Poll();
    EXPECT_EQ(m_notify->Reports().size() - before, c.reports) << "interval " << c.interval;
    EXPECT_EQ(engine.State(), STATE_DOWNLOADING);
  }
}

TEST_F(Poll, CountsNothingOutsideTheDownloadStatesOrWithoutWindow) {
  g_ConfigStore.SetInt("interval", 0);
  CBTEngine engine;
  StartDownloading(engine);
  const size_t before = m_notify->Reports().size();
  for (const EngineState state : {STATE_PREPARING, STATE_STARTED, STATE_INSTALL_ERROR, STATE_RESOURCE_FAILED}) {
    // Written directly because SetState would send a zero report and spoil the final comparison of
    // counts.
    engine.m_state = state;
    engine.Poll();
    EXPECT_EQ(engine.m_pollTicks, 0u) << state;
  }
  engine.m_state = STATE_DOWNLOADING;
  // The engine loses its window here, but m_notify still owns the recorder, so its reports can be
  // read afterwards.
  g_pNotifyUI.Reset();
  engine.Poll();
  EXPECT_EQ(engine.m_pollTicks, 0u);
  EXPECT_EQ(m_notify->Reports().size(), before);
}

TEST_F(Poll, ReportGivesPercentDoneRateAndTimeLeft) {
  g_ConfigStore.SetInt("interval", 0);
  // 10 of 40 pieces are 25 percent, or 655,360 bytes done.
  PlacePartialDownload(10);
  CBTEngine engine;
  StartDownloading(engine);
  engine.Poll();
  const std::vector<ProgressReport> reports = m_notify->Reports();
  ASSERT_FALSE(reports.empty());
  const ProgressReport& last = reports.back();
  // No source answers: nothing arrives, so the rate is 0 and no time is estimated.
  EXPECT_DOUBLE_EQ(last.percent, 25.0);
  EXPECT_EQ(last.doneText, FormatSize(10.0 * kPieceSize, nullptr));
  EXPECT_EQ(last.rateText, "0.00 KB/s");
  EXPECT_EQ(last.secondsLeft, 0);
}

TEST_F(Poll, NoReportWhileChecking) {
  g_ConfigStore.SetInt("interval", 0);
  PlacePartialDownload(40);  // the whole payload: the check finds it complete
  CBTEngine engine;
  // The session has to exist before it can be paused, and it has to be paused before the torrent
  // is added, or the check could start at once.
  engine.Init();
  // A paused session holds the torrent in checking_files: it may not start the check.
  engine.Pause();
  ASSERT_TRUE(engine.AddTorrent(m_torrent.wstring()));
  engine.SetState(STATE_DOWNLOADING);
  const lt::torrent_handle handle = engine.m_torrents.front();
  ASSERT_TRUE(swarm::WaitUntil([&] { return handle.status().state == lt::torrent_status::checking_files; },
                               kTimeout));
  const size_t before = m_notify->Reports().size();
  for (int i = 0; i < 5; ++i) engine.Poll();
  // Guards the next line: if the check had run after all, a missing report would say nothing about
  // checking.
  ASSERT_EQ(handle.status().state, lt::torrent_status::checking_files) << "the check ran while paused";
  EXPECT_EQ(m_notify->Reports().size(), before) << "reported while the torrent waited for its check";
  EXPECT_EQ(engine.State(), STATE_DOWNLOADING);

  engine.Resume();
  EXPECT_TRUE(PollUntil(engine, [&] { return engine.State() == STATE_DOWNLOADED; }, kTimeout));
}

TEST_F(Poll, CompletionSetsStateThreeOnceAndCapsTheUpload) {
  g_ConfigStore.SetInt("interval", 0);
  PlacePartialDownload(40);  // the whole payload
  CBTEngine engine;
  StartDownloading(engine);
  const UINT_PTR timer = engine.m_timerId;
  const size_t before = m_notify->Reports().size();
  engine.Poll();
  EXPECT_EQ(engine.State(), STATE_DOWNLOADED);
  EXPECT_EQ(engine.m_timerId, timer) << "the identifier is kept";
  const std::vector<ProgressReport> reports = m_notify->Reports();
  ASSERT_EQ(reports.size(), before + 1) << "only the zero report of state 3";
  EXPECT_EQ(reports.back().percent, 0.0);
  // 61440 bytes per second is 60 * 1024.
  EXPECT_EQ(engine.m_session->get_settings().get_int(lt::settings_pack::upload_rate_limit), 61440);
}

TEST_F(Poll, EmptyTorrentListCountsAsFinished) {
  g_ConfigStore.SetInt("interval", 0);
  CBTEngine engine;
  // Init gives a session but no torrent, so the poll finds an empty list and moves straight to the
  // completed state.
  engine.Init();
  engine.SetState(STATE_DOWNLOADING);
  engine.Poll();
  EXPECT_EQ(engine.State(), STATE_DOWNLOADED);
}

// The cap is measured on the wire: a leecher downloads from the finished engine
// alone, with loopback peers put under the session's limits.
TEST_F(Poll, UploadAfterCompletionIsLimitedTo60KiBPerSecond) {
  g_ConfigStore.SetInt("interval", 0);
  PlacePartialDownload(40);
  CBTEngine engine;
  StartDownloading(engine);
  swarm::RateLimitLoopbackPeers(*engine.m_session);
  engine.Poll();
  ASSERT_EQ(engine.State(), STATE_DOWNLOADED);

  swarm::PeerOptions options;
  // The leecher gets a loopback address of its own, apart from the one it connects to.
  options.address = "127.0.0.5";
  swarm::PeerSession leecher(std::make_shared<lt::torrent_info>(m_torrent.string()), Folder() / "leecher", options);
  leecher.ConnectTo("127.0.0.1", engine.m_session->listen_port());
  ASSERT_TRUE(swarm::WaitUntil([&] { return leecher.Status().total_payload_download > 0; }, kTimeout));
  // Measuring starts a second after the first payload so that the opening burst is left out. At
  // 61440 bytes per second the payload lasts about 42 seconds, so the leecher cannot run out of
  // data during the 4 measured ones.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t start = leecher.Status().total_payload_download;
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const int64_t received = leecher.Status().total_payload_download - start;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double rate = static_cast<double>(received) / seconds;
  // The bounds are 82,944 and 30,720 bytes per second: wide enough for uneven scheduling, yet an
  // unlimited loopback transfer would exceed the upper one and a stalled one would miss the lower.
  EXPECT_LT(rate, 61440 * 1.35) << received << " bytes in " << seconds << " s";
  EXPECT_GT(rate, 61440 * 0.5) << received << " bytes in " << seconds << " s";
}

}  // namespace

namespace {

// The watch tick at which completion was first seen, or -1 before that.
int g_quietTicks = -1;

// Ends the message loop once the download is complete and the loop has run
// on for a while (or after a bounded number of ticks in any case).
void CALLBACK WatchLoop(HWND, UINT, UINT_PTR, DWORD) {
  static int ticks = 0;
  ++ticks;
  if (g_BTEngine.State() == STATE_DOWNLOADED && g_quietTicks < 0) g_quietTicks = ticks;
  // At 50 ms a tick, the loop runs on for about half a second after completion, time in which a
  // timer still polling would add reports. The limit of 600 ticks ends a stuck run after about 30
  // seconds.
  if ((g_quietTicks >= 0 && ticks - g_quietTicks >= 10) || ticks > 600) PostQuitMessage(0);
}

TEST_F(Poll, ThreadTimerOfTheMessageLoopDrivesThePollToCompletionOnce) {
  g_ConfigStore.SetInt("interval", 0);
  PlacePartialDownload(40);
  ASSERT_TRUE(g_BTEngine.AddTorrent(m_torrent.wstring()));
  ASSERT_NE(g_BTEngine.m_timerId, 0u);
  g_BTEngine.SetState(STATE_DOWNLOADING);
  const size_t before = m_notify->Reports().size();
  // A timer without a window calls back from DispatchMessage on this thread, so the loop below
  // serves both the engine's timer and this one.
  const UINT_PTR watch = SetTimer(nullptr, 0, 50, &WatchLoop);
  ASSERT_NE(watch, 0u);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  KillTimer(nullptr, watch);
  EXPECT_EQ(g_BTEngine.State(), STATE_DOWNLOADED);
  const std::vector<ProgressReport> reports = m_notify->Reports();
  // Checking and completion may leave a few progress reports; after state 3 only its zero report.
  ASSERT_GT(reports.size(), before);
  EXPECT_EQ(reports.back().percent, 0.0);
  size_t afterCompletion = 0;
  // Walks back from the newest report while the done text is "0 KB" and stops at the first real
  // progress report or at the reports made before the loop. A second zero report at the end would
  // make this 2.
  for (size_t i = reports.size(); i-- > before && reports[i].doneText == "0 KB";) ++afterCompletion;
  EXPECT_EQ(afterCompletion, 1u) << "the timer ran on after the completion";
}

}  // namespace
