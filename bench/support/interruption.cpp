/*
 * Signal handlers set one process-wide flag that is never cleared, so once a signal has come,
 * every later pause returns false at once.
 */
#include "support/interruption.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace bench {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnSignal(int) { g_interrupted = true; }

}  // namespace

void StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return g_interrupted; }

bool PauseUntil(std::chrono::steady_clock::time_point until) {
  constexpr auto kCheck = std::chrono::milliseconds(100);
  for (auto now = std::chrono::steady_clock::now(); now < until && !Interrupted();
       now = std::chrono::steady_clock::now()) {
    // sleep_for resumes after a signal handler, so slices of at most 100 ms bound how late the
    // flag is noticed; a 250 ms pause sleeps about 100, 100 and 50.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kCheck, until - now));
  }
  return !Interrupted();
}

}  // namespace bench
