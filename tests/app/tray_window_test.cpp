// The real window procedure in this process, on the scriptable desktop: what
// a progress report shows, and what an installer thread that is still running
// does once the run has ended. The whole run is driven end to end in tests/e2e.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/session.hpp>

#include "app/tray_messages.h"
#include "app/tray_wnd_proc.h"
#include "config/config_store.h"
#include "desktop/desktop_client.h"
#include "engine/bt_engine.h"
#include "engine/bt_notify.h"
#include "engine/progress_report.h"
#include "installer/install_thread_hold.h"
#include "installer/install_thread_link.h"
#include "swarm/paused_download.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t kClassName[] = L"TrayWindowTest";
constexpr char kHoldVariable[] = "INST_TEST_INSTALLER_HOLD";
constexpr char kName[] = "VI2011_x64.exe";

// One desktop for the whole program: the layer connects to it once.
desktop_test::ScriptedDesktop& Desktop() { return desktop_test::ScriptedDesktop::ForThisProcess(); }

struct Report {
  double percent;
  std::string doneText;
  std::string rateText;
  int secondsLeft;
};

// Records every report and hands it on to the window's own object, if any.
class RecordingNotify final : public IBTNotifyUI {
 public:
  explicit RecordingNotify(std::shared_ptr<IBTNotifyUI> next = nullptr) : m_next(std::move(next)) {}
  void OnTorrentSize(const char*) override {}
  void OnProgress(double percent, const char* doneText, const char* rateText, int secondsLeft) override {
    {
      std::lock_guard lock(m_mutex);
      m_reports.push_back({percent, doneText, rateText, secondsLeft});
    }
    if (m_next) m_next->OnProgress(percent, doneText, rateText, secondsLeft);
  }
  std::vector<Report> Reports() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
  }

 private:
  std::shared_ptr<IBTNotifyUI> m_next;
  mutable std::mutex m_mutex;
  std::vector<Report> m_reports;
};

class TrayWindow : public testing::Test {
 protected:
  void SetUp() override {
    Desktop();
    static const bool registered = [] {
      WNDCLASSEXW wc = {};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = TrayWndProc;
      wc.lpszClassName = kClassName;
      return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    m_savedStore = g_ConfigStore;
    // A parameterised test's name holds a '/', which would make a folder inside a folder.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '.');
    m_folder = fs::temp_directory_path() / ("tray_window_test." + std::to_string(getpid()) + "." + name);
    fs::remove_all(m_folder);
    fs::create_directories(m_folder / "temp");
    fs::create_directories(m_folder / "program");
    g_ConfigStore.SetString("temp_path", (m_folder / "temp").wstring() + L"/");
    g_ConfigStore.SetString("save_path", (m_folder / "program").wstring() + L"/");
    g_ConfigStore.SetInt("install_mode", 1);
    // No try can fetch from there: the start's first attempt fails for good, in state 9.
    g_ConfigStore.SetString("torrent_address", L"gopher://127.0.0.1:9/VI2011_x64.exe.torrent");
    m_hwnd = CreateWindowExW(0, kClassName, L"", 0, 1, 1, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_hwnd, nullptr);
    ASSERT_TRUE(Desktop().Connected() || Desktop().WaitForConnection(10s));
    // The attempt's outcome comes as a message.
    MSG msg;
    for (int i = 0; i < 100 && g_BTEngine.State() != STATE_RESOURCE_FAILED && GetMessageW(&msg, nullptr, 0, 0) > 0; ++i) {
      DispatchMessageW(&msg);
    }
    ASSERT_EQ(g_BTEngine.State(), STATE_RESOURCE_FAILED);
  }

  void TearDown() override {
    if (IsWindow(m_hwnd)) {
      DestroyWindow(m_hwnd);
      DrainToQuit();
    }
    unsetenv(kHoldVariable);
    g_pNotifyUI.Reset();
    g_BTEngine.m_torrents.clear();
    g_BTEngine.m_session.reset();
    m_session.reset();
    // Leave the engine as the process found it, so its shutdown at exit does nothing.
    InterlockedExchange(&g_BTEngine.m_state, STATE_PREPARING);
    g_ConfigStore = m_savedStore;
    fs::remove_all(m_folder);
  }

  // The window's end posts the quit message: take it, so the next test's
  // loop does not end on it.
  static void DrainToQuit() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }

  fs::path Download() const { return m_folder / "temp" / kName; }

