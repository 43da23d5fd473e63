/*
 * Draws a tray icon, its menu and message boxes as text on the terminal and turns single keys into
 * clicks and answers. One detached thread reads keys and hands each to OnKey, where m_mode decides
 * whether it answers an open question or clicks the icon or balloon. TrackMenu and AskMessageBox
 * run on their caller's thread, set the mode and sleep on m_changed until OnKey stores a fitting
 * key in m_key. A second detached thread times balloons out. One mutex guards this state and keeps
 * output from mixing.
 */
#include "platform/linux/desktop_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/close_signals.h"
#include "platform/linux/shell_tray.h"
#include "platform/linux/text_conversion.h"
#include "platform/win32.h"

namespace layer {
namespace {

// What the exit handler and a forced end by a second signal restore.
termios g_savedTerminal;

// Async-signal-safe: it also runs in the signal handler.
void RestoreTerminal() { tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal); }

class TerminalDesktop : public Desktop {
 public:
  TerminalDesktop() {
    tcgetattr(STDIN_FILENO, &g_savedTerminal);
    termios raw = g_savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // keys one by one; Ctrl-C still signals
    // With VMIN 1 and VTIME 0 a read blocks until one byte is there, without a time limit, as the
    // one-byte reads in ReadKeys expect.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    std::atexit(RestoreTerminal);
    // Ctrl-C closes the window (the process entry's signal handling); a
    // second one ends the program, leaving the terminal as it was.
    SetForcedEndHook(RestoreTerminal);
    // Print locks m_mutex, so this notice needs an ordinary thread; unlike RestoreTerminal it is
    // not fit to run inside a signal handler.
    SetCloseNotice([this](int signal) { Print(signal == SIGINT ? "Ctrl-C: closing." : "Signal: closing."); });
    Print("Tray on this terminal: Enter clicks the icon or the balloon, Ctrl-C closes.");
    // The desktop lives as long as the process; so do its threads.
    std::thread([this] { ReadKeys(); }).detach();
    std::thread([this] { TimeBalloons(); }).detach();
  }

  void OnTrayRecord(const TrayRecord& record) override {
    std::unique_lock lock(m_mutex);
    if (!record.accepted) return;
    if (record.message == NIM_DELETE) {
      m_tip = L"(icon removed)";
      // No notify is needed: TimeBalloons wakes at the old deadline, finds that it no longer
      // matches and sends nothing.
      m_balloonUntil.reset();
    } else {
      if (record.flags & NIF_TIP) m_tip = record.tip;
      if ((record.flags & NIF_INFO) && !record.info.empty()) {
        PrintLocked("[" + NarrowUtf8(record.infoTitle) + "] " + NarrowUtf8(record.info) + "  (Enter: click the balloon)");
        // A new balloon replaces the deadline of one still showing. The notify makes TimeBalloons
        // give up the old wait for the new time, so the replaced balloon gets no timeout event.
        m_balloonUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kBalloonSeconds);
        m_changed.notify_all();
      }
    }
    RenderLocked();
  }

  std::optional<size_t> TrackMenu(HWND, const std::vector<std::wstring>& items) override {
    std::unique_lock lock(m_mutex);
    // A menu does not queue as a box does: while another menu or box is open, it counts as
    // dismissed at once.
    if (m_mode != Mode::kIdle) return std::nullopt;
    std::string menu = "Menu:";
    for (size_t i = 0; i < items.size() && i < 9; ++i) menu += "  " + std::to_string(i + 1) + ") " + NarrowUtf8(items[i]);
    PrintLocked(menu + "   (Esc: close)");
    m_mode = Mode::kMenu;
    m_menuItems = std::min<size_t>(items.size(), 9);
    m_key.reset();
    m_changed.wait(lock, [&] { return m_key.has_value(); });
    const char key = *m_key;
    m_mode = Mode::kIdle;
    m_key.reset();
    m_changed.notify_all();
    RenderLocked();
    // OnKey lets 1 to 9 through whatever the menu's length, so the range is checked here: with
    // three items '2' gives index 1, while '5', Esc and 'q' give no choice.
    if (key >= '1' && key < static_cast<char>('1' + m_menuItems)) return static_cast<size_t>(key - '1');
    return std::nullopt;
  }

  int AskMessageBox(const MessageBoxRequest& request) override {
    std::string keys;
    for (const int button : request.buttons) keys += LetterOf(button);
    std::unique_lock lock(m_mutex);
    // One box at a time; further ones wait their turn, as separate windows would.
    m_changed.wait(lock, [&] { return m_mode == Mode::kIdle; });
    PrintLocked("== " + NarrowUtf8(request.caption) + " ==\n" + NarrowUtf8(request.text) + "\n[" + Spread(keys) + "]");
    m_mode = Mode::kBox;
    m_boxKeys = keys;
    m_key.reset();
    m_changed.wait(lock, [&] { return m_key.has_value(); });
    // The letters stand in the order of the buttons, so a position in keys is one in
    // request.buttons: for yes and no, keys is "yn" and 'n' gives index 1, IDNO.
    const size_t index = keys.find(*m_key);
    m_mode = Mode::kIdle;
    m_key.reset();
    m_changed.notify_all();
    RenderLocked();
    return request.buttons[index == std::string::npos ? 0 : index];
  }

