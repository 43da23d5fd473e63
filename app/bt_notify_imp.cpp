/*
 * Forwards the engine's progress to the tray window, waiting until its procedure has handled it.
 */
#include "app/bt_notify_imp.h"

#include "app/tray_messages.h"

void CBTNotifyImp::OnTorrentSize(const char*) {}

void CBTNotifyImp::OnProgress(double percent, const char*, const char*, int) {
  SendMessageW(m_hWnd, WM_BT_PROGRESS, static_cast<WPARAM>(static_cast<int>(percent)), 0);
}
