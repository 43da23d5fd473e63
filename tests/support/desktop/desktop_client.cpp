/*
 * Plays the desktop for a program under test over a Unix socket, exchanging one text record per
 * line. The constructor listens, so a program can be started before WaitForConnection accepts it
 * and reads its hello. From then on Pump does the reading and sorts records into replies, which
 * Command takes, and events, which WaitFor consumes and the history keeps. There is no reader
 * thread: records are read only while a caller waits in WaitFor, Drain or Command.
 */
#include "desktop/desktop_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace desktop_test {

namespace protocol = layer::desktop_protocol;

Predicate Kind(std::string kind) {
  return [kind = std::move(kind)](const Event& event) { return event.kind == kind; };
}

// Has is asked before Get, so that TrayTip("") matches only a tray record that carries a tip, not
// one that leaves it out.
Predicate TrayTip(std::string tip) {
  return [tip = std::move(tip)](const Event& event) { return event.kind == "tray" && event.Has("tip") && event.Get("tip") == tip; };
}

Predicate TrayTipStartingWith(std::string prefix) {
  return [prefix = std::move(prefix)](const Event& event) {
    return event.kind == "tray" && event.Has("tip") && event.Get("tip").starts_with(prefix);
  };
}

Predicate TrayBalloon(std::string info) {
  return [info = std::move(info)](const Event& event) { return event.kind == "tray" && event.Has("info") && event.Get("info") == info; };
}

ScriptedDesktop::ScriptedDesktop() {
  std::string folder = (std::filesystem::temp_directory_path() / "desktop-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so folder holds the real path
  // afterwards.
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no temporary folder for the desktop socket");
  m_folder = folder;
  m_socketPath = m_folder / "desktop.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = m_socketPath.string();
  // A path exactly as long as sun_path is refused too: the copy below leaves out the terminating
  // zero and relies on a zeroed byte remaining after it.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("desktop socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size());
  m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0 || bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listener, 1) != 0) {
    throw std::runtime_error("cannot listen on " + path);
  }
}

ScriptedDesktop::~ScriptedDesktop() {
  if (m_connection >= 0) close(m_connection);
  if (m_listener >= 0) close(m_listener);
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

std::string ScriptedDesktop::EnvironmentEntry() const {
  return std::string(protocol::kSocketVariable) + "=" + m_socketPath.string();
}

// The 1 replaces a value the process may have inherited.
void ScriptedDesktop::Export() const { setenv(protocol::kSocketVariable, m_socketPath.c_str(), 1); }

ScriptedDesktop& ScriptedDesktop::ForThisProcess() {
  static ScriptedDesktop* desktop = [] {
    auto* d = new ScriptedDesktop();
    d->Export();
    // The layer may still talk to the socket while the process ends: only
    // the name goes, the connection stays.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(desktop->m_folder, ignored);
    });
    return d;
  }();
  return *desktop;
}

// The timeout applies to the accept and to the hello in turn, so 10 s can last up to 20 s.
bool ScriptedDesktop::WaitForConnection(std::chrono::milliseconds timeout) {
  if (m_connection < 0) {
    // accept4 on this blocking socket has no time limit of its own, so poll supplies it.
    pollfd entry = {m_listener, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return false;
    m_connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_connection < 0) return false;
  }
  const std::optional<Event> hello = WaitFor(Kind("hello"), timeout);
  if (hello) m_pid = std::atoi(hello->Get("pid").c_str());
  return hello.has_value();
}

