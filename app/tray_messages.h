// Messages and identifiers that the window, the tray icon and the engine's
// notification share.
#pragma once

#include "platform/win32.h"

// The tray icon's callback: lParam is the mouse message or balloon event.
inline constexpr UINT WM_TRAY_NOTIFY = WM_USER + 100;
// A progress report from the engine: wParam is the whole percentage.
inline constexpr UINT WM_BT_PROGRESS = WM_USER + 101;
// The start's fetch of the signed .torrent has its outcome.
inline constexpr UINT WM_METAINFO_FETCHED = WM_USER + 102;
// The tray menu's only command.
inline constexpr UINT ID_TRAY_ACTION = 101;
