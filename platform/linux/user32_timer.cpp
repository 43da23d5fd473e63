// Window and thread timers. They live in the owner thread's queue and are
// driven by its message loop: GetMessageW makes a WM_TIMER when one is due and
// nothing else waits, so no other thread ever touches the window.
#include <algorithm>
#include <cstring>

#include "config/test_hooks.h"
#include "platform/linux/layer_clock.h"
#include "platform/linux/layer_faults.h"
#include "platform/linux/user32_state.h"

namespace layer {

Timer* DueTimerLocked(MessageQueue& queue, HWND filter, std::chrono::steady_clock::time_point now,
                      std::chrono::steady_clock::time_point* nextDue) {
  Timer* earliest = nullptr;
  for (Timer& timer : queue.timers) {
    if (filter && timer.hwnd != filter) continue;
    if (!earliest || timer.due < earliest->due) earliest = &timer;
  }
  if (!earliest) return nullptr;
  if (earliest->due <= now) return earliest;
  *nextDue = earliest->due;
  return nullptr;
}

}  // namespace layer

namespace {

// The window must be one of the calling thread's. Needs the lock.
bool IsOwnWindowLocked(HWND hwnd, const std::shared_ptr<layer::MessageQueue>& queue) {
  const auto window = layer::FindWindowLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (window->queue != queue) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

bool ThreadTimersFail() {
  const char* fail = TestHookVariable(layer::kFailThreadTimersVariable);
  return fail && std::strcmp(fail, "1") == 0;
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (!hwnd && ThreadTimersFail()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  layer::User32State& state = layer::State();
  std::lock_guard lock(state.mutex);
  const std::shared_ptr<layer::MessageQueue> queue = layer::CurrentQueueLocked();
  if (hwnd && !IsOwnWindowLocked(hwnd, queue)) return 0;
  const std::chrono::milliseconds period(std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
  const auto due = layer::Now() + period;

  // The same window and id, or an existing thread timer's id, restarts that timer.
  const auto existing = std::find_if(queue->timers.begin(), queue->timers.end(), [&](const layer::Timer& timer) {
    return timer.hwnd == hwnd && timer.id == id && (hwnd || id != 0);
  });
  if (existing != queue->timers.end()) {
    existing->period = period;
    existing->proc = proc;
    existing->due = due;
    return hwnd && id == 0 ? 1 : id;
  }
  if (!hwnd) id = ++state.lastThreadTimer;  // a thread timer gets a new id
  queue->timers.push_back(layer::Timer{hwnd, id, period, proc, due});
  // Success is never 0, even for a window timer with id 0.
  return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  layer::User32State& state = layer::State();
  std::lock_guard lock(state.mutex);
  const std::shared_ptr<layer::MessageQueue> queue = layer::CurrentQueueLocked();
  if (hwnd && !IsOwnWindowLocked(hwnd, queue)) return FALSE;
  const auto removed = std::erase_if(
      queue->timers, [&](const layer::Timer& timer) { return timer.hwnd == hwnd && timer.id == id; });
  return removed ? TRUE : FALSE;
}
