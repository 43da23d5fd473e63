// Where the bytes come from: peers first, the web seed only to keep the
// compiled-in floor pace; a download with no source says so (state 10) and
// goes on when one appears; a complete download is never fetched again.
#include <algorithm>
#include <fstream>

#include <libtorrent/read_resume_data.hpp>

#include "build_config.h"
#include "inst_run_test.h"
#include "swarm/metainfo_maker.h"
#include "tray_texts.h"

namespace e2e {
namespace {

constexpr int kFloor = build_config::kWebSeedFloorKiB * 1024;

Predicate PercentAtLeast(int least) {
  return [least](const Event& event) {
    const std::optional<int> percent = text::DownloadPercent(event.Get("tip"));
    return event.kind == "tray" && percent && *percent >= least;
  };
}

Predicate AnyPercent() { return PercentAtLeast(0); }

class DownloadSources : public InstRunTest {
 protected:
  void SetUp() override {
    if (kFloor == 0) GTEST_SKIP() << "built without a web-seed floor (INST_WEB_SEED_FLOOR_KIB=0)";
  }

  std::filesystem::path ResumeFile() const { return m_sandbox.TempFolder() / (std::string(kTorrentName) + ".tmp"); }

  // Bytes of the file the server sent for urlPath, from its log (finished requests only).
  int64_t WebSeedBytes(const std::string& urlPath) {
    m_swarm->Http().Stop();  // flushes the log
    return m_swarm->Http().BytesServed(urlPath);
  }

  // Waits for the completion balloon from the download's start on, and
  // returns how many seconds the peers took to send their first bytes.
  std::optional<double> AwaitDownloadedTimingThePeers(std::chrono::seconds timeout) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<double> peersBegan;
    std::optional<Event> downloaded;
    while (!downloaded && std::chrono::steady_clock::now() < started + timeout) {
      downloaded = m_desktop->WaitFor(Balloon(text::kDownloaded), 100ms);
      if (!peersBegan && m_swarm->SeedersUploaded() > 0) {
        peersBegan = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      }
    }
    if (!downloaded) ADD_FAILURE() << "never saw the completion balloon";
    if (!peersBegan) ADD_FAILURE() << "no peer sent anything";
    return downloaded ? peersBegan : std::nullopt;
  }

  bool SawTip(std::string_view tip) const {
    const std::vector<Event> records = TrayRecords();
    return std::any_of(records.begin(), records.end(), [&](const Event& e) { return e.Get("tip") == tip; });
  }

  // Fast-forwards the program's clock past the stall time until it shows
  // state 10: bytes still on their way when the sources went start the wait again.
  bool AwaitDownloadFailed() {
    for (int i = 0; i < 3; ++i) {
      SettleHandler();
      m_desktop->FastForward(91s);
      if (m_desktop->WaitFor(Tip(text::kDownloadFailed), 5s)) return true;
    }
    ADD_FAILURE() << "never saw the download-failed tooltip";
    return false;
  }
};

// The peers get a head start, and the web seed makes up the floor only while
// they fall behind it: on a busy machine their first bytes may come late, and
// until then the floor's pace is the web seed's to keep. What it may carry is
// therefore reckoned from when the peers began, as the test sees it.
TEST_F(DownloadSources, HealthySwarmCarriesTheDownloadAndLeavesTheWebSeedNearlyIdle) {
  SwarmSetup setup;
  setup.installer.size = static_cast<size_t>(kFloor) * 48;
  setup.seeders = 2;
  setup.seederUploadLimit = 2 * kFloor;  // together four times the floor
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(Await(AnyPercent(), 60s, "the download's start"));
  const std::optional<double> waitedForPeers = AwaitDownloadedTimingThePeers(180s);
  ASSERT_TRUE(waitedForPeers);
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());

  const auto payload = static_cast<int64_t>(setup.installer.size);
  const int64_t fromPeers = m_swarm->SeedersUploaded();
  const int64_t fromWebSeed = WebSeedBytes(setup.webSeedUrlPath);
  // Twice the floor for every second the peers took, the web seed's catching up included.
  const auto beforePeers = static_cast<int64_t>(2 * kFloor * *waitedForPeers);
  RecordProperty("peer_bytes", std::to_string(fromPeers));
  RecordProperty("web_seed_bytes", std::to_string(fromWebSeed));
  RecordProperty("seconds_before_the_peers", std::to_string(*waitedForPeers));
  EXPECT_GE(fromPeers, payload * 95 / 100 - beforePeers);
  EXPECT_LE(fromWebSeed, payload / 10 + beforePeers) << "the web seed carried the download";
}

TEST_F(DownloadSources, PeersVanishingHalfwayCompleteThroughTheWebSeed) {
  SwarmSetup setup;
  setup.installer.size = static_cast<size_t>(kFloor) * 16;
  setup.seeders = 1;
  setup.seederUploadLimit = 2 * kFloor;
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(Await(PercentAtLeast(50), 120s, "half of the download"));
  const int64_t fromPeers = m_swarm->SeedersUploaded();
  m_swarm->StopSeeders();

  ASSERT_TRUE(AwaitDownloaded(180s));
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
  const auto payload = static_cast<int64_t>(setup.installer.size);
  EXPECT_GE(fromPeers, payload / 3);
  EXPECT_GT(WebSeedBytes(setup.webSeedUrlPath), 0);
  EXPECT_FALSE(SawTip(text::kDownloadFailed));
}

