// placeholder, filled in by the tray work
#include "app/tray_icon.h"
NOTIFYICONDATAW g_TrayIconData;
void UpdateTrayIcon(HWND, int, DWORD) {}
void ShowTrayMenu(HWND) {}
