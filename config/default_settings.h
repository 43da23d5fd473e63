// The defaults that are derived at start-up from the machine: the program's
// own path, the temporary folder and the Windows architecture.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32.h"

struct DerivedSettings {
  std::wstring url_seed;
  std::wstring torrent_address;
  std::wstring autorun_name;
  std::wstring autorun_value;
  std::wstring save_path;
  std::wstring exe_suffix;
  std::wstring temp_path;
};

// Pure: the derived settings for a program at modulePath, a temporary folder
// and an architecture, each path taken whole, whatever its length. separator
// is the file system's path separator.
DerivedSettings DeriveSettings(std::wstring_view modulePath, std::wstring_view tempPath, bool is64BitWindows,
                               std::wstring_view downloadServer, wchar_t separator = kPathSeparator);

// kernel32's IsWow64Process, looked up at run time: older systems lack it.
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE process, PBOOL wow64);

// Whether Windows itself is 64-bit: a 64-bit program always runs on one, and
// only a 32-bit program asks isWow64Process (null where kernel32 has none)
// whether it runs under WOW64.
bool IsWindows64Bit(bool is64BitProgram, IsWow64ProcessFn isWow64Process);
// The same for this program, asking kernel32.
bool IsWindows64Bit();