  ElevationAnswer AskElevation(const std::wstring& file, const std::wstring&) override {
    MessageBoxRequest request;
    request.caption = L"Elevation";
    request.text = L"Allow " + file + L" to make changes as administrator?";
    request.buttons = {IDYES, IDNO};
    if (AskMessageBox(request) != IDYES) return ElevationAnswer::kRefused;
    return geteuid() == 0 ? ElevationAnswer::kGranted : ElevationAnswer::kSystemPrompt;
  }

 private:
  enum class Mode { kIdle, kMenu, kBox };

  static char LetterOf(int button) {
    switch (button) {
      case IDOK: return 'o';
      case IDCANCEL: return 'c';
      case IDABORT: return 'a';
      case IDRETRY: return 'r';
      case IDIGNORE: return 'i';
      case IDYES: return 'y';
      case IDNO: return 'n';
      default: return '?';
    }
  }

  static std::string Spread(const std::string& keys) {
    std::string text;
    for (const char key : keys) text += (text.empty() ? "" : "/") + std::string(1, key);
    return text;
  }

  void Print(const std::string& text) {
    std::lock_guard lock(m_mutex);
    PrintLocked(text);
    RenderLocked();
  }

  // A notice goes above the status line, which is redrawn after it.
  void PrintLocked(const std::string& text) { Write("\r\x1b[2K" + text + "\n"); }
  // No newline follows, so the cursor stays on the status line and the next output can erase that
  // line before writing.
  void RenderLocked() { Write("\r\x1b[2K[tray] " + NarrowUtf8(m_tip)); }
  static void Write(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t count = write(STDOUT_FILENO, text.data() + done, text.size() - done);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return;
      done += static_cast<size_t>(count);
    }
  }

  void ReadKeys() {
    for (;;) {
      char key = 0;
      const ssize_t count = read(STDIN_FILENO, &key, 1);
      if (count < 0 && errno == EINTR) continue;
      if (count != 1) return;  // the keyboard is gone
      // Folding to lower case matches LetterOf, so 'Y' answers as 'y'; the unsigned char cast
      // keeps bytes above 127 within what tolower accepts.
      OnKey(static_cast<char>(std::tolower(static_cast<unsigned char>(key))));
    }
  }

  void OnKey(char key) {
    std::unique_lock lock(m_mutex);
    switch (m_mode) {
      case Mode::kMenu:
        if ((key >= '1' && key <= '9') || key == 27 || key == 'q') {
          m_key = key;
          m_changed.notify_all();
        }
        return;
      case Mode::kBox:
        if (m_boxKeys.find(key) != std::string::npos) {
          m_key = key;
          m_changed.notify_all();
        }
        return;
      case Mode::kIdle:
        break;
    }
    if (key != '\n' && key != '\r' && key != ' ') return;
    if (m_balloonUntil) {
      // Clearing the deadline first means a clicked balloon cannot time out as well. The mutex is
      // released before the notification, so that code it sets off can enter OnTrayRecord without
      // waiting for this thread.
      m_balloonUntil.reset();
      lock.unlock();
      NotifyTrayIcon(NIN_BALLOONUSERCLICK);
    } else {
      lock.unlock();
      NotifyTrayIcon(WM_LBUTTONDOWN);
      NotifyTrayIcon(WM_LBUTTONUP);
    }
  }

  void TimeBalloons() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      if (!m_balloonUntil) {
        m_changed.wait(lock);
        continue;
      }
      const auto until = *m_balloonUntil;
      // The deadline is compared again because the balloon may have been clicked, removed or
      // replaced before this thread got the mutex back; only an unchanged one times out.
      if (m_changed.wait_until(lock, until) == std::cv_status::timeout && m_balloonUntil == until) {
        m_balloonUntil.reset();
        lock.unlock();
        NotifyTrayIcon(NIN_BALLOONTIMEOUT);
        lock.lock();
      }
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::wstring m_tip;
  std::optional<std::chrono::steady_clock::time_point> m_balloonUntil;
  Mode m_mode = Mode::kIdle;
  size_t m_menuItems = 0;
  std::string m_boxKeys;
  std::optional<char> m_key;
};

}  // namespace

std::unique_ptr<Desktop> MakeTerminalDesktop() { return std::make_unique<TerminalDesktop>(); }

}  // namespace layer
