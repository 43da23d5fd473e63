// Modules: the executable itself and the one system module the application
// looks a function up in (kernel32, for IsWow64Process).
#include <sys/utsname.h>

#include <cstring>
#include <cwctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/linux/text_conversion.h"
#include "platform/win32.h"

namespace {

// Module handles are opaque; these two objects give them distinct addresses.
const char g_executableModule = 0;
const char g_kernel32Module = 0;

HMODULE ExecutableModule() { return reinterpret_cast<HMODULE>(const_cast<char*>(&g_executableModule)); }
HMODULE Kernel32Module() { return reinterpret_cast<HMODULE>(const_cast<char*>(&g_kernel32Module)); }

bool IsKernel32Name(LPCWSTR name) {
  std::wstring folded = name;
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return folded == L"kernel32" || folded == L"kernel32.dll";
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (!moduleName) return ExecutableModule();
  if (IsKernel32Name(moduleName)) return Kernel32Module();
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (module && module != ExecutableModule()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  const std::wstring path = layer::WidenUtf8(exe.native());
  if (size == 0 || !fileName) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    path.copy(fileName, path.size());
    fileName[path.size()] = L'\0';
    return static_cast<DWORD>(path.size());
  }
  // Truncated: as much as fits before a NUL, and the buffer's size as the result.
  path.copy(fileName, size - 1);
  fileName[size - 1] = L'\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == Kernel32Module() && !IS_INTRESOURCE(procName) && std::strcmp(procName, "IsWow64Process") == 0) {
    // Through void (*)(): the caller casts back to the function's real type, as on Windows.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&IsWow64Process));
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL IsWow64Process(HANDLE, PBOOL wow64) {
  if (!wow64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A 64-bit process never runs under emulation; a 32-bit one does on a 64-bit machine.
  if constexpr (sizeof(void*) == 8) {
    *wow64 = FALSE;
  } else {
    utsname machine{};
    *wow64 = uname(&machine) == 0 && (std::strcmp(machine.machine, "x86_64") == 0 ||
                                      std::strcmp(machine.machine, "aarch64") == 0)
                 ? TRUE
                 : FALSE;
  }
  return TRUE;
}
