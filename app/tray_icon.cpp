#include "app/tray_icon.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "res/res_string.h"
#include "app/tray_messages.h"
#include "engine/bt_engine.h"
#include "res/resource_ids.h"

NOTIFYICONDATAW g_TrayIconData;

namespace {

constexpr int kIconSize = 32;

// Copies as much of text as fits, always NUL-terminated.
template <size_t N>
void CopyField(WCHAR (&field)[N], const std::wstring& text) {
  const size_t count = std::min(text.size(), N - 1);
  std::copy_n(text.c_str(), count, field);
  field[count] = L'\0';
}

// The state's text used as a printf-style format with the percentage; only
// the downloading text has a conversion.
std::wstring FormatTip(const std::wstring& format, int percent) {
  std::vector<wchar_t> out(format.size() + 32);
  const int written = std::swprintf(out.data(), out.size(), format.c_str(), percent);
  return written < 0 ? std::wstring() : std::wstring(out.data(), static_cast<size_t>(written));
}

}  // namespace

void UpdateTrayIcon(HWND hwnd, int percent, DWORD message) {
  std::memset(&g_TrayIconData, 0, sizeof(g_TrayIconData));
  g_TrayIconData.cbSize = kTrayIconDataSize;
  g_TrayIconData.hWnd = hwnd;
  g_TrayIconData.uID = 0;
  g_TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON;
  g_TrayIconData.uCallbackMessage = WM_TRAY_NOTIFY;
  // A shared icon comes back as the same handle every time and is never destroyed.
  g_TrayIconData.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TRAY_ICON),
                                                       IMAGE_ICON, kIconSize, kIconSize, LR_SHARED));

  const int state = g_BTEngine.State();
  const std::wstring text = LoadResString(IDS_STATE_BASE + state);
  if (IsBalloonState(state)) {
    // No NIF_TIP: the shell keeps showing the tooltip of the state before.
    g_TrayIconData.uFlags |= NIF_INFO;
    CopyField(g_TrayIconData.szInfoTitle, LoadResString(IDS_INSTALLER_TITLE));
    CopyField(g_TrayIconData.szInfo, text);
  } else {
    g_TrayIconData.uFlags |= NIF_TIP;
    CopyField(g_TrayIconData.szTip, FormatTip(text, percent));
  }
  Shell_NotifyIconW(message, &g_TrayIconData);
}

TrayMenuAction CurrentTrayMenuAction() {
  const int state = g_BTEngine.State();
  // Before the engine starts (the start may be waiting for a busy server) there is nothing to pause.
  if (state == STATE_PREPARING || IsFailureState(state)) return TrayMenuAction::kExit;
  return g_BTEngine.IsPaused() ? TrayMenuAction::kContinue : TrayMenuAction::kPause;
}

void ShowTrayMenu(HWND hwnd, TrayMenuAction action) {
  POINT cursor = {};
  GetCursorPos(&cursor);
  HMENU menu = CreatePopupMenu();
  const UINT textId = action == TrayMenuAction::kExit       ? IDS_MENU_EXIT
                      : action == TrayMenuAction::kContinue ? IDS_MENU_CONTINUE
                                                            : IDS_MENU_PAUSE;
  AppendMenuW(menu, MF_STRING, ID_TRAY_ACTION, LoadResString(textId).c_str());
  // Without this the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hwnd);
  TrackPopupMenu(menu, 0, cursor.x, cursor.y, 0, hwnd, nullptr);
  DestroyMenu(menu);
}
