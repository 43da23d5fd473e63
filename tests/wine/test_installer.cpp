// The installer that the Wine runs download: it records how it was started and
// exits with the code the test chose. Its record appears at once, whole
// (written aside, then renamed), so a reader never sees half of it.
#include <windows.h>

#include <string>

namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void WriteRecord(const std::wstring& file, const std::wstring& text) {
  const std::wstring aside = file + L".part";
  const HANDLE handle = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(handle);
  MoveFileExW(aside.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Record: line 1 the whole command line, line 2 the process id (UTF-16).
  const std::wstring record = Environment(L"INST_TEST_INSTALLER_RECORD");
  if (!record.empty())
    WriteRecord(record, std::wstring(GetCommandLineW()) + L"\n" + std::to_wstring(GetCurrentProcessId()) + L"\n");
  const std::wstring code = Environment(L"INST_TEST_INSTALLER_EXIT");
  return code.empty() ? 0 : std::stoi(code);
}
