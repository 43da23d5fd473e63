#include "config/autorun.h"

#include <string>

#include "config/config_store.h"
#include "platform/win32.h"

// The key is opened, never created, and no result is reported: a session end
// has nobody to tell.
void RegisterAutorun() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  const std::wstring value = g_ConfigStore.GetString("autorun_value");
  const std::wstring name = g_ConfigStore.GetString("autorun_name");
  // REG_SZ data: UTF-16 text plus its terminating NUL, counted in bytes.
  const DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), size);
  RegCloseKey(key);
}

void UnregisterAutorun() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, g_ConfigStore.GetString("autorun_name").c_str());
  RegCloseKey(key);
}
