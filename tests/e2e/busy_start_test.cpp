// A start against a busy download server: the signed .torrent is tried again
// while the server answers 503, the state stays "preparing" meanwhile, and
// the window answers at any moment of the wait (the menu's exit, the end of
// the Windows session, a close), however long the server holds a fetch.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "inst_run_test.h"
#include "swarm/child_process.h"
#include "swarm/scripted_http_server.h"
#include "tray_texts.h"

namespace e2e {
namespace {

constexpr char kTorrentPath[] = "/download/torrents/VI2011_x64.exe.torrent";
constexpr char kSignaturePath[] = "/download/torrents/VI2011_x64.exe.torrent.minisig";
constexpr char kWebSeedPath[] = "/VI2011/VI2011_X64.EXE";
constexpr int kDownloadServerPort = 8080;

class BusyStart : public InstRunTest {
 protected:
  // The swarm's files behind a scripted server at the program's download server.
  void StartBusySwarm() {
    SwarmSetup setup;
    setup.httpPort = swarm::FreePort("127.0.0.1");
    ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
    m_server = std::make_unique<swarm::ScriptedHttpServer>("127.0.0.1", kDownloadServerPort);
    m_server->Serve(kTorrentPath, m_swarm->TorrentFile());
    m_server->Serve(kSignaturePath, m_swarm->SignatureFile());
    m_server->Serve(kWebSeedPath, m_swarm->PayloadFile());
  }
  size_t Answered(const std::string& path, int status) const {
    const auto requests = m_server->Requests(path);
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                             [&](const auto& request) { return request.status == status; }));
  }
  // The fetch of the .torrent has reached the server, which holds it.
  bool FetchHeld() const {
    return swarm::WaitUntil([&] { return !m_server->Requests(kTorrentPath).empty(); }, std::chrono::seconds(30));
  }

  std::unique_ptr<swarm::ScriptedHttpServer> m_server;
};

TEST_F(BusyStart, MetainfoBusyForAWhileTheRunStartsAndFinishes) {
  ASSERT_NO_FATAL_FAILURE(StartBusySwarm());
  m_server->AnswerNext(kTorrentPath, 2, 503, 1);
  m_server->AnswerNext(kSignaturePath, 2, 503, std::nullopt);
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(AwaitDownloaded());
  EXPECT_EQ(Answered(kTorrentPath, 503), 2u);
  EXPECT_EQ(Answered(kSignaturePath, 503), 2u);
  EXPECT_EQ(m_desktop->WaitFor(Tip(text::kResourceFailed), 0ms), std::nullopt) << "the start failed meanwhile";
}

TEST_F(BusyStart, AServerThatStaysBusyEndsTheStartOnlyOnceItsBudgetIsSpent) {
  ASSERT_NO_FATAL_FAILURE(StartBusySwarm());
  m_server->Answer(kTorrentPath, 503, std::nullopt);
  ASSERT_NO_FATAL_FAILURE(Launch());
  // The first wait is a second at most: a few attempts in three seconds, and no failure.
  m_desktop->Drain(3s);
  EXPECT_GE(Answered(kTorrentPath, 503), 2u) << "the start was not tried again";
  EXPECT_EQ(m_desktop->WaitFor(Tip(text::kResourceFailed), 0ms), std::nullopt) << "the start gave up early";
  ASSERT_TRUE(AwaitStartGivenUp());
  EXPECT_TRUE(DownloadPercents().empty());
}

TEST_F(BusyStart, TheWindowAnswersWhileTheServerHoldsTheFetch) {
  ASSERT_NO_FATAL_FAILURE(StartBusySwarm());
  m_server->Stall(kTorrentPath, 120s);
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(FetchHeld());
  const std::optional<Event> icon = Await(TrayMessage("add"), 10s, "the icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Get("tip"), text::kPreparing);

  // The Windows session ends: the program is to start again at the next logon.
  ASSERT_TRUE(m_desktop->EndSession(5s));
  EXPECT_TRUE(std::filesystem::exists(m_sandbox.AutostartEntry()));
  // The menu offers the exit, and the exit ends the run.
  EXPECT_EQ(MenuItems("left"), std::vector<std::string>{std::string(text::kMenuExit)});
  CloseMenu(std::nullopt);
  ASSERT_TRUE(m_desktop->ClickIcon("right"));
  ASSERT_TRUE(Await(MenuOpened(), 10s, "the menu"));
  ChooseFinalMenuItem();
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 10s));
}

TEST_F(BusyStart, ACloseWhileTheServerHoldsTheFetchEndsTheRunAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartBusySwarm());
  m_server->Stall(kTorrentPath, 120s);
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(FetchHeld());
  // The run may end before the close's answer is sent: its end is what counts.
  (void)m_desktop->CloseWindow();
  // The fetch would hold it for its two-minute time-out.
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 10s));
}

}  // namespace
}  // namespace e2e
