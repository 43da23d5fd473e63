// SendMessageW: nested on the window's thread, handed over and awaited from
// any other, and never left blocked by a window or thread that goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "test_window.h"

namespace {

constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kNested = WM_USER + 2;
constexpr UINT kPosted = WM_USER + 3;
constexpr UINT kDone = WM_USER + 4;

// Sends from a thread of its own. The thread is detached so that a send that
// wrongly never returns fails the test by timeout instead of hanging it.
std::shared_future<LRESULT> SendFromAnotherThread(HWND hwnd, UINT msg) {
  auto result = std::make_shared<std::promise<LRESULT>>();
  std::shared_future<LRESULT> future = result->get_future().share();
  std::thread([result, hwnd, msg] { result->set_value(SendMessageW(hwnd, msg, 0, 0)); }).detach();
  return future;
}

class SendMessageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The handler refers to the test's locals, gone by now.
    test_window::SetHandler(nullptr);
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
  }
  HWND m_hwnd = nullptr;
};

TEST_F(SendMessageTest, FromAnotherThreadBlocksUntilTheOwnerThreadHandlesIt) {
  const DWORD ownerThread = GetCurrentThreadId();
  std::atomic<DWORD> handlerThread{0};
  std::atomic<bool> handlerFinished{false};
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg != kAsk) return DefWindowProcW(hwnd, msg, wParam, lParam);
    handlerThread = GetCurrentThreadId();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handlerFinished = true;
    return static_cast<LRESULT>(wParam * 2);
  });
  m_hwnd = test_window::Create();
  ASSERT_TRUE(m_hwnd);
  const test_window::Watchdog watchdog(m_hwnd);

  std::atomic<bool> returned{false};
  bool finishedAtReturn = false;
  std::thread sender([&] {
    const LRESULT result = SendMessageW(m_hwnd, kAsk, 21, 0);
    finishedAtReturn = handlerFinished;
    returned = true;
    PostMessageW(m_hwnd, kDone, static_cast<WPARAM>(result), 0);
  });
  // The message waits for the owner's loop, and so does the sender.
  ASSERT_TRUE(test_window::AwaitPendingSends(m_hwnd, 1));
  EXPECT_FALSE(returned);
  EXPECT_EQ(handlerThread, 0u);

  // Handled inside GetMessageW, which returns only the message posted afterwards.
  MSG msg = {};
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  sender.join();
  EXPECT_EQ(msg.message, kDone);
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_EQ(handlerThread, ownerThread);
  EXPECT_TRUE(finishedAtReturn);
}

TEST_F(SendMessageTest, OnTheOwnerThreadNestsDirectly) {
  std::vector<std::string> calls;
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == kAsk) {
      calls.push_back("enter ask");
      const LRESULT nested = SendMessageW(hwnd, kNested, 0, 0);
      calls.push_back("leave ask");
      return nested + 1;
    }
    if (msg == kNested) {
      calls.push_back("nested");
      return 10;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  m_hwnd = test_window::Create();
  ASSERT_TRUE(m_hwnd);

  // No message loop runs: the window procedure is called straight from the send.
  EXPECT_EQ(SendMessageW(m_hwnd, kAsk, 0, 0), 11);
  EXPECT_EQ(calls, (std::vector<std::string>{"enter ask", "nested", "leave ask"}));
}

TEST_F(SendMessageTest, SentMessagesAreHandledBeforePostedOnes) {
  std::vector<UINT> order;
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    order.push_back(msg);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  m_hwnd = test_window::Create();
  ASSERT_TRUE(m_hwnd);
  order.clear();  // WM_CREATE
  const test_window::Watchdog watchdog(m_hwnd);

  ASSERT_TRUE(PostMessageW(m_hwnd, kPosted, 0, 0));
  std::thread sender([&] {
    SendMessageW(m_hwnd, kAsk, 0, 0);
    PostMessageW(m_hwnd, kDone, 0, 0);
  });
  ASSERT_TRUE(test_window::AwaitPendingSends(m_hwnd, 1));

  MSG msg = {};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != test_window::kWatchdogMessage) {
    DispatchMessageW(&msg);
    if (msg.message == kDone) break;
  }
  sender.join();
  EXPECT_EQ(order, (std::vector<UINT>{kAsk, kPosted, kDone}));
}

TEST_F(SendMessageTest, ToAWindowDestroyedWhileTheSenderWaitsReturnsZero) {
  std::atomic<bool> asked{false};
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == kAsk) asked = true;
    return msg == kAsk ? 5 : DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  m_hwnd = test_window::Create();
  ASSERT_TRUE(m_hwnd);

  const auto result = SendFromAnotherThread(m_hwnd, kAsk);
  ASSERT_TRUE(test_window::AwaitPendingSends(m_hwnd, 1));
  ASSERT_TRUE(DestroyWindow(m_hwnd));

  ASSERT_EQ(result.wait_for(test_window::kPatience), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  EXPECT_FALSE(asked);
}

TEST_F(SendMessageTest, ToAWindowWhoseThreadEndsReturnsZero) {
  std::atomic<bool> asked{false};
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == kAsk) asked = true;
    return msg == kAsk ? 5 : DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  std::promise<HWND> created;
  std::promise<void> end;
  std::thread owner([&] {
    created.set_value(test_window::Create());
    end.get_future().wait();  // never runs a message loop
  });
  const HWND hwnd = created.get_future().get();
  ASSERT_TRUE(hwnd);

  const auto result = SendFromAnotherThread(hwnd, kAsk);
  ASSERT_TRUE(test_window::AwaitPendingSends(hwnd, 1));
  end.set_value();
  owner.join();

  ASSERT_EQ(result.wait_for(test_window::kPatience), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  EXPECT_FALSE(asked);
  // The thread took its window with it.
  EXPECT_FALSE(IsWindow(hwnd));
  SetLastError(0);
  EXPECT_EQ(SendMessageW(hwnd, kAsk, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(SendMessageTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  // Each handler of kAsk sends kNested to the other thread's window while that
  // thread is itself blocked in a send: a waiting sender handles what is sent to it.
  std::atomic<HWND> other{nullptr};
  std::atomic<int> nestedHandled{0};
  test_window::SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == kAsk) return SendMessageW(static_cast<HWND>(other), kNested, 0, 0) + 1;
    if (msg == kNested) {
      ++nestedHandled;
      return 1;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  });
  m_hwnd = test_window::Create();
  ASSERT_TRUE(m_hwnd);
  const test_window::Watchdog watchdog(m_hwnd);

  std::promise<HWND> created;
  std::promise<void> end;
  std::atomic<LRESULT> peerResult{-1};
  std::thread peer([&] {
    const HWND own = test_window::Create();
    created.set_value(own);
    peerResult = SendMessageW(m_hwnd, kAsk, 0, 0);  // main's kAsk handler sends back here
    PostMessageW(m_hwnd, kDone, 0, 0);
    end.get_future().wait();
    DestroyWindow(own);
  });
  other = created.get_future().get();

  MSG msg = {};
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, kDone);
  end.set_value();
  peer.join();
  EXPECT_EQ(peerResult, 2);
  EXPECT_EQ(nestedHandled, 1);
}

}  // namespace
