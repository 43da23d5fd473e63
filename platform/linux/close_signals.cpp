#include "platform/linux/close_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/shell_tray.h"
#include "platform/linux/window_registry.h"
#include "platform/win32.h"

namespace layer {
namespace {

constexpr int kCloseSignals[] = {SIGINT, SIGTERM};

// What the handler touches: set before the handlers are installed.
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_signalsSeen = 0;
std::atomic<void (*)()> g_forcedEndHook{nullptr};

struct Notice {
  std::mutex mutex;
  std::function<void(int)> notice;
};

Notice& TheNotice() {
  static Notice* notice = new Notice;  // the watcher may run during exit
  return *notice;
}

void OnCloseSignal(int signal) {
  const int savedErrno = errno;
  const sig_atomic_t seen = g_signalsSeen;
  g_signalsSeen = seen + 1;
  if (seen == 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!write(g_signalPipe[1], &byte, 1);
  } else {
    // A program that does not close: the second signal ends it as if unhandled.
    if (void (*hook)() = g_forcedEndHook.load()) hook();
    ::signal(signal, SIG_DFL);
    raise(signal);
  }
  errno = savedErrno;
}

void WatchSignals() {
  for (;;) {
    unsigned char signal = 0;
    const ssize_t count = read(g_signalPipe[0], &signal, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    {
      Notice& notice = TheNotice();
      std::lock_guard lock(notice.mutex);
      if (notice.notice) notice.notice(signal);
    }
    PostCloseToProgram();
  }
}

}  // namespace

bool PostCloseToProgram() {
  if (const std::optional<TrayIconTarget> icon = LastTrayIcon()) return PostMessageW(icon->hwnd, WM_CLOSE, 0, 0);
  bool posted = false;
  for (const HWND window : TopLevelWindows()) posted = PostMessageW(window, WM_CLOSE, 0, 0) || posted;
  return posted;
}

void InstallCloseSignals() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
    // The process lives as long as this thread; it only ever waits on the pipe.
    std::thread(WatchSignals).detach();
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kCloseSignals) sigaction(signal, &action, nullptr);
  });
}

void SetCloseNotice(std::function<void(int)> notice) {
  Notice& target = TheNotice();
  std::lock_guard lock(target.mutex);
  target.notice = std::move(notice);
}

void SetForcedEndHook(void (*hook)()) { g_forcedEndHook = hook; }

}  // namespace layer
