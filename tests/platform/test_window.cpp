/*
 * Gives tests a window whose procedure forwards to a replaceable handler, and waits that give up
 * after kPatience. Messages sent during creation already reach the handler, so a test that wants
 * them calls SetHandler before Create. The handler is one global without a lock, shared by the
 * windows of all threads.
 */
#include "test_window.h"

#include "platform/linux/user32_state.h"

namespace test_window {
namespace {

constexpr const wchar_t* kClassName = L"LayerTestWindow";
Handler g_handler;

LRESULT CALLBACK TestWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_handler) return g_handler(hwnd, msg, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterOnce() {
  // A static local is initialized once even when several threads create windows, so the class name
  // is not registered twice.
  static const ATOM atom = [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = TestWndProc;
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
  }();
  (void)atom;
}

}  // namespace

void SetHandler(Handler handler) { g_handler = std::move(handler); }

HWND Create(LPVOID createParam) {
  RegisterOnce();
  return CreateWindowExW(0, kClassName, L"test", WS_OVERLAPPEDWINDOW, 1, 1, 1, 1, nullptr, nullptr, nullptr,
                         createParam);
}

// The thread uses the mutex, condition and flag at once; they are declared before m_thread and so
// are constructed first.
Watchdog::Watchdog(HWND target)
    : m_thread([this, target] {
        std::unique_lock lock(m_mutex);
        if (!m_cancel.wait_for(lock, kPatience, [this] { return m_cancelled; })) {
          PostMessageW(target, kWatchdogMessage, 0, 0);
        }
      }) {}

Watchdog::~Watchdog() {
  {
    // Setting the flag under the lock keeps the notification from falling between the thread's
    // check and its sleep.
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
  }
  m_cancel.notify_all();
  m_thread.join();
}

bool AwaitTrue(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool AwaitPendingSends(HWND hwnd, size_t count) {
  // Reads the layer's own queue: there is no Win32 call that tells a waiting send apart.
  return AwaitTrue([hwnd, count] {
    layer::User32State& state = layer::State();
    std::lock_guard lock(state.mutex);
    const auto window = layer::FindWindowLocked(hwnd);
    return window && window->queue->sent.size() == count;
  });
}

}  // namespace test_window
