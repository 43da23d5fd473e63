// String, icon and cursor resources from the table the program's res library defines.
#include <algorithm>
#include <cwchar>

#include "platform/linux/resources.h"
#include "platform/win32.h"

namespace {

// The system's arrow cursor; its address is the handle.
struct SystemCursor {
  int unused;
} g_arrowCursor;

constexpr ULONG_PTR kArrowId = 32512;

}  // namespace

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int bufferMax) {
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LayerStringResource* const begin = g_LayerResources.strings;
  const LayerStringResource* const end = begin + g_LayerResources.stringCount;
  const LayerStringResource* found =
      std::find_if(begin, end, [id](const LayerStringResource& entry) { return entry.id == id; });
  if (found == end || found->text == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const int length = static_cast<int>(std::wcslen(found->text));
  if (bufferMax == 0) {
    // Windows then hands out a read-only pointer to the resource itself.
    *reinterpret_cast<const wchar_t**>(buffer) = found->text;
    return length;
  }
  if (bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int count = std::min(length, bufferMax - 1);
  std::copy_n(found->text, count, buffer);
  buffer[count] = L'\0';
  return count;
}

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int, int, UINT) {
  // Only icons by number are resources of this program; files and named
  // resources are not.
  if (type != IMAGE_ICON) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (name == nullptr || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const unsigned id = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name));
  const unsigned* const begin = g_LayerResources.iconIds;
  const unsigned* const end = begin + g_LayerResources.iconCount;
  const unsigned* found = std::find(begin, end, id);
  if (found == end) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The entry's address: the same handle on every load, never to be destroyed.
  return const_cast<unsigned*>(found);
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // Only the system's arrow; the program has no cursor resources.
  if (instance == nullptr && name != nullptr && IS_INTRESOURCE(name) && reinterpret_cast<ULONG_PTR>(name) == kArrowId) {
    return reinterpret_cast<HCURSOR>(&g_arrowCursor);
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
