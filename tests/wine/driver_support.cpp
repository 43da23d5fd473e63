/*
 * Starts a program as a child process, finds its windows, posts messages to them as the shell or a
 * user would, and reads back registry values and files. A Process holds the child's handle from
 * construction to destruction, and its queries rest on that handle. Waiting on conditions goes
 * through WaitUntil: Await adds the child's end to the condition, and ChooseTrayMenuItem uses it
 * to catch the menu. Window functions take plain handles, so a caller finds a window first and
 * then reads or answers it.
 */
#include "tests/wine/driver_support.h"

#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace driver {

// The deadline is tested only after a failed check, so a wait can overrun by about one period.
// With 250 ms and a period of 100 ms, done() is asked at about 0, 100, 200 and 300 ms, then once
// more for the result. A zero timeout still asks.
bool WaitUntil(const std::function<bool()>& done, milliseconds timeout, milliseconds period) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(period);
  }
  return true;
}

Process::Process(const std::wstring& exe) {
  // CreateProcessW may write into its command line, so it gets a mutable string; the quotes keep a
  // path with spaces in one piece.
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    // Closing the thread's handle does not stop the thread. The process handle is kept for the
    // waits and the exit code.
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_id = info.dwProcessId;
  }
}

Process::~Process() {
  // A run that a failed check left behind must not outlive its case.
  if (Running()) TerminateProcess(m_process, 99);
  if (m_process) CloseHandle(m_process);
}

bool Process::Running() const { return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

std::optional<DWORD> Process::WaitExit(milliseconds timeout) const {
  // The timeout must not be negative: the cast to DWORD would turn -1 ms into INFINITE.
  if (!m_process || WaitForSingleObject(m_process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(m_process, &code)) return std::nullopt;
  return code;
}

bool Process::Await(const std::function<bool()>& done, milliseconds timeout, milliseconds period) const {
  // The child's end also stops the wait, so done() is asked again to tell success from an exit. It
  // must therefore bear being called once more after it has held.
  return WaitUntil([&] { return done() || !Running(); }, timeout, period) && done();
}

std::string Process::Status() const {
  if (Running()) return "inst.exe is running";
  DWORD code = 0;
  if (!m_process || !GetExitCodeProcess(m_process, &code)) return "inst.exe did not start";
  char text[64];
  // Hexadecimal makes a crash code recognisable: an access violation reads 3221225477
  // (0xC0000005). The longest text has 53 characters and fits the buffer.
  std::snprintf(text, sizeof(text), "inst.exe ended with exit code %lu (0x%08lX)", static_cast<unsigned long>(code),
                static_cast<unsigned long>(code));
  return text;
}

HWND FindTrayWindow() { return FindWindowW(L"Tessaral_Vovu_Zaru", L"Vovu_Zaru"); }

int CountTrayWindows() {
  int count = 0;
  // Each search resumes behind the window found last, and null ends the loop. Only the class is
  // compared here, not the title.
  for (HWND window = nullptr; (window = FindWindowExW(nullptr, window, L"Tessaral_Vovu_Zaru", nullptr));) ++count;
  return count;
}

HWND FindDialog(const std::wstring& caption) { return FindWindowW(L"#32770", caption.c_str()); }

namespace {

BOOL CALLBACK CollectStaticText(HWND child, LPARAM texts) {
  wchar_t className[64] = {};
  GetClassNameW(child, className, 64);
  if (lstrcmpiW(className, L"Static") == 0) {
    wchar_t text[1024] = {};
    // Controls without text, such as a message box's icon, add nothing; longer texts are cut to
    // 1023 characters.
    if (GetWindowTextW(child, text, 1024) > 0) reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(text);
  }
  return TRUE;
}

}  // namespace

std::wstring DialogText(HWND dialog) {
  std::vector<std::wstring> texts;
  EnumChildWindows(dialog, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
  std::wstring all;
  for (const auto& text : texts) all += text;
  return all;
}

namespace {

BOOL CALLBACK FindLongestStatic(HWND child, LPARAM longest) {
  auto* best = reinterpret_cast<std::pair<HWND, int>*>(longest);
  wchar_t className[64] = {};
  GetClassNameW(child, className, 64);
  const int length = GetWindowTextLengthW(child);
  // The strict comparison keeps the first of equally long texts, and lets no empty control replace
  // the initial null.
  if (lstrcmpiW(className, L"Static") == 0 && length > best->second) *best = {child, length};
  return TRUE;
}

}  // namespace

HWND DialogTextControl(HWND dialog) {
  std::pair<HWND, int> longest{nullptr, 0};
  EnumChildWindows(dialog, FindLongestStatic, reinterpret_cast<LPARAM>(&longest));
  return longest.first;
}

void AnswerDialog(HWND dialog, int answer) {
  // This is the message a click on the button sends to its dialog. Posting it returns at once,
  // without waiting for the dialog to act.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, answer)));
}

void PostTrayEvent(HWND window, LPARAM event) { PostMessageW(window, WM_USER + 100, 0, event); }

bool ChooseTrayMenuItem(HWND window, milliseconds timeout) {
  PostTrayEvent(window, WM_LBUTTONDOWN);
  HWND menu = nullptr;
  if (!WaitUntil([&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); },
                 timeout))
    return false;
  // The menu's own loop reads the keys from the owner thread's queue; keys
  // that come before the loop has settled are lost.
  Sleep(500);
  // Down highlights the first item and Return chooses it. The true below says that the keys were
  // posted, not that the item took effect.
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  Sleep(300);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  return true;
}

namespace {
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}

std::optional<std::wstring> ReadRunValue(const std::wstring& name) {
  wchar_t data[1024] = {};
  // The size goes in as bytes, 2048 here, not characters. A value that doesn't fit or isn't REG_SZ
  // gives nullopt, just like a missing one.
  DWORD size = sizeof(data);
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(data);
}

void DeleteRunValue(const std::wstring& name) { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str()); }

std::optional<std::string> ReadBytes(const std::wstring& file) {
  // Full sharing lets the file be read while another process has it open for writing, provided
  // that process shares reading. An empty file gives an empty string, not nullopt.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(handle, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(handle);
  return bytes;
}

bool FileExists(const std::wstring& file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }

void DeleteIfThere(const std::wstring& file) { DeleteFileW(file.c_str()); }

std::wstring TempFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, path);
  return path;
}

// The trailing backslash stays, so a name can be appended directly: "C:\a\b.exe" gives "C:\a\".
// Without a backslash, npos + 1 wraps to 0: the folder is empty and FileNameOf returns the whole
// text.
std::wstring FolderOf(const std::wstring& file) { return file.substr(0, file.find_last_of(L'\\') + 1); }

std::wstring FileNameOf(const std::wstring& file) { return file.substr(file.find_last_of(L'\\') + 1); }

std::string Utf8(const std::wstring& text) {
  // A UTF-16 unit needs at most three bytes in UTF-8, so four per unit always suffice.
  std::string out(text.size() * 4 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace driver
