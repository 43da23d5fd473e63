// What the Wine test driver does to and reads from a running inst.exe: start
// it, find its window and its question box, post the shell's messages, read
// the registry and files. Every wait is bounded.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace driver {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Polls until done() or the timeout; answers done() at the end.
bool WaitUntil(const std::function<bool()>& done, milliseconds timeout, milliseconds period = 100ms);

class Process {
 public:
  // Starts "<exe>" (quoted) with the driver's own environment.
  explicit Process(const std::wstring& exe);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return m_process != nullptr; }
  bool Running() const;
  // The exit code once the process has ended within the timeout.
  std::optional<DWORD> WaitExit(milliseconds timeout) const;
  // WaitUntil, given up at once when the process ends: a crash fails a case
  // in a moment, not at the end of its longest wait.
  bool Await(const std::function<bool()>& done, milliseconds timeout, milliseconds period = 100ms) const;
  // "running", or the exit code it ended with, for a failed check's detail.
  std::string Status() const;
  DWORD Id() const { return m_id; }

 private:
  HANDLE m_process = nullptr;
  DWORD m_id = 0;
};

// The tray window of inst.exe (class and title of the program).
HWND FindTrayWindow();
int CountTrayWindows();

// The question box (a dialog with the given caption) and the texts of its static controls.
HWND FindDialog(const std::wstring& caption);
std::wstring DialogText(HWND dialog);
// The static control that shows the most text: a message box's message.
HWND DialogTextControl(HWND dialog);
void AnswerDialog(HWND dialog, int answer);  // IDYES or IDNO

// The shell's tray callback: a click or a balloon's end.
void PostTrayEvent(HWND window, LPARAM event);
// Opens the tray menu with a click and chooses its only item from the keyboard.
bool ChooseTrayMenuItem(HWND window, milliseconds timeout);

// The per-user Run value.
std::optional<std::wstring> ReadRunValue(const std::wstring& name);
void DeleteRunValue(const std::wstring& name);

std::optional<std::string> ReadBytes(const std::wstring& file);
bool FileExists(const std::wstring& file);
void DeleteIfThere(const std::wstring& file);
std::wstring TempFolder();
std::wstring FolderOf(const std::wstring& file);
std::wstring FileNameOf(const std::wstring& file);
std::string Utf8(const std::wstring& text);

}  // namespace driver
