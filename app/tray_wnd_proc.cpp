// placeholder, filled in by the tray work
#include "app/tray_wnd_proc.h"
UINT g_uTaskbarCreatedMsg;
LRESULT CALLBACK TrayWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
