#include "res/res_string.h"

std::wstring LoadResString(UINT id) {
  WCHAR buffer[512] = {};
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, buffer, 512);
  return std::wstring(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}
