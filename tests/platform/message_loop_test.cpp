// Windows and the message loop: creation with a synchronous WM_CREATE, the
// default procedure's WM_CLOSE, posting, the quit message and registered messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/window_registry.h"
#include "platform/win32.h"
#include "test_window.h"

namespace {

constexpr UINT kFirst = WM_USER + 1;
constexpr UINT kSecond = WM_USER + 2;

class MessageLoopTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The handler refers to the test's locals, gone by now.
    test_window::SetHandler(nullptr);
    // A test may have destroyed its window already. With the handler cleared above, a WM_DESTROY
    // from here no longer reaches the test's lambda.
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
  }

  // Runs the loop as wWinMain does; returns GetMessageW's last result and the
  // messages it dispatched.
  BOOL RunLoop(MSG& msg, std::vector<UINT>& dispatched) {
    // Guards against a loop that never ends: its message is recorded and breaks out, and the
    // result is then still above 0, so a test that expects FALSE fails instead of hanging.
    const test_window::Watchdog watchdog(m_hwnd);
    BOOL result;
    // 0 is WM_QUIT and a negative result an error, so WM_QUIT ends the loop without being recorded
    // as dispatched.
    while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
      dispatched.push_back(msg.message);
      if (msg.message == test_window::kWatchdogMessage) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return result;
  }

  HWND m_hwnd = nullptr;
};

class QuitCodeTest : public MessageLoopTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitCodeTest, PostQuitMessageEndsTheLoopWithItsCodeOncePostedMessagesAreDone) {
  m_hwnd = test_window::Create();
  ASSERT_TRUE(m_hwnd);
  PostMessageW(m_hwnd, kFirst, 0, 0);
  // The quit request is made between two posts, yet kSecond still comes out before WM_QUIT: posted
  // messages go first.
  PostQuitMessage(GetParam());
  PostMessageW(m_hwnd, kSecond, 0, 0);

  MSG msg = {};
  std::vector<UINT> dispatched;
  EXPECT_EQ(RunLoop(msg, dispatched), FALSE);
  EXPECT_EQ(dispatched, (std::vector<UINT>{kFirst, kSecond}));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  // wParam is unsigned, so the cast back to int is what makes -1 comparable.
  EXPECT_EQ(static_cast<int>(msg.wParam), GetParam());
}

INSTANTIATE_TEST_SUITE_P(ExitCodes, QuitCodeTest, ::testing::Values(0, 1, -1, 183));

TEST_F(MessageLoopTest, WmCloseThroughDefWindowProcDestroysTheWindow) {
  int destroyed = 0;
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_DESTROY) {
      ++destroyed;
      EXPECT_TRUE(IsWindow(hwnd));  // still a window while it hears of its end
      PostQuitMessage(0);
    }
    // WM_CLOSE goes to the default procedure like the rest, and it is that which destroys the
    // window.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  m_hwnd = test_window::Create();
  ASSERT_TRUE(m_hwnd);
  ASSERT_TRUE(PostMessageW(m_hwnd, WM_CLOSE, 0, 0));

  MSG msg = {};
  std::vector<UINT> dispatched;
  EXPECT_EQ(RunLoop(msg, dispatched), FALSE);
  // WM_DESTROY is sent straight to the window procedure and does not pass through the queue, so
  // only WM_CLOSE is dispatched.
  EXPECT_EQ(dispatched, (std::vector<UINT>{WM_CLOSE}));
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsWindow(m_hwnd));
  EXPECT_FALSE(PostMessageW(m_hwnd, kFirst, 0, 0));
}

