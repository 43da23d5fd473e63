// Private to the layer's user32 files: the windows, message queues and timers
// of the process, all guarded by one lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace layer {

struct MessageQueue;

// A message sent from another thread, waiting in the owner's queue.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<MessageQueue> sender;  // woken when done
};

struct Timer {
  HWND hwnd;  // null: a thread timer
  UINT_PTR id;
  std::chrono::milliseconds period;
  TIMERPROC proc;
  std::chrono::steady_clock::time_point due;  // on the layer's clock
};

// One per thread that uses windows or messages; it dies with its thread.
struct MessageQueue {
  DWORD threadId = 0;
  bool alive = true;
  std::condition_variable wake;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<Timer> timers;
};

struct Window {
  HWND handle;
  WNDPROC proc;
  HWND parent;
  std::shared_ptr<MessageQueue> queue;  // of the thread that created it
  bool destroying = false;
};

struct WindowClass {
  ATOM atom;
  WNDPROC proc;
};

struct User32State {
  std::mutex mutex;
  std::map<HWND, std::shared_ptr<Window>> windows;  // ordered by creation
  uintptr_t lastWindow = 0;
  std::map<std::wstring, ATOM> atoms;  // names folded to lower case
  ATOM lastAtom = 0;
  std::map<ATOM, WindowClass> classes;
  UINT_PTR lastThreadTimer = 0;
  std::vector<std::weak_ptr<MessageQueue>> queues;
};

// The process's one state; never destroyed, since threads may outlive main.
User32State& State();

// The calling thread's queue, made on first use. Needs the lock.
const std::shared_ptr<MessageQueue>& CurrentQueueLocked();

// The live window, or null. Needs the lock.
std::shared_ptr<Window> FindWindowLocked(HWND hwnd);

// The atom of a name in the table that window classes and registered messages
// share (case-insensitive), added when new. Needs the lock.
ATOM AddAtomLocked(const std::wstring& name);

// Handles the oldest message sent to this thread, if any; unlocks around the
// window procedure. Returns whether there was one.
bool HandleOneSentMessage(std::unique_lock<std::mutex>& lock, MessageQueue& queue);

// Ends a send that will never be handled: the sender gets 0. Needs the lock.
void AbandonSentMessage(SentMessage& sent);

// The due timer that GetMessageW would return for this filter, if any, and
// the time the next one falls due. Needs the lock.
Timer* DueTimerLocked(MessageQueue& queue, HWND filter, std::chrono::steady_clock::time_point now,
                      std::chrono::steady_clock::time_point* nextDue);

// Wakes every thread waiting for messages (after the clock has jumped).
void WakeAllMessageQueues();

// The time stamp of a message: milliseconds of the layer's clock.
DWORD MessageTime();

}  // namespace layer
