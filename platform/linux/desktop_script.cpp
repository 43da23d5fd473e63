/*
 * Lets a client on a Unix socket play the person at the desktop. Calls from the program become
 * records sent to the client; menus, message boxes and elevation prompts then block their calling
 * thread until the reader thread stores an answer and wakes them. Client commands run on the
 * reader thread, except session ends, which go to a second thread because they wait on window
 * handlers. One mutex and one condition variable cover all the waiting state. When the connection
 * ends, every waiter is released with a declining answer.
 */
#include "platform/linux/desktop_script.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux/desktop_headless.h"
#include "platform/linux/desktop_protocol.h"
#include "platform/linux/layer_clock.h"
#include "platform/linux/shell_tray.h"
#include "platform/linux/text_conversion.h"
#include "platform/win32.h"
#include "platform/linux/window_registry.h"

namespace layer {
namespace {

using desktop_protocol::Record;

constexpr std::pair<const char*, int> kButtonNames[] = {
    {"ok", IDOK}, {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
    {"ignore", IDIGNORE}, {"yes", IDYES}, {"no", IDNO},
};

std::string ButtonName(int button) {
  for (const auto& [name, id] : kButtonNames) {
    if (id == button) return name;
  }
  // A button outside the table is sent as its decimal number.
  return std::to_string(button);
}

std::optional<int> ButtonId(const std::string& name) {
  for (const auto& [buttonName, id] : kButtonNames) {
    if (name == buttonName) return id;
  }
  return std::nullopt;
}

template <typename T>
std::optional<T> Number(const std::string& text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12x", "" and " 5" are refused, as is a value too large for
  // T, and "-1" when T is unsigned.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Handles travel as decimal addresses; the client can compare them but has no other use for them.
std::string Handle(const void* handle) { return std::to_string(reinterpret_cast<uintptr_t>(handle)); }

const char* MessageName(DWORD message) {
  switch (message) {
    case NIM_ADD: return "add";
    case NIM_MODIFY: return "modify";
    case NIM_DELETE: return "delete";
    default: return "unknown";
  }
}

std::optional<UINT> BalloonEvent(const std::string& name) {
  if (name == "hide") return NIN_BALLOONHIDE;
  if (name == "timeout") return NIN_BALLOONTIMEOUT;
  if (name == "click") return NIN_BALLOONUSERCLICK;
  return std::nullopt;
}

// The windows a session end or a shell broadcast reaches.
std::vector<HWND> ShellTargets() {
  std::vector<HWND> windows = TopLevelWindows();
  if (windows.empty()) {
    // A program may have a tray icon but no window in the top-level list; the icon's window then
    // stands for it.
    if (const std::optional<TrayIconTarget> icon = LastTrayIcon()) windows.push_back(icon->hwnd);
  }
  return windows;
}

// Lock rule: m_mutex guards the waiting state and the job queue, m_writeMutex only the socket's
// output. Send is called without m_mutex held, so a slow client cannot stop the reader from
// recording answers.
class ScriptDesktop : public Desktop {
 public:
  explicit ScriptDesktop(int socket) : m_socket(socket) {
    // Sent before either thread starts, so it is the first record the client receives.
    Send(Record("hello").Add("pid", std::to_string(getpid())));
    // The desktop lives as long as the process; so do its threads.
    std::thread([this] { ReadLoop(); }).detach();
    std::thread([this] { SendLoop(); }).detach();
  }

  void OnTrayRecord(const TrayRecord& record) override {
    Record event("tray");
    event.Add("message", MessageName(record.message))
        .Add("accepted", record.accepted ? "1" : "0")
        .Add("hwnd", Handle(record.hwnd))
        .Add("id", std::to_string(record.id))
        .Add("flags", std::to_string(record.flags))
        .Add("callback", std::to_string(record.callbackMessage))
        .Add("icon", Handle(record.icon));
    // The text fields depend on the flags, not on the text: an empty tip that was set is sent as
    // empty, one that was not set is left out.
    if (record.flags & NIF_TIP) event.Add("tip", NarrowUtf8(record.tip));
    if (record.flags & NIF_INFO) event.Add("title", NarrowUtf8(record.infoTitle)).Add("info", NarrowUtf8(record.info));
    Send(event);
  }

  std::optional<size_t> TrackMenu(HWND, const std::vector<std::wstring>& items) override {
    Record event("menu");
    for (const std::wstring& item : items) event.Add("item", NarrowUtf8(item));
    {
      std::lock_guard lock(m_mutex);
      // One menu at a time: a second call while one is open returns without a choice and sends no
      // record.
      if (!m_connected || m_menu.open) return std::nullopt;
      // The wait is set up before the record goes out, because the client may answer before this
      // thread gets to wait.
      m_menu = MenuWait{true, items.size(), false, std::nullopt};
    }
    Send(event);
    std::optional<size_t> choice;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_menu.closed || !m_connected; });
      choice = m_menu.choice;
      // Clearing the state is what allows the next menu to open; until then AnswerMenu refuses
      // further answers because closed is set.
      m_menu = MenuWait{};
    }
    return choice;
  }