TEST_F(MessageLoopTest, CreateRunsWmCreateBeforeItReturns) {
  struct Seen {
    bool created = false;
    bool isWindow = false;
    CREATESTRUCTW create = {};
  } seen;
  // Must be set before Create, because WM_CREATE already arrives during it.
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_CREATE) {
      seen.created = true;
      seen.isWindow = IsWindow(hwnd);
      // The structure is copied because the pointer is good only while the message is handled.
      seen.create = *reinterpret_cast<const CREATESTRUCTW*>(lParam);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  int param = 0;
  m_hwnd = test_window::Create(&param);
  ASSERT_TRUE(m_hwnd);
  EXPECT_TRUE(seen.created);
  EXPECT_TRUE(seen.isWindow);
  // The pointer given to Create arrives unchanged.
  EXPECT_EQ(seen.create.lpCreateParams, &param);
  EXPECT_EQ(std::wstring(seen.create.lpszName), L"test");
  EXPECT_EQ(seen.create.style, WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(seen.create.x, 1);
  EXPECT_EQ(seen.create.cy, 1);
  EXPECT_EQ(seen.create.hwndParent, nullptr);
}

TEST_F(MessageLoopTest, WmCreateReturningMinusOneFailsTheCreation) {
  HWND refused = nullptr;
  int destroyed = 0;
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_CREATE) {
      // Kept here because Create returns null, and the test still has to ask about the window that
      // was refused.
      refused = hwnd;
      // -1 from WM_CREATE refuses the window, which then hears WM_DESTROY once before Create
      // returns.
      return -1;
    }
    if (msg == WM_DESTROY) ++destroyed;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  EXPECT_EQ(test_window::Create(), nullptr);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(IsWindow(refused));
  EXPECT_EQ(destroyed, 1);
}

TEST_F(MessageLoopTest, OnlyTheOwnerThreadDestroysAWindow) {
  m_hwnd = test_window::Create();
  ASSERT_TRUE(m_hwnd);
  BOOL fromOther = TRUE;
  DWORD error = 0;
  std::thread([&] {
    fromOther = DestroyWindow(m_hwnd);
    // Read inside the thread, as the last error belongs to the thread that made the call.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(fromOther);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(m_hwnd));
  // The refused attempt left the window intact, so its owner can destroy it once; the handle is
  // dead for the second call.
  EXPECT_TRUE(DestroyWindow(m_hwnd));
  EXPECT_FALSE(DestroyWindow(m_hwnd));
}

TEST_F(MessageLoopTest, ClassesAreFoundByNameOnlyOnceRegistered) {
  m_hwnd = test_window::Create();  // registers the test class
  ASSERT_TRUE(m_hwnd);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"layertestwindow";  // class names ignore case
  // The name differs from the test class only in case and so counts as taken.
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  wc.cbSize = 48;  // a 32-bit Windows size, not this layout's
  wc.lpszClassName = L"LayerTestOther";
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The failed registration left no class behind, so its name cannot be used to create a window.
  EXPECT_EQ(CreateWindowExW(0, L"LayerTestOther", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(MessageLoopTest, TopLevelWindowsListsTheLiveWindows) {
  m_hwnd = test_window::Create();
  const HWND second = test_window::Create();
  ASSERT_TRUE(m_hwnd && second);
  std::vector<HWND> windows = layer::TopLevelWindows();
  EXPECT_NE(std::find(windows.begin(), windows.end(), m_hwnd), windows.end());
  EXPECT_NE(std::find(windows.begin(), windows.end(), second), windows.end());
  DestroyWindow(second);
  // The vector is a snapshot, so the list is taken again after the window is destroyed.
  windows = layer::TopLevelWindows();
  EXPECT_EQ(std::find(windows.begin(), windows.end(), second), windows.end());
}

TEST(RegisterWindowMessage, OneNameGivesOneIdFrom0xC000Up) {
  const UINT taskbar = RegisterWindowMessageW(L"TaskbarCreated");
  const UINT other = RegisterWindowMessageW(L"LayerTestMessage");
  // 0xC000 to 0xFFFF is the range Windows keeps for registered messages, apart from those counted
  // from WM_USER.
  EXPECT_GE(taskbar, 0xC000u);
  EXPECT_LE(taskbar, 0xFFFFu);
  EXPECT_GE(other, 0xC000u);
  EXPECT_NE(taskbar, other);
  EXPECT_EQ(RegisterWindowMessageW(L"TaskbarCreated"), taskbar);
  EXPECT_EQ(RegisterWindowMessageW(L"taskbarcreated"), taskbar);  // names ignore case
  // Another thread asks the same process-wide table.
  UINT fromThread = 0;
  // join() ends the thread before fromThread is read, so the plain variable needs no lock.
  std::thread([&] { fromThread = RegisterWindowMessageW(L"TaskbarCreated"); }).join();
  EXPECT_EQ(fromThread, taskbar);
  EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
  // 0 lies outside the range of ids and so can stand for failure.
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

}  // namespace
