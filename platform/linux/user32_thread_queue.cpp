// Each thread's message queue: made on first use, torn down with its thread.
#include <algorithm>

#include "platform/linux/layer_clock.h"
#include "platform/linux/user32_state.h"

namespace layer {
namespace {

// Ends the thread's queue when the thread ends: its windows go (without
// messages, the thread can no longer run them) and whoever is still sending to
// them gets 0 instead of waiting forever.
struct QueueOwner {
  std::shared_ptr<MessageQueue> queue;
  ~QueueOwner();
};

thread_local QueueOwner t_owner;
// Set once t_owner is gone; trivially destructible, so still readable after.
thread_local bool t_queueGone = false;

QueueOwner::~QueueOwner() {
  t_queueGone = true;
  if (!queue) return;
  User32State& state = State();
  std::lock_guard lock(state.mutex);
  queue->alive = false;
  for (const auto& sent : queue->sent) AbandonSentMessage(*sent);
  queue->sent.clear();
  queue->posted.clear();
  queue->timers.clear();
  std::erase_if(state.windows, [this](const auto& entry) { return entry.second->queue == queue; });
}

}  // namespace

User32State& State() {
  static User32State* state = new User32State;
  return *state;
}

const std::shared_ptr<MessageQueue>& CurrentQueueLocked() {
  if (t_queueGone) {
    // A thread in its last moments (its queue already gone): a queue that
    // holds nothing and receives nothing.
    static const std::shared_ptr<MessageQueue> gone = [] {
      auto queue = std::make_shared<MessageQueue>();
      queue->alive = false;
      return queue;
    }();
    return gone;
  }
  if (!t_owner.queue) {
    t_owner.queue = std::make_shared<MessageQueue>();
    t_owner.queue->threadId = GetCurrentThreadId();
    auto& queues = State().queues;
    std::erase_if(queues, [](const auto& queue) { return queue.expired(); });
    queues.push_back(t_owner.queue);
  }
  return t_owner.queue;
}

std::shared_ptr<Window> FindWindowLocked(HWND hwnd) {
  const auto& windows = State().windows;
  const auto found = windows.find(hwnd);
  return found == windows.end() ? nullptr : found->second;
}

void WakeAllMessageQueues() {
  User32State& state = State();
  std::lock_guard lock(state.mutex);
  for (const auto& weak : state.queues) {
    if (const auto queue = weak.lock()) queue->wake.notify_all();
  }
}

DWORD MessageTime() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch());
  return static_cast<DWORD>(ms.count());
}

}  // namespace layer
