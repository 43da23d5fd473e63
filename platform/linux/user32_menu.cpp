// Popup menus: the menu objects, and TrackPopupMenu through the desktop.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/desktop.h"

namespace layer {
namespace {

struct MenuItem {
  UINT flags;
  UINT_PTR id;
  std::wstring text;
};

struct Menu {
  std::vector<MenuItem> items;
};

struct MenuTable {
  std::mutex mutex;
  std::unordered_map<HMENU, std::unique_ptr<Menu>> menus;
};

MenuTable& Menus() {
  static MenuTable* table = new MenuTable;
  return *table;
}

// The menu's entry in the locked table, or the end with the error set.
std::unordered_map<HMENU, std::unique_ptr<Menu>>::iterator FindMenu(MenuTable& table, HMENU menu) {
  const auto found = table.menus.find(menu);
  if (found == table.menus.end()) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return found;
}

// The cursor of a desktop without a pointer: the icons' corner.
constexpr POINT kCursor = {0, 0};

}  // namespace
}  // namespace layer

HMENU CreatePopupMenu() {
  auto menu = std::make_unique<layer::Menu>();
  const HMENU handle = reinterpret_cast<HMENU>(menu.get());
  layer::MenuTable& table = layer::Menus();
  std::lock_guard lock(table.mutex);
  table.menus.emplace(handle, std::move(menu));
  return handle;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  layer::MenuTable& table = layer::Menus();
  std::lock_guard lock(table.mutex);
  const auto found = layer::FindMenu(table, menu);
  if (found == table.menus.end()) return FALSE;
  // Submenus and owner-drawn items are beyond this layer.
  if (flags & MF_POPUP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool separator = (flags & MF_SEPARATOR) != 0;
  found->second->items.push_back({flags, id, separator || text == nullptr ? std::wstring() : std::wstring(text)});
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  std::unique_ptr<layer::Menu> gone;
  layer::MenuTable& table = layer::Menus();
  std::lock_guard lock(table.mutex);
  const auto found = layer::FindMenu(table, menu);
  if (found == table.menus.end()) return FALSE;
  gone = std::move(found->second);
  table.menus.erase(found);
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int, int, int, HWND hwnd, const void*) {
  std::vector<layer::MenuItem> items;
  {
    layer::MenuTable& table = layer::Menus();
    std::lock_guard lock(table.mutex);
    const auto found = layer::FindMenu(table, menu);
    if (found == table.menus.end()) return FALSE;
    items = found->second->items;
  }
  // Separators, grayed and disabled items cannot be chosen: the desktop sees
  // only the items that can.
  std::vector<layer::MenuItem> choosable;
  std::copy_if(items.begin(), items.end(), std::back_inserter(choosable),
               [](const layer::MenuItem& item) { return (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) == 0; });
  std::vector<std::wstring> texts;
  for (const layer::MenuItem& item : choosable) texts.push_back(item.text);

  const std::optional<size_t> chosen = layer::CurrentDesktop().TrackMenu(hwnd, texts);
  const bool picked = chosen && *chosen < choosable.size();
  const UINT_PTR id = picked ? choosable[*chosen].id : 0;
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
  // As on Windows, the choice arrives after the menu has closed.
  if (picked && (flags & TPM_NONOTIFY) == 0) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  layer::CurrentDesktop().MenuClosed(chosen);
  return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) { return IsWindow(hwnd); }

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *point = layer::kCursor;
  return TRUE;
}
