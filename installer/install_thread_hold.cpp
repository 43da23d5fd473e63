/*
 * Parks the installer thread at a named step until a test lets it go. Both sides share one state
 * under one mutex: the thread counts itself in and out and reports held, the test side sets
 * released and waits for the count to reach zero.
 */
#include "installer/install_thread_hold.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "config/test_hooks.h"

namespace {

constexpr char kHoldVariable[] = "INST_TEST_INSTALLER_HOLD";
constexpr auto kLongestWait = std::chrono::seconds(10);

struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  bool held = false;
  bool released = false;
};

// Never destroyed: the release runs while the process's globals go away.
Hold& State() {
  static Hold* hold = new Hold;
  return *hold;
}

const char* HeldStep() { return TestHookVariable(kHoldVariable); }

bool IsHeld(InstallThreadStep step) {
  const char* held = HeldStep();
  return held && std::string(held) == (step == InstallThreadStep::kRead ? "read" : "report");
}

}  // namespace

void HoldInstallThreadForTest(InstallThreadStep step) {
  if (!IsHeld(step)) return;
  Hold& hold = State();
  std::unique_lock lock(hold.mutex);
  hold.held = true;
  hold.changed.notify_all();
  // One release also passes later holds, as released stays set.
  hold.changed.wait(lock, [&] { return hold.released; });
  hold.held = false;
}

void NoteInstallThreadStartForTest() {
  if (!HeldStep()) return;
  Hold& hold = State();
  std::lock_guard lock(hold.mutex);
  ++hold.running;
  // Without this, a release meant for an earlier thread would let the new one pass its hold.
  hold.released = false;
}

void NoteInstallThreadEndForTest() {
  if (!HeldStep()) return;
  Hold& hold = State();
  std::lock_guard lock(hold.mutex);
  --hold.running;
  hold.changed.notify_all();
}

bool WaitForHeldInstallThread(std::chrono::milliseconds timeout) {
  Hold& hold = State();
  std::unique_lock lock(hold.mutex);
  return hold.changed.wait_for(lock, timeout, [&] { return hold.held; });
}

void ReleaseHeldInstallThread() {
  if (!HeldStep()) return;
  Hold& hold = State();
  std::unique_lock lock(hold.mutex);
  // With no thread running, nobody would set held and the wait would last its full ten seconds.
  if (hold.running <= 0) return;
  hold.changed.wait_for(lock, kLongestWait, [&] { return hold.held; });
  // Set even when the wait above ran out, so a late thread does not park.
  hold.released = true;
  hold.changed.notify_all();
  hold.changed.wait_for(lock, kLongestWait, [&] { return hold.running <= 0; });
}