  // Sent once the choice is posted, so a test that waits for it knows that
  // its next click reaches the window after the command.
  void MenuClosed(std::optional<size_t> choice) override {
    Record closed("menu_closed");
    closed.Add("result", choice ? "chosen" : "dismissed");
    if (choice) closed.Add("index", std::to_string(*choice));
    Send(closed);
  }

  int AskMessageBox(const MessageBoxRequest& request) override {
    unsigned id = 0;
    {
      std::lock_guard lock(m_mutex);
      if (!m_connected) return UnattendedAnswer(request);
      // Boxes and elevation prompts share this counter, so an id names one question across both,
      // and several can be open on different threads.
      id = ++m_nextId;
      m_boxes[id] = BoxWait{request.buttons, std::nullopt};
    }
    std::string buttons;
    // Gives a list such as "yes,no" in the box's own order.
    for (const int button : request.buttons) buttons += (buttons.empty() ? "" : ",") + ButtonName(button);
    Send(Record("messagebox")
             .Add("id", std::to_string(id))
             .Add("text", NarrowUtf8(request.text))
             .Add("caption", NarrowUtf8(request.caption))
             .Add("type", std::to_string(request.type))
             .Add("buttons", buttons));
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_boxes[id].answer || !m_connected; });
    // An answer that arrived before the connection was lost still counts; only an unanswered box
    // falls back to the unattended one.
    const int answer = m_boxes[id].answer.value_or(UnattendedAnswer(request));
    m_boxes.erase(id);
    return answer;
  }

  ElevationAnswer AskElevation(const std::wstring& file, const std::wstring& parameters) override {
    unsigned id = 0;
    {
      std::lock_guard lock(m_mutex);
      if (!m_connected) return ElevationAnswer::kRefused;
      id = ++m_nextId;
      // An entry holding no value means asked but not answered, while a missing entry means no
      // such prompt. AnswerElevation relies on the difference.
      m_elevations[id] = std::nullopt;
    }
    Send(Record("elevation").Add("id", std::to_string(id)).Add("file", NarrowUtf8(file)).Add("parameters", NarrowUtf8(parameters)));
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_elevations[id].has_value() || !m_connected; });
    // Losing the client counts as a refusal.
    const bool accepted = m_elevations[id].value_or(false);
    m_elevations.erase(id);
    return accepted ? ElevationAnswer::kGranted : ElevationAnswer::kRefused;
  }

 private:
  struct MenuWait {
    bool open = false;
    size_t items = 0;
    bool closed = false;
    std::optional<size_t> choice;
  };
  // The offered buttons are kept so that AnswerBox can refuse one the box does not have.
  struct BoxWait {
    std::vector<int> buttons;
    std::optional<int> answer;
  };

  void Send(const Record& record) {
    const std::string line = desktop_protocol::Encode(record);
    // Held for the whole line, since send may take only part of it and records from other threads
    // must not land in between.
    std::lock_guard lock(m_writeMutex);
    for (size_t sent = 0; sent < line.size();) {
      // MSG_NOSIGNAL turns a vanished client into an error return; otherwise SIGPIPE would by
      // default end the process.
      const ssize_t count = send(m_socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return;  // the reader sees the test go
      sent += static_cast<size_t>(count);
    }
  }

  void ReadLoop() {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const ssize_t count = read(m_socket, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      buffer.append(chunk, static_cast<size_t>(count));
      // One read may bring several lines or only part of one. Whole lines are handled in turn, and
      // an unfinished tail stays in the buffer for the next read.
      for (size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (const std::optional<Record> command = desktop_protocol::Decode(line)) {
          Execute(*command);
        } else {
          Reply(Record(), "malformed record");
        }
      }
    }
    std::lock_guard lock(m_mutex);
    // Set under the lock before the wake-up, so each waiter sees it when it rechecks its
    // condition, and later questions are declined without waiting.
    m_connected = false;
    m_changed.notify_all();
  }

  // Sent messages block until handled: they run here, so the reader stays
  // free to answer a menu or box the handler may open meanwhile.
  void SendLoop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_sendJobs.empty(); });
        job = std::move(m_sendJobs.front());
        m_sendJobs.pop_front();
      }
      // Runs with m_mutex released: the job may wait on a window handler that opens a box, which
      // needs the same mutex.
      job();
    }
  }

  // An empty error means success, which is why the Answer functions return "" when they accept.
  // The command's kind is echoed because a session end replies late, possibly after commands that
  // followed it.
  void Reply(const Record& command, const std::string& error, Record extra = Record()) {
    Record reply("reply");
    reply.Add("command", command.kind).Add("result", error.empty() ? "ok" : "error");
    if (!error.empty()) reply.Add("why", error);
    for (auto& field : extra.fields) reply.fields.push_back(std::move(field));
    Send(reply);
  }

  void Execute(const Record& command) {
    const std::string& verb = command.kind;
    if (verb == "click") {
      const std::string button = command.Get("button", "left");
      if (button != "left" && button != "right") return Reply(command, "button is left or right");
      const bool left = button == "left";
      // The button-up is sent only if the button-down was delivered, as a real click would arrive
      // in that order.
      const bool sent = NotifyTrayIcon(left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN) &&
                        NotifyTrayIcon(left ? WM_LBUTTONUP : WM_RBUTTONUP);
      return Reply(command, sent ? "" : "no tray icon with a callback");
    }
    if (verb == "balloon") {
      const std::optional<UINT> event = BalloonEvent(command.Get("event"));
      if (!event) return Reply(command, "event is hide, timeout or click");
      return Reply(command, NotifyTrayIcon(*event) ? "" : "no tray icon with a callback");
    }
    if (verb == "menu") return Reply(command, AnswerMenu(command));
    if (verb == "answer") return Reply(command, AnswerBox(command));
    if (verb == "elevation") return Reply(command, AnswerElevation(command));
    if (verb == "endsession") {
      const bool ending = command.Get("ending", "1") != "0";
      std::lock_guard lock(m_mutex);
      // The command is captured by copy, because the reader's record is gone by the time the job
      // runs. The reply comes from EndSession, not from here.
      m_sendJobs.push_back([this, command, ending] { EndSession(command, ending); });
      // notify_all, because menu, box and elevation waiters share this condition variable and a
      // single wake-up could go to one of them.
      m_changed.notify_all();
      return;
    }
    if (verb == "taskbarcreated") {
      // Done before the broadcast: a window may add its icon again in response, and forgetting
      // afterwards could drop the new one.
      ForgetTrayIcons();
      const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
      const std::vector<HWND> windows = TopLevelWindows();
      for (const HWND window : windows) PostMessageW(window, message, 0, 0);
      return Reply(command, "", Record().Add("windows", std::to_string(windows.size())));
    }
    if (verb == "close") {
      const std::vector<HWND> windows = ShellTargets();
      const std::optional<TrayIconTarget> icon = LastTrayIcon();
      // The tray icon's window is preferred; without an icon, the first top-level window gets the
      // close.
      const HWND target = icon ? icon->hwnd : (windows.empty() ? nullptr : windows.front());
      if (target == nullptr) return Reply(command, "no window");
      return Reply(command, PostMessageW(target, WM_CLOSE, 0, 0) ? "" : "window gone");
    }
    if (verb == "fastforward") {
      const std::optional<long long> ms = Number<long long>(command.Get("ms"));
      if (!ms || *ms < 0) return Reply(command, "ms is a count of milliseconds");
      FastForward(std::chrono::milliseconds(*ms));
      return Reply(command, "");
    }
    Reply(command, "unknown command");
  }

  void EndSession(const Record& command, bool ending) {
    // The list is taken once, so the windows told of the outcome are the ones that were asked.
    const std::vector<HWND> windows = ShellTargets();
    bool agreed = true;
    // SendMessageW stands left of && so that every window is asked even after one has refused.
    // With answers 0 and 1, both are asked, agreed is false, and both then get WM_ENDSESSION with
    // FALSE.
    for (const HWND window : windows) agreed = SendMessageW(window, WM_QUERYENDSESSION, 0, 0) != 0 && agreed;
    for (const HWND window : windows) SendMessageW(window, WM_ENDSESSION, ending && agreed ? TRUE : FALSE, 0);
    Reply(command, windows.empty() ? "no window" : "",
          Record().Add("windows", std::to_string(windows.size())).Add("agreed", agreed ? "1" : "0"));
  }

  std::string AnswerMenu(const Record& command) {
    std::lock_guard lock(m_mutex);
    if (!m_menu.open || m_menu.closed) return "no menu open";
    const std::string action = command.Get("action");
    if (action == "choose") {
      const std::optional<size_t> index = Number<size_t>(command.Get("index"));
      // Indexes count from zero: a menu of three items accepts 0 to 2. A refused answer leaves the
      // menu open for another try.
      if (!index || *index >= m_menu.items) return "no such item";
      m_menu.choice = index;
    } else if (action != "dismiss") {
      return "action is choose or dismiss";
    }
    m_menu.closed = true;
    m_changed.notify_all();
    return "";
  }

  std::string AnswerBox(const Record& command) {
    std::lock_guard lock(m_mutex);
    const std::optional<unsigned> id = Number<unsigned>(command.Get("id"));
    const auto box = id ? m_boxes.find(*id) : m_boxes.end();
    // A box takes one answer; a second is refused even if the waiting thread has not yet removed
    // the entry.
    if (box == m_boxes.end() || box->second.answer) return "no such message box";
    const std::optional<int> button = ButtonId(command.Get("button"));
    const std::vector<int>& buttons = box->second.buttons;
    if (!button || std::find(buttons.begin(), buttons.end(), *button) == buttons.end()) return "the box has no such button";
    box->second.answer = button;
    m_changed.notify_all();
    return "";
  }

  std::string AnswerElevation(const Record& command) {
    std::lock_guard lock(m_mutex);
    const std::optional<unsigned> id = Number<unsigned>(command.Get("id"));
    const auto prompt = id ? m_elevations.find(*id) : m_elevations.end();
    // The second test asks whether an answer is stored, not whether it was yes, so a refusal also
    // counts as answered.
    if (prompt == m_elevations.end() || prompt->second) return "no such elevation prompt";
    const std::string answer = command.Get("answer");
    if (answer != "accept" && answer != "refuse") return "answer is accept or refuse";
    prompt->second = answer == "accept";
    m_changed.notify_all();
    return "";
  }

  const int m_socket;
  std::mutex m_writeMutex;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_connected = true;
  MenuWait m_menu;
  unsigned m_nextId = 0;
  std::map<unsigned, BoxWait> m_boxes;
  std::map<unsigned, std::optional<bool>> m_elevations;
  std::deque<std::function<void()>> m_sendJobs;
};

}  // namespace

std::unique_ptr<Desktop> ConnectScriptDesktop(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path must leave room for its terminating zero. The copy below does not bring one; it comes
  // from the zeroed address.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return nullptr;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return nullptr;
  }
  // The desktop takes over the connected socket; on each failure above, the caller gets nullptr
  // and no descriptor stays open.
  return std::make_unique<ScriptDesktop>(socket);
}

}  // namespace layer
