// A window class for the layer's tests: its procedure hands every message to
// the running test's handler, and a few helpers wait for things with a bound.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/win32.h"

namespace test_window {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// The running test's handler; without one, messages go to DefWindowProcW.
void SetHandler(Handler handler);

// A window of the test class, created on the calling thread.
HWND Create(LPVOID createParam = nullptr);

// Messages the watchdog posts when a bounded wait ran out.
inline constexpr UINT kWatchdogMessage = WM_USER + 999;
inline constexpr auto kPatience = std::chrono::seconds(10);

// Posts kWatchdogMessage to the window after kPatience unless destroyed first,
// so a GetMessageW that would otherwise block forever returns a message the
// test can tell apart.
class Watchdog {
 public:
  explicit Watchdog(HWND target);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_cancel;
  bool m_cancelled = false;
  std::thread m_thread;
};

// Waits (at most kPatience) until the window's thread has this many messages
// sent to it by other threads and not yet handled.
bool AwaitPendingSends(HWND hwnd, size_t count);

// Waits (at most kPatience) for a condition.
bool AwaitTrue(const std::function<bool()>& condition);

}  // namespace test_window
