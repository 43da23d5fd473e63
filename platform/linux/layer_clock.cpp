/*
 * Adds a process-wide atomic offset to the steady clock. FastForward raises the offset first and
 * wakes the message queues second, so that a woken queue already reads the new time.
 */
#include "platform/linux/layer_clock.h"

#include <atomic>

#include "platform/linux/user32_state.h"

namespace layer {
namespace {
std::atomic<std::chrono::steady_clock::rep> g_offset{0};
}  // namespace

std::chrono::steady_clock::duration FastForwardOffset() {
  return std::chrono::steady_clock::duration(g_offset.load());
}

std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now() + FastForwardOffset(); }

void FastForward(std::chrono::milliseconds by) {
  if (by.count() <= 0) return;
  g_offset += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count();
  WakeAllMessageQueues();
}

}  // namespace layer