  // The download, admitted (paused, no network) so the engine can name it.
  void AdmitDownload() {
    const fs::path download = Download();
    std::ofstream(download, std::ios::binary) << std::string(64 * 1024, 'x');
    swarm::PausedDownload admitted = swarm::AdmitPaused(download, m_folder / "installer.torrent");
    m_session = std::move(admitted.session);
    g_BTEngine.m_torrents = {admitted.torrent};
  }

  // The completion balloon ends: the window starts the installer thread.
  void StartInstallation() {
    InterlockedExchange(&g_BTEngine.m_state, STATE_DOWNLOADED);
    SendMessageW(m_hwnd, WM_TRAY_NOTIFY, 0, NIN_BALLOONHIDE);
    ASSERT_EQ(g_BTEngine.State(), STATE_INSTALLING);
  }

  // WM_CLOSE while the thread is held: the run ends and the loop with it.
  void CloseWindow() {
    SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(m_hwnd));
    DrainToQuit();
  }

  bool SawQuestionSince(size_t mark) {
    Desktop().Drain(500ms);
    const std::vector<desktop_test::Event>& history = Desktop().History();
    for (size_t i = mark; i < history.size(); ++i) {
      if (history[i].kind == "messagebox") return true;
    }
    return false;
  }

  HWND m_hwnd = nullptr;
  fs::path m_folder;
  CConfigStore m_savedStore;
  std::unique_ptr<lt::session> m_session;
};

