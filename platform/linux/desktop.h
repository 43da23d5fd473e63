// The desktop stand-in: the Linux side of what Explorer is on Windows. The
// shell32 and user32 calls hand it what a person would see (tray records,
// menus, message boxes, elevation prompts); it answers for the person or the
// test, and reaches the windows back through posted and sent messages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace layer {

// One record handed to Shell_NotifyIconW, as the shell read it.
struct TrayRecord {
  DWORD message = NIM_ADD;
  bool accepted = false;  // what Shell_NotifyIconW returned
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT flags = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::wstring tip;
  std::wstring infoTitle;
  std::wstring info;
  DWORD infoFlags = 0;
};

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring caption;
  UINT type = MB_OK;
  std::vector<int> buttons;  // IDOK, IDYES, ... in the box's order
};

enum class ElevationAnswer {
  kRefused,       // the user said no: ERROR_CANCELLED
  kGranted,       // start the program as it is
  kSystemPrompt,  // start it through pkexec, which asks for itself
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Every record handed to the shell, after the shell's icon table took it.
  virtual void OnTrayRecord(const TrayRecord& record) = 0;
  // Shows a popup menu; blocks until it closes. The index of the chosen item, or none.
  virtual std::optional<size_t> TrackMenu(HWND owner, const std::vector<std::wstring>& items) = 0;
  // The menu has closed and its choice, if any, is posted to the window:
  // whatever the desktop does next reaches the window after it.
  virtual void MenuClosed(std::optional<size_t> /*choice*/) {}
  // Blocks the calling thread until the box is answered; returns one of its buttons.
  virtual int AskMessageBox(const MessageBoxRequest& request) = 0;
  virtual ElevationAnswer AskElevation(const std::wstring& file, const std::wstring& parameters) = 0;
};

// The process's one desktop, chosen on first use (desktop_select.cpp).
Desktop& CurrentDesktop();

}  // namespace layer
