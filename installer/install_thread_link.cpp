#include "installer/install_thread_link.h"

#include <mutex>

namespace {

struct RunLink {
  std::mutex mutex;
  bool closed = false;
};

// Never destroyed: the thread may still ask after the process's globals are gone.
RunLink& Link() {
  static RunLink* link = new RunLink;
  return *link;
}

}  // namespace

bool WithOpenRun(const std::function<void()>& step) {
  std::lock_guard lock(Link().mutex);
  if (Link().closed) return false;
  step();
  return true;
}

void OpenRunForInstallThread() {
  std::lock_guard lock(Link().mutex);
  Link().closed = false;
}

void CloseRunForInstallThread() {
  std::lock_guard lock(Link().mutex);
  Link().closed = true;
}
