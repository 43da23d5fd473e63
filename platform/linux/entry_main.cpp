// The process entry: hands wWinMain the command line that follows the
// program's name, as the C run-time does on Windows, and returns its result as
// the exit status. SIGINT and SIGTERM close the program's window.
#include <string>

#include "platform/linux/close_signals.h"
#include "platform/win32.h"

namespace {

std::wstring Widen(const char* text) {
  const std::string narrow(text);
  if (narrow.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), size);
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  // As on Windows, ending the program from outside closes its window first.
  layer::InstallCloseSignals();
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    const std::wstring argument = Widen(argv[i]);
    const bool quote = argument.empty() || argument.find_first_of(L" \t") != std::wstring::npos;
    commandLine += quote ? L"\"" + argument + L"\"" : argument;
  }
  return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOW);
}
