// What the user sees of the run: the tray icon's tooltip or balloon, and the
// one-item menu.
#pragma once

#include <cstddef>

#include "engine/engine_state.h"
#include "platform/win32.h"

// The one tray icon record; refilled on every update, handed to the shell as
// it stands on delete and on re-add.
extern NOTIFYICONDATAW g_TrayIconData;

// The record's size: the layout that ends with dwInfoFlags (no balloon GUID or
// balloon icon), which every shell since Windows 2000 accepts.
inline constexpr DWORD kTrayIconDataSize = offsetof(NOTIFYICONDATAW, dwInfoFlags) + sizeof(DWORD);

// States 1, 3 and 5 are shown as a balloon, every other state as the tooltip.
constexpr bool IsBalloonState(int state) {
  return state == STATE_STARTED || state == STATE_DOWNLOADED || state == STATE_INSTALLED;
}

// Shows the engine state as a balloon or as the tooltip.
void UpdateTrayIcon(HWND hwnd, int percent, DWORD message);

// What the menu's one item does, as its text says.
enum class TrayMenuAction { kPause, kContinue, kExit };
// The item for the engine as it is now: Exit before the engine starts and
// in the failure states, otherwise Continue while the session is paused,
// else Pause.
TrayMenuAction CurrentTrayMenuAction();
// Shows the menu with the item of `action` at the cursor; returns when it has closed.
void ShowTrayMenu(HWND hwnd, TrayMenuAction action);
