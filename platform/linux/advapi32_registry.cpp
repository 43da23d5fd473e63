// The per-user Run key, backed by the desktop's own autostart mechanism: XDG
// autostart. Each value is $XDG_CONFIG_HOME/autostart/<value name>.desktop,
// whose Exec line runs the value's command line. No other key exists here.
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/linux/command_line.h"
#include "platform/linux/user_dirs.h"
#include "platform/linux/text_conversion.h"
#include "platform/win32.h"

namespace layer {
namespace {

constexpr wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunKey {
  std::filesystem::path folder;
};

struct KeyTable {
  std::mutex mutex;
  std::set<RunKey*> keys;
};

KeyTable& Keys() {
  static KeyTable* table = new KeyTable;
  return *table;
}

bool SameKeyPath(std::wstring_view a, std::wstring_view b) {
  // Registry paths ignore case.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// The open key behind a handle; the table's lock must be held.
RunKey* FindKey(HKEY key) {
  RunKey* const candidate = reinterpret_cast<RunKey*>(key);
  return Keys().keys.count(candidate) != 0 ? candidate : nullptr;
}

// A value name becomes a file name: it may be neither empty nor a path.
bool ValidValueName(LPCWSTR name) {
  if (name == nullptr || name[0] == L'\0') return false;
  const std::wstring text(name);
  return text.find(L'/') == std::wstring::npos && text != L"." && text != L"..";
}

std::filesystem::path EntryPath(const RunKey& key, LPCWSTR name) {
  return key.folder / (NarrowUtf8(name) + ".desktop");
}

// Quotes one argument by the Exec key's rules: within double quotes, ", `, $
// and \ take a backslash; a literal % is written %%.
std::string ExecArgument(const std::string& argument) {
  const bool plain = !argument.empty() && argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos;
  if (plain) return argument;
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  return quoted + "\"";
}

// Then the string rules of the file format: a backslash is written \\ and
// control characters as escapes.
std::string EscapeString(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// True when the command line reads the same by Windows' rules and by Exec's:
// quotes only group, blanks only separate, and nothing needs an escape.
bool SameUnderExecRules(const std::wstring& commandLine) {
  std::vector<std::wstring> plain;
  bool quoted = false;
  bool inArgument = false;
  for (const wchar_t c : commandLine) {
    if (std::wstring_view(L"\\$`%\n\t\r").find(c) != std::wstring_view::npos) return false;
    if (!quoted && std::wstring_view(L"'><~|&;*?#()").find(c) != std::wstring_view::npos) return false;
    if (c == L'"') {
      if (!inArgument) plain.emplace_back();
      quoted = !quoted;
      inArgument = true;
    } else if (c == L' ' && !quoted) {
      inArgument = false;
    } else {
      if (!inArgument) plain.emplace_back();
      plain.back() += c;
      inArgument = true;
    }
  }
  return !quoted && plain == SplitCommandLine(commandLine);
}

// The value's data is a Windows command line; Exec runs the same arguments,
// written as the data itself wherever the two quoting rules agree.
std::string ExecLine(const std::wstring& commandLine) {
  if (SameUnderExecRules(commandLine)) return NarrowUtf8(commandLine);
  std::string exec;
  for (const std::wstring& argument : SplitCommandLine(commandLine)) {
    if (!exec.empty()) exec += ' ';
    exec += ExecArgument(NarrowUtf8(argument));
  }
  return EscapeString(exec);
}

LSTATUS WriteEntry(const std::filesystem::path& path, const std::wstring& name, const std::wstring& commandLine) {
  // Written whole under a temporary name, then renamed: never half an entry.
  const std::filesystem::path temporary = path.string() + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << EscapeString(NarrowUtf8(name)) << "\n"
        << "Exec=" << ExecLine(commandLine) << "\n";
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return ERROR_ACCESS_DENIED;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace layer

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (key != HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
  if (subKey == nullptr || !layer::SameKeyPath(subKey, layer::kRunKeyPath)) return ERROR_FILE_NOT_FOUND;
  // Opening never creates: a missing autostart folder is a missing key.
  const std::filesystem::path folder = layer::UserConfigDir() / "autostart";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return ERROR_FILE_NOT_FOUND;
  auto opened = std::make_unique<layer::RunKey>(layer::RunKey{folder});
  layer::KeyTable& table = layer::Keys();
  std::lock_guard lock(table.mutex);
  table.keys.insert(opened.get());
  *result = reinterpret_cast<HKEY>(opened.release());
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::filesystem::path path;
  {
    layer::KeyTable& table = layer::Keys();
    std::lock_guard lock(table.mutex);
    const layer::RunKey* const runKey = layer::FindKey(key);
    if (runKey == nullptr) return ERROR_INVALID_HANDLE;
    if (!layer::ValidValueName(valueName)) return ERROR_INVALID_PARAMETER;
    path = layer::EntryPath(*runKey, valueName);
  }
  // An autostart entry holds a command line: text only.
  if (type != REG_SZ) return ERROR_NOT_SUPPORTED;
  if ((data == nullptr && size != 0) || size % sizeof(WCHAR) != 0) return ERROR_INVALID_PARAMETER;
  // The data counts its NUL; text stops at the first one, as readers of REG_SZ do.
  const WCHAR* const text = reinterpret_cast<const WCHAR*>(data);
  const size_t count = size / sizeof(WCHAR);
  const std::wstring commandLine(text, std::find(text, text + count, L'\0'));
  return layer::WriteEntry(path, valueName, commandLine);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  std::filesystem::path path;
  {
    layer::KeyTable& table = layer::Keys();
    std::lock_guard lock(table.mutex);
    const layer::RunKey* const runKey = layer::FindKey(key);
    if (runKey == nullptr) return ERROR_INVALID_HANDLE;
    if (!layer::ValidValueName(valueName)) return ERROR_FILE_NOT_FOUND;
    path = layer::EntryPath(*runKey, valueName);
  }
  std::error_code error;
  if (std::filesystem::remove(path, error)) return ERROR_SUCCESS;
  return error ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;  // predefined keys stay open
  std::unique_ptr<layer::RunKey> closed;
  layer::KeyTable& table = layer::Keys();
  std::lock_guard lock(table.mutex);
  layer::RunKey* const runKey = layer::FindKey(key);
  if (runKey == nullptr) return ERROR_INVALID_HANDLE;
  table.keys.erase(runKey);
  closed.reset(runKey);
  return ERROR_SUCCESS;
}
