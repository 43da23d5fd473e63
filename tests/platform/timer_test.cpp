// Timers: run by the owner thread's message loop, thread timers through their
// callback, window timers as WM_TIMER, and the layer's clock fast-forwarded.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/linux/layer_clock.h"
#include "platform/win32.h"
#include "test_window.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT kExitTimerMs = 1200000;  // twenty minutes
constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kSent = WM_USER + 2;

struct CallbackCall {
  HWND hwnd;
  UINT msg;
  UINT_PTR id;
  DWORD thread;
};
std::vector<CallbackCall> g_callbacks;

void CALLBACK RecordCallback(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
  g_callbacks.push_back({hwnd, msg, id, GetCurrentThreadId()});
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_callbacks.clear();
    m_hwnd = test_window::Create();
    ASSERT_TRUE(m_hwnd);
  }
  void TearDown() override {
    // The handler refers to the test's locals, gone by now.
    test_window::SetHandler(nullptr);
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
  }

  // The next message, or the watchdog's if none comes in time.
  MSG Next() {
    const test_window::Watchdog watchdog(m_hwnd);
    MSG msg = {};
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    return msg;
  }

  HWND m_hwnd = nullptr;
};

TEST_F(TimerTest, ThreadTimerCallbackRunsFromDispatchMessageUntilKilled) {
  const UINT_PTR id = SetTimer(nullptr, 0, 10, RecordCallback);
  ASSERT_NE(id, 0u);
  const UINT_PTR another = SetTimer(nullptr, 0, kExitTimerMs, RecordCallback);
  EXPECT_NE(another, 0u);
  EXPECT_NE(another, id);  // a thread timer gets a new id each time
  KillTimer(nullptr, another);

  const MSG msg = Next();
  ASSERT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, id);
  EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&RecordCallback));
  EXPECT_TRUE(g_callbacks.empty());  // not before the dispatch

  DispatchMessageW(&msg);
  ASSERT_EQ(g_callbacks.size(), 1u);
  EXPECT_EQ(g_callbacks[0].hwnd, nullptr);
  EXPECT_EQ(g_callbacks[0].msg, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(g_callbacks[0].id, id);
  EXPECT_EQ(g_callbacks[0].thread, GetCurrentThreadId());

  // Killed, it is gone: the slower window timer set after it comes first.
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id));
  constexpr UINT_PTR kFence = 7;
  SetTimer(m_hwnd, kFence, 200, nullptr);
  const MSG after = Next();
  EXPECT_EQ(after.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(after.hwnd, m_hwnd);
  EXPECT_EQ(after.wParam, kFence);
  DispatchMessageW(&msg);  // a stale WM_TIMER of a killed timer calls nothing
  EXPECT_EQ(g_callbacks.size(), 1u);
}

TEST_F(TimerTest, WindowTimerArrivesAsWmTimerToTheWindow) {
  std::vector<WPARAM> timers;
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_TIMER) timers.push_back(wParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  EXPECT_NE(SetTimer(m_hwnd, 0, 10, nullptr), 0u);  // success is never 0, even for id 0
  const MSG msg = Next();
  ASSERT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.hwnd, m_hwnd);
  EXPECT_EQ(msg.lParam, 0);
  DispatchMessageW(&msg);
  EXPECT_EQ(timers, (std::vector<WPARAM>{0}));
}

TEST_F(TimerTest, SettingAWindowTimerAgainRestartsIt) {
  constexpr UINT_PTR kExit = 0;
  constexpr UINT_PTR kFence = 7;
  SetTimer(m_hwnd, kExit, 1000, nullptr);
  layer::FastForward(600ms);
  SetTimer(m_hwnd, kExit, 1000, nullptr);  // now due 1000 ms from here, not 400
  layer::FastForward(600ms);
  // Had the first setting kept running, it would be overdue and come before this.
  SetTimer(m_hwnd, kFence, 10, nullptr);
  MSG msg = Next();
  ASSERT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, kFence);
  KillTimer(m_hwnd, kFence);

  layer::FastForward(400ms);
  msg = Next();
  ASSERT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, kExit);
}

TEST_F(TimerTest, FastForwardFiresALongTimerAtOnce) {
  SetTimer(m_hwnd, 0, kExitTimerMs, nullptr);
  const auto start = std::chrono::steady_clock::now();
  // Usually jumps while this thread already waits in GetMessageW, which must wake.
  std::thread jumper([] {
    std::this_thread::sleep_for(100ms);
    layer::FastForward(std::chrono::milliseconds(kExitTimerMs));
  });
  const MSG msg = Next();
  jumper.join();
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.hwnd, m_hwnd);
  EXPECT_LT(std::chrono::steady_clock::now() - start, test_window::kPatience);
}

TEST(TickCount, RunsOnTheTimersClockAndFollowsAFastForward) {
  const ULONGLONG before = GetTickCount64();
  std::this_thread::sleep_for(20ms);
  const ULONGLONG later = GetTickCount64();
  EXPECT_GE(later - before, 20u);
  layer::FastForward(90s);
  const ULONGLONG after = GetTickCount64();
  EXPECT_GE(after - later, 90000u);
  EXPECT_LT(after - later, 90000u + 10000u);
}

TEST_F(TimerTest, WmTimerComesOnlyWhenNoSentOrPostedMessageWaits) {
  std::vector<UINT> handled;
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    handled.push_back(msg);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  SetTimer(m_hwnd, 0, 10, nullptr);
  layer::FastForward(1s);  // overdue before anything else is queued
  PostMessageW(m_hwnd, kPosted, 0, 0);
  std::thread sender([this] { SendMessageW(m_hwnd, kSent, 0, 0); });
  ASSERT_TRUE(test_window::AwaitPendingSends(m_hwnd, 1));

  for (int i = 0; i < 2; ++i) {
    const MSG msg = Next();
    DispatchMessageW(&msg);
  }
  // Wherever the sent message came, it has been handled before the next timer.
  KillTimer(m_hwnd, 0);
  PostMessageW(m_hwnd, kPosted, 0, 0);
  const MSG last = Next();
  sender.join();
  EXPECT_EQ(last.message, kPosted);
  EXPECT_EQ(handled, (std::vector<UINT>{kSent, kPosted, WM_TIMER}));
}

TEST_F(TimerTest, TimersBelongToTheWindowsThreadAndDieWithTheWindow) {
  UINT_PTR fromOther = 1;
  std::thread([&] { fromOther = SetTimer(m_hwnd, 3, 10, nullptr); }).join();
  EXPECT_EQ(fromOther, 0u);

  SetTimer(m_hwnd, 3, 10, nullptr);
  DestroyWindow(m_hwnd);
  m_hwnd = test_window::Create();
  SetTimer(m_hwnd, 4, 200, nullptr);
  const MSG msg = Next();
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 4u);  // the destroyed window's timer 3 never fires
}

}  // namespace
