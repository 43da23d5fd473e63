// The shell's table of tray icons, as the desktops reach it: the icon a click
// or a balloon end goes to, and the empty table of a re-created taskbar.
#pragma once

#include <optional>

#include "platform/win32.h"

namespace layer {

struct TrayIconTarget {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;  // 0: the icon asked for no callbacks
};

// The icon most recently added or modified that is still there.
std::optional<TrayIconTarget> LastTrayIcon();

// Posts the shell's callback for event (a mouse message or NIN_BALLOON*) to
// the last icon's window: wParam the icon's id, lParam the event. False when
// there is no icon or it has no callback.
bool NotifyTrayIcon(UINT event);

// A new taskbar has no icons until the programs add theirs again.
void ForgetTrayIcons();

}  // namespace layer
