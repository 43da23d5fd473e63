// A test's end of the scriptable desktop (platform/linux/desktop_script.h has
// the protocol). The test listens; a program started with EnvironmentEntry()
// in its environment (or this process, after Export()) connects on its first
// tray, menu or message box call.
//
//   desktop_test::ScriptedDesktop desktop;
//   ... start inst with desktop.EnvironmentEntry() ...
//   ASSERT_TRUE(desktop.WaitForConnection(10s));
//   auto tip = desktop.WaitFor(desktop_test::TrayTip("..."), 30s);
//   desktop.ClickIcon("left");
//   auto menu = desktop.WaitFor("menu", 10s);
//   desktop.ChooseMenuItem(0);
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop_protocol.h"

namespace desktop_test {

using Event = layer::desktop_protocol::Record;
using Predicate = std::function<bool(const Event&)>;

// Predicates for WaitFor.
Predicate Kind(std::string kind);
// A tray record carrying this tooltip (NIF_TIP), or whose tooltip starts with prefix.
Predicate TrayTip(std::string tip);
Predicate TrayTipStartingWith(std::string prefix);
// A tray record carrying this balloon text (NIF_INFO).
Predicate TrayBalloon(std::string info);

class ScriptedDesktop {
 public:
  // Listens on a fresh socket in a private temporary folder.
  ScriptedDesktop();
  ~ScriptedDesktop();
  ScriptedDesktop(const ScriptedDesktop&) = delete;
  ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;

  const std::filesystem::path& SocketPath() const { return m_socketPath; }
  // "WIN32_LAYER_DESKTOP_SOCKET=<path>", for a child's environment.
  std::string EnvironmentEntry() const;
  // Sets that variable in this process, for a layer linked into the test itself.
  void Export() const;
  // One desktop, exported, for a test program whose layer connects once and
  // keeps its connection to the end: never destroyed, its folder removed at
  // exit, so that no run leaves one behind.
  static ScriptedDesktop& ForThisProcess();

  // Accepts the program's connection and reads its hello.
  bool WaitForConnection(std::chrono::milliseconds timeout);
  bool Connected() const { return m_connection >= 0; }
  // The program's pid from its hello; 0 before.
  int Pid() const { return m_pid; }

  // The next event that matches, consuming it and every event before it; none
  // when the timeout passes or the program goes away first.
  std::optional<Event> WaitFor(const Predicate& match, std::chrono::milliseconds timeout);
  std::optional<Event> WaitFor(const std::string& kind, std::chrono::milliseconds timeout);
  // Every event received so far, consumed or not (replies excluded).
  const std::vector<Event>& History() const { return m_history; }
  // Reads whatever has arrived within the time, without consuming anything.
  void Drain(std::chrono::milliseconds time);

  // Sends a command and waits for its reply; the reply's "result" is "ok" or
  // "error" (with "why"); an empty reply kind means no reply came in time.
  Event Command(const Event& command, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool ClickIcon(const std::string& button);
  bool EndBalloon(const std::string& event);  // hide, timeout or click
  bool ChooseMenuItem(size_t index);
  bool DismissMenu();
  bool AnswerMessageBox(const std::string& id, const std::string& button);
  bool AnswerElevation(const std::string& id, bool accept);
  bool EndSession(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool TaskbarCreated();
  bool CloseWindow();
  bool FastForward(std::chrono::milliseconds by);

 private:
  // Reads and files records until the time passes or the condition holds.
  void Pump(std::chrono::steady_clock::time_point until, const std::function<bool()>& done);
  bool Ok(const Event& command);

  std::filesystem::path m_folder;
  std::filesystem::path m_socketPath;
  int m_listener = -1;
  int m_connection = -1;
  int m_pid = 0;
  std::string m_buffer;
  std::deque<Event> m_pending;  // events not consumed yet
  std::deque<Event> m_replies;
  std::vector<Event> m_history;
};

}  // namespace desktop_test
