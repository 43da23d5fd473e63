// SendMessageW: a direct call on the window's own thread; from any other
// thread a message handed to the owner, with the sender blocked until the
// owner has run the window procedure.
#include "platform/linux/user32_state.h"

namespace layer {

void AbandonSentMessage(SentMessage& sent) {
  sent.result = 0;
  sent.done = true;
  if (sent.sender) sent.sender->wake.notify_all();
  sent.sender.reset();
}

bool HandleOneSentMessage(std::unique_lock<std::mutex>& lock, MessageQueue& queue) {
  if (queue.sent.empty()) return false;
  const std::shared_ptr<SentMessage> sent = queue.sent.front();
  queue.sent.pop_front();
  const auto window = FindWindowLocked(sent->hwnd);
  if (!window || window->queue.get() != &queue) {
    AbandonSentMessage(*sent);
    return true;
  }
  const WNDPROC proc = window->proc;
  lock.unlock();
  LRESULT result = 0;
  try {
    result = proc(sent->hwnd, sent->message, sent->wParam, sent->lParam);
  } catch (...) {
    lock.lock();
    AbandonSentMessage(*sent);
    throw;
  }
  lock.lock();
  sent->result = result;
  sent->done = true;
  if (sent->sender) sent->sender->wake.notify_all();
  sent->sender.reset();
  return true;
}

}  // namespace layer

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  layer::User32State& state = layer::State();
  std::unique_lock lock(state.mutex);
  const auto window = layer::FindWindowLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const std::shared_ptr<layer::MessageQueue> own = layer::CurrentQueueLocked();
  if (window->queue == own) {
    const WNDPROC proc = window->proc;
    lock.unlock();
    return proc(hwnd, message, wParam, lParam);
  }
  auto sent = std::make_shared<layer::SentMessage>(layer::SentMessage{hwnd, message, wParam, lParam, 0, false, own});
  window->queue->sent.push_back(sent);
  window->queue->wake.notify_all();
  // While it waits, the sender handles what others send to it, so two threads
  // sending to each other's windows do not deadlock.
  while (!sent->done) {
    if (!layer::HandleOneSentMessage(lock, *own)) own->wake.wait(lock);
  }
  return sent->result;
}
