// Pictures of what a user of the run sees: the runner takes them (xwd on the
// display) when the driver asks, so the driver only says what and where, and
// finds the shell's tray, its tooltip and its balloon on the screen.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "tests/wine/driver_support.h"

namespace driver {

// Asks the runner for a picture of the screen's rectangle, named name, through
// the signals folder; answers whether it was taken within the timeout.
bool RequestScreenshot(const std::wstring& signals, const std::wstring& name, RECT rect, milliseconds timeout);

// The notification area that Wine's shell shows when the desktop has none.
HWND FindShellTray();
// Where the first icon of that area is, on the screen.
POINT TrayIconCentre(HWND tray);
// Moves the pointer there as a user's mouse does, so that the shell sees it.
void MovePointerTo(POINT point);
// A visible tooltip window of the shell: the balloon kind or the plain one.
HWND FindVisibleTip(bool balloon);
// Points at the tray's first icon afresh, as a user would, and answers the
// tooltip that comes up, or null when none does within the timeout.
HWND HoverTrayIcon(milliseconds timeout);
// Moves the pointer off the tray, so its tooltip goes.
void MovePointerAway();
// The text a window shows, asked of its own thread (a tooltip answers with
// the tip it shows); empty when it does not answer.
std::wstring ShownText(HWND window);

RECT WindowRect(HWND window);
// Where a message box draws its text, with a margin of the box's own
// background, so that no character touches the picture's edge.
RECT MessageTextRect(HWND dialog);
// Both rectangles and everything between, kept on the screen.
RECT Around(const RECT& a, const RECT& b);

}  // namespace driver