TEST_F(TrayWindow, ProgressReportWithARateReachesTheTooltip) {
  InterlockedExchange(&g_BTEngine.m_state, STATE_DOWNLOADING);
  const auto recorder = std::make_shared<RecordingNotify>(g_pNotifyUI.Get());
  // One torrent, 30,000,000 bytes wanted, 12,000,000 done, 200,000 bytes per second.
  ReportProgress(*recorder, {12'000'000, 30'000'000, 200'000, 1});
  const std::vector<Report> reports = recorder->Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_DOUBLE_EQ(reports[0].percent, 40.0);
  EXPECT_EQ(reports[0].doneText, "12.00 MB");
  EXPECT_EQ(reports[0].rateText, "200.00 KB/s");
  EXPECT_EQ(reports[0].secondsLeft, 90);
  EXPECT_TRUE(Desktop().WaitFor(desktop_test::TrayTip("Tessaral杀毒软件正在下载更新（完成40%）"), 10s))
      << "the tooltip shows 40 %";
}

TEST_F(TrayWindow, ProgressOfSeveralTorrentsIsTheirAverage) {
  const auto recorder = std::make_shared<RecordingNotify>();
  ReportProgress(*recorder, {24'000'000, 60'000'000, 400'000, 2});
  const std::vector<Report> reports = recorder->Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_DOUBLE_EQ(reports[0].percent, 40.0);
  EXPECT_EQ(reports[0].doneText, "12.00 MB");
  EXPECT_EQ(reports[0].rateText, "200.00 KB/s");
  EXPECT_EQ(reports[0].secondsLeft, 90) << "the time left of all the bytes at the summed rate";
}

// A thread held before it reads the settings and the torrent's name, while
// the run ends: let go afterwards, it reads nothing, asks nothing and ends.
TEST_F(TrayWindow, InstallThreadHeldBeforeReadingDoesNothingOnceTheRunHasEnded) {
  setenv(kHoldVariable, "read", 1);
  AdmitDownload();
  const size_t mark = Desktop().History().size();
  ASSERT_NO_FATAL_FAILURE(StartInstallation());
  ASSERT_TRUE(WaitForHeldInstallThread(10s));
  CloseWindow();

  const auto late = std::make_shared<RecordingNotify>();
  g_pNotifyUI.Set(late);  // would see a report from the thread
  ReleaseHeldInstallThread();
  EXPECT_FALSE(SawQuestionSince(mark)) << "the thread asked after the run had ended";
  EXPECT_EQ(g_BTEngine.State(), STATE_INSTALLING);
  EXPECT_TRUE(late->Reports().empty());
}

// A thread held before it reports its outcome, while the run ends: let go
// afterwards, it changes no state and reports nothing.
TEST_F(TrayWindow, InstallThreadHeldBeforeReportingDoesNothingOnceTheRunHasEnded) {
  setenv(kHoldVariable, "report", 1);
  AdmitDownload();
  ASSERT_NO_FATAL_FAILURE(StartInstallation());
  const std::optional<desktop_test::Event> question = Desktop().WaitFor("messagebox", 20s);
  ASSERT_TRUE(question);
  ASSERT_TRUE(Desktop().AnswerMessageBox(question->Get("id"), "no"));
  ASSERT_TRUE(WaitForHeldInstallThread(10s));
  CloseWindow();

  const auto late = std::make_shared<RecordingNotify>();
  g_pNotifyUI.Set(late);
  ReleaseHeldInstallThread();
  EXPECT_EQ(g_BTEngine.State(), STATE_INSTALLING) << "the thread set its outcome after the run had ended";
  EXPECT_TRUE(late->Reports().empty());
}

// The installer thread stores its outcome while the window closes in state 4:
// the end waits for the step under way, reads the state only then, and so
// removes the download as after any installation.
TEST_F(TrayWindow, OutcomeStoredWhileTheWindowClosesCountsForTheDownload) {
  AdmitDownload();
  InterlockedExchange(&g_BTEngine.m_state, STATE_INSTALLING);
  std::promise<void> inside;
  std::thread installer([&] {
    WithOpenRun([&] {
      inside.set_value();
      // Time for the window's end to reach the link and wait for this step.
      std::this_thread::sleep_for(1s);
      g_BTEngine.StoreState(STATE_SEEDING);
    });
  });
  inside.get_future().wait();
  CloseWindow();
  installer.join();
  EXPECT_EQ(g_BTEngine.State(), STATE_SEEDING);
  EXPECT_FALSE(fs::exists(Download())) << "the download stays after the installation";
}

struct MenuChoiceCase {
  const char* name;
  EngineState shownIn;   // the state when the menu opens
  bool paused;           // the session's pause flag then
  const char* item;      // what the menu shows
  EngineState chosenIn;  // the state when the item is chosen
  bool runEnds;
  bool pausedAfter;
};

void PrintTo(const MenuChoiceCase& c, std::ostream* out) { *out << c.name; }

class TrayMenuChoice : public TrayWindow, public testing::WithParamInterface<MenuChoiceCase> {};

// The state changes while the menu is open (a download that fails, or comes
// back): the choice does what its item said.
TEST_P(TrayMenuChoice, DoesWhatTheItemSaid) {
  const MenuChoiceCase& c = GetParam();
  AdmitDownload();
  g_BTEngine.m_session = std::move(m_session);
  if (c.paused) g_BTEngine.Pause();
  InterlockedExchange(&g_BTEngine.m_state, c.shownIn);

  // The user, on another thread: this one is the window's, and waits in the menu.
  bool chosen = false;
  std::thread user([&] {
    const std::optional<desktop_test::Event> menu = Desktop().WaitFor("menu", 10s);
    if (!menu) return;
    EXPECT_EQ(menu->GetAll("item"), std::vector<std::string>{c.item});
    InterlockedExchange(&g_BTEngine.m_state, c.chosenIn);
    chosen = Desktop().ChooseMenuItem(0);
  });
  SendMessageW(m_hwnd, WM_TRAY_NOTIFY, 0, WM_RBUTTONDOWN);
  user.join();
  ASSERT_TRUE(chosen) << "no menu to choose from";
  MSG command = {};
  ASSERT_GT(GetMessageW(&command, nullptr, 0, 0), 0);
  ASSERT_EQ(command.message, static_cast<UINT>(WM_COMMAND));
  DispatchMessageW(&command);

  const bool ended = !IsWindow(m_hwnd);
  EXPECT_EQ(ended, c.runEnds);
  EXPECT_EQ(g_BTEngine.IsPaused(), c.pausedAfter);
  if (ended) DrainToQuit();
}

INSTANTIATE_TEST_SUITE_P(
    StateChangedMeanwhile, TrayMenuChoice,
    testing::Values(MenuChoiceCase{"ExitShownThenTheDownloadCameBack", STATE_DOWNLOAD_FAILED, false, "退出",
                                   STATE_DOWNLOADING, true, false},
                    MenuChoiceCase{"PauseShownThenTheDownloadFailed", STATE_DOWNLOADING, false, "暂停",
                                   STATE_DOWNLOAD_FAILED, false, true},
                    MenuChoiceCase{"ContinueShownThenTheDownloadFailed", STATE_DOWNLOADING, true, "继续",
                                   STATE_DOWNLOAD_FAILED, false, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
