// A program that prints the command line its wWinMain receives, as UTF-8, and
// exits with the number given in the environment.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int) {
  const std::wstring line = cmdLine ? cmdLine : L"";
  std::string utf8(line.size() * 4 + 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
  std::fputs(utf8.c_str(), stdout);
  const char* code = std::getenv("ENTRY_ECHO_EXIT");
  return code ? std::atoi(code) : 0;
}
