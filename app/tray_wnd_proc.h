// The hidden tray window's procedure: it sequences the whole run.
#pragma once

#include "platform/win32.h"

LRESULT CALLBACK TrayWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The message id of the shell's "TaskbarCreated" broadcast; 0 until WM_CREATE.
extern UINT g_uTaskbarCreatedMsg;
