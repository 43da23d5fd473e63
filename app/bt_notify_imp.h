// The tray window's side of the engine's notification interface.
#pragma once

#include "engine/bt_notify.h"
#include "platform/win32.h"

class CBTNotifyImp final : public IBTNotifyUI {
 public:
  explicit CBTNotifyImp(HWND hWnd) : m_hWnd(hWnd) {}
  ~CBTNotifyImp() = default;

  void OnTorrentSize(const char* sizeText) override;
  // Sends WM_BT_PROGRESS with the percentage truncated toward zero.
  void OnProgress(double percent, const char* doneText, const char* rateText, int secondsLeft) override;

  HWND m_hWnd;
};
