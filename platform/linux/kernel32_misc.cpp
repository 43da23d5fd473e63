// Small kernel32 calls: the last error, the temporary folder, the atomic
// exchange, sleeping, the tick count, the ids of the current thread and process, and GlobalFree.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/linux/layer_clock.h"
#include "platform/linux/text_conversion.h"
#include "platform/win32.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::wstring path = layer::WidenUtf8(tmpdir && *tmpdir ? tmpdir : "/tmp");
  if (path.back() != kPathSeparator) path += kPathSeparator;
  const auto length = static_cast<DWORD>(path.size());
  // Too small (or no buffer): the size it takes, its NUL included; nothing is written.
  if (!buffer || bufferLength <= length) return length + 1;
  path.copy(buffer, path.size());
  buffer[length] = L'\0';
  return length;
}

LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64() {
  // The timers' clock, so that a fast-forward moves both alike.
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(layer::Now().time_since_epoch()).count());
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

HANDLE GetCurrentProcess() {
  // The pseudo-handle that always means the calling process.
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  std::free(memory);
  return nullptr;
}