TEST_F(DownloadSources, NoSourceShowsDownloadFailedUntilASeederAppears) {
  SwarmSetup setup;
  setup.installer.size = 1024 * 1024;
  setup.webSeedUrlPath = "/moved/VI2011_X64.EXE";  // the program's web seed answers 404
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(Await(AnyPercent(), 60s, "the download's start"));
  // The wait begins with the poll's first look, within a second or so of the
  // start; some eighty-five seconds later it is not yet a failure.
  SettleHandler();
  ASSERT_TRUE(m_desktop->FastForward(82s));
  m_desktop->Drain(2s);
  EXPECT_FALSE(SawTip(text::kDownloadFailed)) << "before ninety seconds";

  ASSERT_TRUE(AwaitDownloadFailed());
  EXPECT_EQ(MenuItems("right"), std::vector<std::string>{std::string(text::kMenuExit)});
  ASSERT_NO_FATAL_FAILURE(CloseMenu(std::nullopt));

  // The engine kept trying: a seeder that appears finds it through the tracker.
  m_swarm->AddSeeder(256 * 1024);
  ASSERT_TRUE(Await(AnyPercent(), 60s, "the download going on"));
  ASSERT_TRUE(AwaitDownloaded(120s));
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
}

TEST_F(DownloadSources, ExitFromDownloadFailedKeepsWhatWasFetched) {
  SwarmSetup setup;
  setup.installer.size = 4 * 1024 * 1024;
  setup.seeders = 1;
  setup.seederUploadLimit = 256 * 1024;
  setup.webSeedUrlPath = "/moved/VI2011_X64.EXE";
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(Await(PercentAtLeast(25), 90s, "a quarter of the download"));
  m_swarm->StopSeeders();
  ASSERT_TRUE(AwaitDownloadFailed());

  ASSERT_TRUE(m_desktop->ClickIcon("left"));
  ASSERT_TRUE(Await(MenuOpened(), 10s, "the menu"));
  ChooseFinalMenuItem();
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 90s));
  ASSERT_TRUE(std::filesystem::exists(ResumeFile())) << "no resume data";
  lt::error_code error;
  const lt::add_torrent_params resume = lt::read_resume_data(swarm::ReadFile(ResumeFile()), error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_GT(resume.have_pieces.count(), 0);
}

TEST_F(DownloadSources, PauseNeverLeadsToDownloadFailed) {
  SwarmSetup setup;
  setup.installer.size = 4 * 1024 * 1024;
  setup.seeders = 1;
  setup.seederUploadLimit = 512 * 1024;
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(Await(PercentAtLeast(1), 60s, "download progress"));

  ASSERT_EQ(MenuItems("left"), std::vector<std::string>{std::string(text::kMenuPause)});
  ASSERT_NO_FATAL_FAILURE(CloseMenu(0));
  for (int i = 0; i < 3; ++i) {
    m_desktop->Drain(2s);
    ASSERT_TRUE(m_desktop->FastForward(100s));
  }
  m_desktop->Drain(3s);
  EXPECT_FALSE(SawTip(text::kDownloadFailed)) << "a paused download failed";
  ASSERT_EQ(MenuItems("left"), std::vector<std::string>{std::string(text::kMenuContinue)});
  ASSERT_NO_FATAL_FAILURE(CloseMenu(0));
  ASSERT_TRUE(AwaitDownloaded(120s));
  EXPECT_FALSE(SawTip(text::kDownloadFailed));
}

TEST_F(DownloadSources, ThirdRunAfterAnInterruptedAndCompletedDownloadFetchesNothing) {
  SwarmSetup setup;
  setup.installer.size = 4 * 1024 * 1024;
  setup.seeders = 1;
  setup.seederUploadLimit = 256 * 1024;
  // Only the seeder serves, so its upload counts every byte the program got.
  setup.webSeedUrlPath = "/moved/VI2011_X64.EXE";
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));

  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(Await(PercentAtLeast(25), 90s, "a quarter of the download"));
  ASSERT_TRUE(m_desktop->CloseWindow());
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 90s));
  ASSERT_TRUE(std::filesystem::exists(ResumeFile())) << "the interrupted run left no resume data";

  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(AwaitDownloaded(120s));
  EXPECT_FALSE(std::filesystem::exists(ResumeFile())) << "the complete download kept its resume data";
  ASSERT_TRUE(m_desktop->CloseWindow());
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 90s));
  EXPECT_FALSE(std::filesystem::exists(ResumeFile()));
  const int64_t afterSecondRun = m_swarm->SeedersUploaded();

  // The web seed is there for the third run, at the program's own address.
  const std::string programsWebSeed = SwarmSetup{}.webSeedUrlPath;
  m_swarm->Http().Publish(programsWebSeed, m_swarm->PayloadFile());
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(AwaitDownloaded(120s));
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
  EXPECT_EQ(m_swarm->SeedersUploaded(), afterSecondRun) << "the third run fetched again from the seeder";
  EXPECT_EQ(WebSeedBytes(programsWebSeed), 0) << "the third run fetched again from the web seed";
}

}  // namespace
}  // namespace e2e