// done is tested only between reads, and one read may file several records, so more events than
// the caller waited for can be queued on return.
void ScriptedDesktop::Pump(std::chrono::steady_clock::time_point until, const std::function<bool()>& done) {
  while (m_connection >= 0 && !done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd entry = {m_connection, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop's head, which works out the time left
    // afresh.
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t count = read(m_connection, chunk, sizeof chunk);
    if (count <= 0) {
      close(m_connection);  // the program has gone
      m_connection = -1;
      return;
    }
    m_buffer.append(chunk, static_cast<size_t>(count));
    // A read can end inside a record: after "a\nb" the record a is filed and b stays in m_buffer
    // until its newline arrives.
    for (size_t end = m_buffer.find('\n'); end != std::string::npos; end = m_buffer.find('\n')) {
      const std::optional<Event> event = protocol::Decode(std::string_view(m_buffer).substr(0, end));
      // Decode is given a view into m_buffer, so the line may be erased only after it.
      m_buffer.erase(0, end + 1);
      if (!event) continue;
      if (event->kind == "reply") {
        m_replies.push_back(*event);
      } else {
        m_history.push_back(*event);
        m_pending.push_back(*event);
      }
    }
  }
}

std::optional<Event> ScriptedDesktop::WaitFor(const Predicate& match, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Queued events are searched before the connection and the deadline are checked, so those read
    // before the program went away are still found. With tray, menu, tray queued, a wait for menu
    // drops the first tray and leaves the last.
    while (!m_pending.empty()) {
      Event event = std::move(m_pending.front());
      m_pending.pop_front();
      if (match(event)) return event;
    }
    if (m_connection < 0 || std::chrono::steady_clock::now() >= until) return std::nullopt;
    Pump(until, [&] { return !m_pending.empty(); });
  }
}

std::optional<Event> ScriptedDesktop::WaitFor(const std::string& kind, std::chrono::milliseconds timeout) {
  return WaitFor(Kind(kind), timeout);
}

// The condition never holds, so this takes the whole time unless the connection ends; the events
// stay queued for WaitFor.
void ScriptedDesktop::Drain(std::chrono::milliseconds time) {
  Pump(std::chrono::steady_clock::now() + time, [] { return false; });
}

Event ScriptedDesktop::Command(const Event& command, std::chrono::milliseconds timeout) {
  if (m_connection < 0) return Event();
  const std::string line = protocol::Encode(command);
  for (size_t sent = 0; sent < line.size();) {
    // send may take only part of the line, hence the loop; MSG_NOSIGNAL turns a closed connection
    // into an error instead of a SIGPIPE that would end the test.
    const ssize_t count = send(m_connection, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return Event();
    sent += static_cast<size_t>(count);
  }
  // A reply is matched by the kind of command it names, so "choose" and "dismiss" both wait for a
  // reply to "menu".
  const auto isMine = [&](const Event& reply) { return reply.Get("command") == command.kind; };
  const auto until = std::chrono::steady_clock::now() + timeout;
  Pump(until, [&] {
    for (const Event& reply : m_replies) {
      if (isMine(reply)) return true;
    }
    return false;
  });
  // Pump does not say why it returned, so the replies are searched again; events that came in
  // meanwhile remain queued.
  for (auto reply = m_replies.begin(); reply != m_replies.end(); ++reply) {
    if (isMine(*reply)) {
      Event found = *reply;
      m_replies.erase(reply);
      return found;
    }
  }
  return Event();
}

bool ScriptedDesktop::Ok(const Event& command) { return Command(command).Get("result") == "ok"; }

bool ScriptedDesktop::ClickIcon(const std::string& button) { return Ok(Event("click").Add("button", button)); }

bool ScriptedDesktop::EndBalloon(const std::string& event) { return Ok(Event("balloon").Add("event", event)); }

bool ScriptedDesktop::ChooseMenuItem(size_t index) {
  return Ok(Event("menu").Add("action", "choose").Add("index", std::to_string(index)));
}

bool ScriptedDesktop::DismissMenu() { return Ok(Event("menu").Add("action", "dismiss")); }

bool ScriptedDesktop::AnswerMessageBox(const std::string& id, const std::string& button) {
  return Ok(Event("answer").Add("id", id).Add("button", button));
}

bool ScriptedDesktop::AnswerElevation(const std::string& id, bool accept) {
  return Ok(Event("elevation").Add("id", id).Add("answer", accept ? "accept" : "refuse"));
}

// Calls Command itself because Ok has no timeout to pass and would use the default of 10 s.
bool ScriptedDesktop::EndSession(std::chrono::milliseconds timeout) {
  return Command(Event("endsession"), timeout).Get("result") == "ok";
}

bool ScriptedDesktop::TaskbarCreated() { return Ok(Event("taskbarcreated")); }

bool ScriptedDesktop::CloseWindow() { return Ok(Event("close")); }

bool ScriptedDesktop::FastForward(std::chrono::milliseconds by) {
  return Ok(Event("fastforward").Add("ms", std::to_string(by.count())));
}

}  // namespace desktop_test
