// The message loop's calls: retrieving, dispatching and posting messages.
#include "platform/linux/layer_clock.h"
#include "platform/linux/user32_state.h"

namespace {

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (filterMin <= message && message <= filterMax);
}

bool Matches(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax) {
  return (!filter || msg.hwnd == filter) && InRange(msg.message, filterMin, filterMax);
}

}  // namespace

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  layer::User32State& state = layer::State();
  std::unique_lock lock(state.mutex);
  const std::shared_ptr<layer::MessageQueue> queue = layer::CurrentQueueLocked();
  if (hwnd) {
    const auto window = layer::FindWindowLocked(hwnd);
    if (!window || window->queue != queue) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
  }
  for (;;) {
    // Sent messages are handled here, inside the call, before anything is returned.
    while (layer::HandleOneSentMessage(lock, *queue)) {
    }
    for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
      if (Matches(*it, hwnd, filterMin, filterMax)) {
        *msg = *it;
        queue->posted.erase(it);
        return TRUE;
      }
    }
    // The quit message comes once nothing is posted, whatever the filter.
    if (queue->quitPosted) {
      queue->quitPosted = false;
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, layer::MessageTime(), {}};
      return FALSE;
    }
    const auto now = layer::Now();
    auto nextDue = std::chrono::steady_clock::time_point::max();
    if (InRange(WM_TIMER, filterMin, filterMax)) {
      if (layer::Timer* timer = layer::DueTimerLocked(*queue, hwnd, now, &nextDue)) {
        timer->due = now + timer->period;
        *msg = MSG{timer->hwnd, WM_TIMER, timer->id, reinterpret_cast<LPARAM>(timer->proc), layer::MessageTime(), {}};
        return TRUE;
      }
    }
    if (!queue->alive) {
      // The thread is ending: nothing will ever arrive.
      SetLastError(ERROR_INVALID_HANDLE);
      return -1;
    }
    if (nextDue == std::chrono::steady_clock::time_point::max()) {
      queue->wake.wait(lock);
    } else {
      // The clock may jump ahead meanwhile; FastForward wakes this wait to look again.
      queue->wake.wait_until(lock, nextDue - layer::FastForwardOffset());
    }
  }
}

BOOL TranslateMessage(const MSG*) {
  // No keyboard input here, so there is never a character message to make.
  return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  layer::User32State& state = layer::State();
  std::unique_lock lock(state.mutex);
  const std::shared_ptr<layer::MessageQueue> queue = layer::CurrentQueueLocked();
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a live timer's own callback is called, never an arbitrary lParam.
    for (const layer::Timer& timer : queue->timers) {
      if (timer.hwnd == msg->hwnd && timer.id == msg->wParam &&
          reinterpret_cast<LPARAM>(timer.proc) == msg->lParam) {
        const TIMERPROC proc = timer.proc;
        lock.unlock();
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
      }
    }
    return 0;
  }
  if (!msg->hwnd) return 0;
  const auto window = layer::FindWindowLocked(msg->hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (window->queue != queue) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  const WNDPROC proc = window->proc;
  lock.unlock();
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  layer::User32State& state = layer::State();
  std::lock_guard lock(state.mutex);
  std::shared_ptr<layer::MessageQueue> target;
  if (!hwnd) {
    // No window: a message to the calling thread itself.
    target = layer::CurrentQueueLocked();
  } else if (const auto window = layer::FindWindowLocked(hwnd)) {
    target = window->queue;
  } else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!target->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  target->posted.push_back(MSG{hwnd, message, wParam, lParam, layer::MessageTime(), {}});
  target->wake.notify_all();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  layer::User32State& state = layer::State();
  std::lock_guard lock(state.mutex);
  const auto& queue = layer::CurrentQueueLocked();
  queue->quitPosted = true;
  queue->quitCode = exitCode;
}
