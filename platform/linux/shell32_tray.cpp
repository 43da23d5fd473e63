// Shell_NotifyIconW: the shell's icon table; every record handed over also
// goes to the desktop, which shows it.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/linux/desktop.h"
#include "platform/linux/shell_tray.h"

namespace layer {
namespace {

struct TrayIcon {
  HWND hwnd;
  UINT id;
  UINT callbackMessage;
};

struct TrayTable {
  std::mutex mutex;
  std::vector<TrayIcon> icons;  // the last one is the most recently touched
};

TrayTable& Table() {
  static TrayTable* table = new TrayTable;  // shell callbacks may come during exit
  return *table;
}

template <size_t N>
std::wstring FieldText(const WCHAR (&field)[N]) {
  return std::wstring(field, std::find(field, field + N, L'\0'));
}

// Applies the record to the table as the shell does; false where Windows fails.
// callback receives the icon's callback message after the change.
bool Apply(DWORD message, const NOTIFYICONDATAW& data, UINT& callback) {
  TrayTable& table = Table();
  std::lock_guard lock(table.mutex);
  const auto found = std::find_if(table.icons.begin(), table.icons.end(),
                                  [&](const TrayIcon& icon) { return icon.hwnd == data.hWnd && icon.id == data.uID; });
  switch (message) {
    case NIM_ADD: {
      if (found != table.icons.end()) return false;
      table.icons.push_back({data.hWnd, data.uID, (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0});
      callback = table.icons.back().callbackMessage;
      return true;
    }
    case NIM_MODIFY: {
      if (found == table.icons.end()) return false;
      TrayIcon icon = *found;
      if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
      table.icons.erase(found);
      table.icons.push_back(icon);
      callback = icon.callbackMessage;
      return true;
    }
    case NIM_DELETE: {
      if (found == table.icons.end()) return false;
      table.icons.erase(found);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

std::optional<TrayIconTarget> LastTrayIcon() {
  TrayTable& table = Table();
  std::lock_guard lock(table.mutex);
  if (table.icons.empty()) return std::nullopt;
  const TrayIcon& icon = table.icons.back();
  return TrayIconTarget{icon.hwnd, icon.id, icon.callbackMessage};
}

bool NotifyTrayIcon(UINT event) {
  const std::optional<TrayIconTarget> icon = LastTrayIcon();
  if (!icon || icon->callbackMessage == 0) return false;
  return PostMessageW(icon->hwnd, icon->callbackMessage, icon->id, static_cast<LPARAM>(event)) != FALSE;
}

void ForgetTrayIcons() {
  TrayTable& table = Table();
  std::lock_guard lock(table.mutex);
  table.icons.clear();
}

}  // namespace layer

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  if (data == nullptr) return FALSE;
  layer::TrayRecord record;
  record.message = message;
  UINT callback = 0;
  record.accepted = layer::Apply(message, *data, callback);
  record.hwnd = data->hWnd;
  record.id = data->uID;
  record.flags = data->uFlags;
  record.callbackMessage = data->uCallbackMessage;
  record.icon = data->hIcon;
  if (data->uFlags & NIF_TIP) record.tip = layer::FieldText(data->szTip);
  if (data->uFlags & NIF_INFO) {
    record.infoTitle = layer::FieldText(data->szInfoTitle);
    record.info = layer::FieldText(data->szInfo);
    record.infoFlags = data->dwInfoFlags;
  }
  // A record with balloon text shows a balloon; its end is the desktop's to report.
  if (record.accepted && message != NIM_DELETE && !record.info.empty() && callback != 0) {
    PostMessageW(data->hWnd, callback, data->uID, NIN_BALLOONSHOW);
  }
  layer::CurrentDesktop().OnTrayRecord(record);
  return record.accepted ? TRUE : FALSE;
}
