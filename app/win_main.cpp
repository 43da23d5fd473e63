// The entry point: one copy per machine, the "-manual" switch, the hidden
// window whose creation starts the run, and the message loop.
#include "app/win_main.h"

#include <cwchar>

#include "app/tray_wnd_proc.h"
#include "config/config_store.h"
#include "platform/win32.h"

namespace {
enum ExitCode : int {
  kExitAlreadyRunning = 0,
  kExitRegisterClassFailed = 1,
  kExitCreateWindowFailed = -1,
};
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) {
  // Never closed: the name stays taken until the process ends.
  CreateMutexW(nullptr, TRUE, kMutexName);
  if (GetLastError() == ERROR_ALREADY_EXISTS) return kExitAlreadyRunning;

  // A substring anywhere counts, even inside a longer word.
  if (lpCmdLine && std::wcsstr(lpCmdLine, kManualSwitch)) g_ConfigStore.SetInt("install_mode", 1);

  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = TrayWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = kWindowClassName;
  if (!RegisterClassExW(&wc)) return kExitRegisterClassFailed;

  // WM_CREATE runs inside this call: the tray icon, the .torrent fetch and the
  // engine's start all happen before the loop begins.
  HWND hwnd = CreateWindowExW(0, kWindowClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, 1, 1, 1, 1, nullptr,
                              nullptr, nullptr, nullptr);
  if (!hwnd) return kExitCreateWindowFailed;

  MSG msg = {};
  // Thread-timer messages have no window and must be dispatched too.
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
