// The engine's state changes reach the window through the real notification
// object and the layer's SendMessageW: nested on the window's own thread,
// blocking on any other, and safe against the window going away meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/bt_notify_imp.h"
#include "app/tray_messages.h"
#include "engine/bt_engine.h"
#include "engine/bt_notify.h"
#include "platform/win32.h"

namespace {

using namespace std::chrono_literals;

struct Report {
  WPARAM percent;
  int state;
  bool workerDone;  // whether the reporting thread had already returned
};

std::vector<Report> g_reports;
std::atomic<bool> g_workerDone{false};
// Only the closing test ends its loop by the window's destruction; elsewhere a
// quit message would be left for the next test's loop.
bool g_quitOnDestroy = false;
// The report after which the window destroys itself, or 0. Closing from inside
// the stream is the only sure way to close mid-stream: sent reports go before
// any posted WM_CLOSE, so a posted one may wait for the whole stream.
size_t g_destroyAtReport = 0;

LRESULT CALLBACK RecordingWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_BT_PROGRESS) {
    g_reports.push_back({wParam, g_BTEngine.State(), g_workerDone.load()});
    if (g_reports.size() == g_destroyAtReport) DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) {
    g_pNotifyUI.Reset();
    if (g_quitOnDestroy) PostQuitMessage(0);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class StateReport : public testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      WNDCLASSEXW wc = {};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = RecordingWndProc;
      wc.lpszClassName = L"StateReportTest";
      return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    g_reports.clear();
    g_workerDone = false;
    g_quitOnDestroy = false;
    g_destroyAtReport = 0;
    hwnd_ = CreateWindowExW(0, L"StateReportTest", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    g_pNotifyUI.Set(std::make_shared<CBTNotifyImp>(hwnd_));
  }
  void TearDown() override {
    g_pNotifyUI.Reset();
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    // Leave the engine as the process found it, so its shutdown at exit does nothing.
    InterlockedExchange(&g_BTEngine.m_state, STATE_PREPARING);
  }

  // Runs the message loop until quit or until the deadline passes.
  void PumpUntil(const std::atomic<bool>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A short thread timer wakes the loop so the deadline is seen.
    const UINT_PTR wake = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {});
    MSG msg;
    while (!done && std::chrono::steady_clock::now() < deadline && GetMessageW(&msg, nullptr, 0, 0)) {
      DispatchMessageW(&msg);
    }
    KillTimer(nullptr, wake);
  }

  HWND hwnd_ = nullptr;
};

TEST_F(StateReport, OnTheWindowsThreadItReentersTheWindowProcedureAtOnce) {
  g_BTEngine.SetState(STATE_DOWNLOADING);
  ASSERT_EQ(g_reports.size(), 1u) << "handled before SetState returned";
  EXPECT_EQ(g_reports[0].percent, 0u);
  EXPECT_EQ(g_reports[0].state, STATE_DOWNLOADING);
}

TEST_F(StateReport, SettingTheSameStateStillReports) {
  g_BTEngine.SetState(STATE_SEEDING);
  g_BTEngine.SetState(STATE_SEEDING);
  EXPECT_EQ(g_reports.size(), 2u);
}

TEST_F(StateReport, FromAnotherThreadItReturnsOnlyAfterTheWindowHandledIt) {
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    g_BTEngine.SetState(STATE_INSTALLED);
    g_workerDone = true;
    finished = true;
  });
  PumpUntil(finished, 10s);
  worker.join();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].state, STATE_INSTALLED);
  EXPECT_FALSE(g_reports[0].workerDone) << "the sender was still blocked while the window handled the report";
}

TEST_F(StateReport, TheReportCarriesTheTruncatedPercentage) {
  CBTNotifyImp notify(hwnd_);
  for (const double percent : {0.0, 42.7, 99.9, 100.0}) notify.OnProgress(percent, "", "", 0);
  ASSERT_EQ(g_reports.size(), 4u);
  EXPECT_EQ(g_reports[1].percent, 42u);
  EXPECT_EQ(g_reports[2].percent, 99u);
  EXPECT_EQ(g_reports[3].percent, 100u);
}

TEST_F(StateReport, ClosingTheWindowWhileAnotherThreadKeepsSettingStatesIsSafe) {
  std::atomic<bool> finished{false};
  std::atomic<int> sent{0};
  g_quitOnDestroy = true;
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) {
      g_BTEngine.SetState(i % 2 ? STATE_INSTALLING : STATE_INSTALLED);
      ++sent;
    }
    finished = true;
  });
  // Fifty reports get through; the fiftieth's handler destroys the window.
  g_destroyAtReport = 50;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  MSG msg;
  const UINT_PTR wake = SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {});
  while (std::chrono::steady_clock::now() < deadline && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  KillTimer(nullptr, wake);
  // The loop ended by the quit message of WM_DESTROY; the worker must finish on its own.
  const auto joinDeadline = std::chrono::steady_clock::now() + 10s;
  while (!finished && std::chrono::steady_clock::now() < joinDeadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(finished) << "a report blocked after the window was gone";
  worker.join();
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(g_pNotifyUI);
  EXPECT_EQ(g_reports.size(), 50u) << "reports after the window closed reached nobody";
  EXPECT_EQ(sent, 2000);
}

}  // namespace
