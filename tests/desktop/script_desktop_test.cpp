// The scriptable desktop end to end: a real window with its message loop on
// its own thread, the layer's tray, menu, box and shell calls, and the test
// playing the user and the shell through the client library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/desktop_client.h"
#include "platform/win32.h"
#include "sandbox.h"

namespace {

using namespace std::chrono_literals;
using desktop_test::Event;

// Plays the user against a real window and checks what the layer reports and sends back. One
// scripted desktop and one UI thread serve the whole suite: a test gives commands through
// s_desktop, WindowProc records the resulting window messages in g_log, and the test waits on that
// log or on the desktop's events. Work on the window goes to its thread through UiThread::Run.
// SetUp clears both records between tests, but the window and its tray icon stay.
constexpr UINT kTrayCallback = WM_USER + 100;
// Carries the address of a job in lParam; WindowProc runs it and keeps it out of the log.
constexpr UINT kRunJob = WM_USER + 51;
constexpr UINT kIconId = 7;
constexpr UINT kPauseId = 101;
constexpr UINT kExitId = 102;
// An upper limit for each wait; a wait that is satisfied returns at once, so a passing run does
// not spend it.
constexpr auto kPatience = 10s;

struct Message {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The messages the window received, for the test thread to wait on.
struct MessageLog {
  // Guards messages, which the UI thread appends to while the test thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Message> messages;

  void Add(const Message& message) {
    std::lock_guard lock(mutex);
    messages.push_back(message);
    changed.notify_all();
  }
  void Clear() {
    std::lock_guard lock(mutex);
    messages.clear();
  }
  // Looks once without waiting. To prove that a message did not come, first wait for a later one,
  // as the dismissed menu test does.
  bool Has(const std::function<bool(const Message&)>& match) {
    std::lock_guard lock(mutex);
    return std::any_of(messages.begin(), messages.end(), match);
  }
  bool WaitFor(const std::function<bool(const Message&)>& match) {
    std::unique_lock lock(mutex);
    // The condition is tested before the first sleep, so a message that arrived before this call
    // counts too. The result is false once kPatience has run out.
    return changed.wait_for(lock, kPatience, [&] { return std::any_of(messages.begin(), messages.end(), match); });
  }
  // Returns a copy, so the caller can walk through it without the lock while the window goes on
  // receiving.
  std::vector<Message> Snapshot() {
    std::lock_guard lock(mutex);
    return messages;
  }
};

MessageLog g_log;

// The window's right click opens a menu as the tray program's does.
void ShowMenu(HWND hwnd) {
  POINT cursor{};
  GetCursorPos(&cursor);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kPauseId, L"暂停");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kExitId, L"退出");
  SetForegroundWindow(hwnd);
  // Flags of 0 leave out TPM_RETURNCMD, so the choice arrives as a posted WM_COMMAND and not as
  // the return value. The call returns once the menu has closed, which is why the menu can be
  // destroyed right after it.
  TrackPopupMenu(menu, 0, cursor.x, cursor.y, 0, hwnd, nullptr);
  DestroyMenu(menu);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunJob) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 0;
  }
  // Logged before it is handled, so a right click is visible in the log while its menu is still
  // open.
  g_log.Add({message, wParam, lParam});
  if (message == kTrayCallback && lParam == WM_RBUTTONDOWN) ShowMenu(hwnd);
  // Consents to the end of the session; a refusal here would make the WM_ENDSESSION that follows
  // carry FALSE.
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_CLOSE) return 0;  // recorded, not obeyed: the suite keeps its window
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window and its message loop on a thread of their own, like a program's UI thread.
class UiThread {
 public:
  // A window's messages go to the thread that created it, so creation and loop share one thread.
  // The promise holds the constructor back until the window handle exists.
  UiThread() {
    std::promise<HWND> created;
    m_thread = std::thread([&] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = WindowProc;
      wc.lpszClassName = L"DesktopTestWindow";
      RegisterClassExW(&wc);
      created.set_value(CreateWindowExW(0, L"DesktopTestWindow", L"test", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                                        nullptr, nullptr, nullptr));
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    m_hwnd = created.get_future().get();
  }
  ~UiThread() {
    // PostQuitMessage acts on the calling thread's queue, so it has to run as a job there.
    // GetMessageW then returns 0, the loop ends and join can finish.
    Run([] { PostQuitMessage(0); });
    m_thread.join();
  }
  HWND Hwnd() const { return m_hwnd; }

  // Runs job on the UI thread and waits for it.
  void Run(std::function<void()> job) {
    // The job is passed by address and lives in this stack frame, so the wait below is what keeps
    // it valid until it has run. Never call Run from the UI thread itself: it would wait for a job
    // that it alone can execute.
    std::promise<void> done;
    std::function<void()> wrapped = [&] {
      job();
      done.set_value();
    };
    PostMessageW(m_hwnd, kRunJob, 0, reinterpret_cast<LPARAM>(&wrapped));
    done.get_future().wait();
  }

  BOOL Notify(DWORD message, UINT flags, const std::wstring& tip, const std::wstring& title = L"",
              const std::wstring& info = L"") {
    BOOL result = FALSE;
    Run([&] {
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof data;
      data.hWnd = m_hwnd;
      data.uID = kIconId;
      data.uFlags = flags;
      data.uCallbackMessage = kTrayCallback;
      data.hIcon = static_cast<HICON>(LoadCursorW(nullptr, IDC_ARROW));
      // The zeroed structure supplies the closing NUL. The lengths are not checked, so each text
      // must be shorter than its field.
      std::copy(tip.begin(), tip.end(), data.szTip);
      std::copy(title.begin(), title.end(), data.szInfoTitle);
      std::copy(info.begin(), info.end(), data.szInfo);
      result = Shell_NotifyIconW(message, &data);
    });
    return result;
  }

 private:
  std::thread m_thread;
  HWND m_hwnd = nullptr;
};

std::function<bool(const Message&)> Is(UINT message, WPARAM wParam, LPARAM lParam) {
  // Captures by value, since the returned matcher outlives the parameters.
  return [=](const Message& m) { return m.message == message && m.wParam == wParam && m.lParam == lParam; };
}

class ScriptDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_desktop = new desktop_test::ScriptedDesktop;
    s_desktop->Export();  // before the layer's first desktop call
    s_ui = new UiThread;
    // The first tray call connects the layer to the test's desktop.
    EXPECT_TRUE(s_ui->Notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP, L"准备安装……"));
    ASSERT_TRUE(s_desktop->WaitForConnection(kPatience));
  }
  static void TearDownTestSuite() {
    // The UI thread goes first, so its window and loop end while the desktop still exists.
    delete s_ui;
    delete s_desktop;
  }
  void SetUp() override {
    ASSERT_TRUE(s_desktop->Connected());
    s_desktop->Drain(50ms);
    // Accepts any event and waits 0 ms, so the loop takes out what is queued and stops when
    // nothing is left. Otherwise an event from the previous test could satisfy a wait in this one.
    while (s_desktop->WaitFor([](const Event&) { return true; }, 0ms)) {
    }
    g_log.Clear();
  }

  static desktop_test::ScriptedDesktop* s_desktop;
  static UiThread* s_ui;
};

desktop_test::ScriptedDesktop* ScriptDesktopTest::s_desktop = nullptr;
UiThread* ScriptDesktopTest::s_ui = nullptr;

TEST_F(ScriptDesktopTest, TheFirstRecordArrivedWithEveryField) {
  // Searches the history because the record arrived during the suite's setup, and SetUp has
  // emptied the queue since.
  const auto& history = s_desktop->History();
  const auto add = std::find_if(history.begin(), history.end(), [](const Event& e) { return e.kind == "tray"; });
  ASSERT_NE(add, history.end());
  EXPECT_EQ(add->Get("message"), "add");
  EXPECT_EQ(add->Get("accepted"), "1");
  EXPECT_EQ(add->Get("id"), std::to_string(kIconId));
  EXPECT_EQ(add->Get("flags"), std::to_string(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(add->Get("callback"), std::to_string(kTrayCallback));
  EXPECT_EQ(add->Get("tip"), "准备安装……");
  // The add carried no NIF_INFO flag, so the empty balloon fields of the structure must not be
  // reported.
  EXPECT_FALSE(add->Has("info"));
}

TEST_F(ScriptDesktopTest, TooltipsAndBalloonsAreReportedAndABalloonShows) {
  EXPECT_TRUE(s_ui->Notify(NIM_MODIFY, NIF_MESSAGE | NIF_ICON | NIF_TIP, L"下载中（完成42%）"));
  const auto tip = s_desktop->WaitFor(desktop_test::TrayTip("下载中（完成42%）"), kPatience);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->Get("message"), "modify");

  EXPECT_TRUE(s_ui->Notify(NIM_MODIFY, NIF_MESSAGE | NIF_ICON | NIF_INFO, L"", L"安装程序", L"下载完成，开始安装"));
  const auto balloon = s_desktop->WaitFor(desktop_test::TrayBalloon("下载完成，开始安装"), kPatience);
  ASSERT_TRUE(balloon);
  EXPECT_EQ(balloon->Get("title"), "安装程序");
  EXPECT_FALSE(balloon->Has("tip")) << "without NIF_TIP the shell keeps the old tooltip";
  // The callback carries the icon's id, 7, in wParam and the event in lParam; the other tray tests
  // match on the same form.
  EXPECT_TRUE(g_log.WaitFor(Is(kTrayCallback, kIconId, NIN_BALLOONSHOW)));
}

TEST_F(ScriptDesktopTest, ClicksAndBalloonEndsArriveAsTheIconsCallback) {
  struct Case {
    Event command;
    LPARAM expected;
  };
  const Case cases[] = {
      {Event("click").Add("button", "left"), WM_LBUTTONDOWN},
      {Event("balloon").Add("event", "hide"), NIN_BALLOONHIDE},
      {Event("balloon").Add("event", "timeout"), NIN_BALLOONTIMEOUT},
      {Event("balloon").Add("event", "click"), NIN_BALLOONUSERCLICK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s_desktop->Command(c.command).Get("result"), "ok");
    EXPECT_TRUE(g_log.WaitFor(Is(kTrayCallback, kIconId, c.expected))) << c.command.kind;
  }
  // One left click gives two callbacks. The table checked the press, and this checks the release.
  EXPECT_TRUE(g_log.WaitFor(Is(kTrayCallback, kIconId, WM_LBUTTONUP)));
  // An event name the desktop does not know is answered with an error.
  EXPECT_EQ(s_desktop->Command(Event("balloon").Add("event", "pop")).Get("result"), "error");
}

TEST_F(ScriptDesktopTest, AChosenMenuItemArrivesAsAPostedCommandAfterTheMenuCloses) {
  // The right click makes WindowProc open the menu, and the UI thread stays inside TrackPopupMenu
  // until it closes. The test thread is free to make the choice.
  ASSERT_TRUE(s_desktop->ClickIcon("right"));
  const auto menu = s_desktop->WaitFor("menu", kPatience);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->GetAll("item"), (std::vector<std::string>{"暂停", "退出"})) << "separators cannot be chosen";
  // Without the separator there are two items, at 0 and 1, so 2 is out of range. The refused
  // choice leaves the menu open for the next line, where 1 picks the item with kExitId.
  EXPECT_FALSE(s_desktop->ChooseMenuItem(2));
  ASSERT_TRUE(s_desktop->ChooseMenuItem(1));
  const auto closed = s_desktop->WaitFor("menu_closed", kPatience);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->Get("result"), "chosen");
  EXPECT_TRUE(g_log.WaitFor(Is(WM_COMMAND, MAKEWPARAM(kExitId, 0), 0)));
}

TEST_F(ScriptDesktopTest, ADismissedMenuSendsNoCommand) {
  ASSERT_TRUE(s_desktop->ClickIcon("right"));
  ASSERT_TRUE(s_desktop->WaitFor("menu", kPatience));
  ASSERT_TRUE(s_desktop->DismissMenu());
  ASSERT_TRUE(s_desktop->WaitFor("menu_closed", kPatience));
  // Anything the menu posted would come before this.
  ASSERT_TRUE(s_desktop->ClickIcon("left"));
  // The button release is the last message of the left click, so by now a WM_COMMAND from the menu
  // would be in the log.
  ASSERT_TRUE(g_log.WaitFor(Is(kTrayCallback, kIconId, WM_LBUTTONUP)));
  EXPECT_FALSE(g_log.Has([](const Message& m) { return m.message == WM_COMMAND; }));
  EXPECT_FALSE(s_desktop->DismissMenu()) << "no menu is open";
}

TEST_F(ScriptDesktopTest, AMessageBoxBlocksItsThreadUntilAnswered) {
  for (const auto& [button, expected] : {std::pair{"yes", IDYES}, std::pair{"no", IDNO}}) {
    // No button has the id 0, so 0 means that the box has not returned yet.
    std::atomic<int> answer{0};
    // MessageBoxW returns once it is answered, so it needs a thread of its own while this one
    // plays the user.
    std::thread worker([&] { answer = MessageBoxW(nullptr, L"现在安装?", L"安装程序", MB_YESNO | MB_ICONINFORMATION); });
    const auto box = s_desktop->WaitFor("messagebox", kPatience);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Get("text"), "现在安装?");
    EXPECT_EQ(box->Get("caption"), "安装程序");
    EXPECT_EQ(box->Get("type"), std::to_string(MB_YESNO | MB_ICONINFORMATION));
    EXPECT_EQ(box->Get("buttons"), "yes,no");
    EXPECT_FALSE(s_desktop->AnswerMessageBox(box->Get("id"), "ok")) << "the box has no OK button";
    // Gives a box wrongly released by the refused answer time to return before the check.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(answer.load(), 0) << "still waiting";
    EXPECT_TRUE(s_desktop->AnswerMessageBox(box->Get("id"), button));
    worker.join();
    EXPECT_EQ(answer.load(), expected);
  }
}

TEST_F(ScriptDesktopTest, SessionEndIsSentToTheWindowAndRepliedOnceHandled) {
  const Event reply = s_desktop->Command(Event("endsession"));
  ASSERT_EQ(reply.Get("result"), "ok") << reply.Get("why");
  // Sent, not posted: both were handled before the reply.
  const std::vector<Message> messages = g_log.Snapshot();
  const auto query = std::find_if(messages.begin(), messages.end(), [](const Message& m) { return m.message == WM_QUERYENDSESSION; });
  const auto end = std::find_if(messages.begin(), messages.end(), [](const Message& m) { return m.message == WM_ENDSESSION; });
  ASSERT_NE(query, messages.end());
  ASSERT_NE(end, messages.end());
  // Both positions are counted from the start of the snapshot, so the smaller one was received
  // first.
  EXPECT_LT(query - messages.begin(), end - messages.begin());
  // TRUE says that the session really ends, which follows from the window's consent to the query.
  EXPECT_EQ(end->wParam, static_cast<WPARAM>(TRUE));
}

TEST_F(ScriptDesktopTest, TaskbarCreatedReachesTheWindowAndTheNewShellTakesTheIconAgain) {
  // The icon added in the suite's setup is still there, so a second add fails. The attempt is
  // reported all the same, with accepted set to 0.
  EXPECT_FALSE(s_ui->Notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP, L"again")) << "the icon is already there";
  const auto refused = s_desktop->WaitFor(desktop_test::TrayTip("again"), kPatience);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Get("accepted"), "0");
  ASSERT_TRUE(s_desktop->TaskbarCreated());
  // The same text gives the same message number to whoever registers it, which is how the test
  // learns the number the window received.
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  ASSERT_TRUE(g_log.WaitFor(Is(taskbarCreated, 0, 0)));
  // The same add that failed above succeeds now, because the new shell starts without the icon.
  EXPECT_TRUE(s_ui->Notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP, L"again"));
  const auto readded = s_desktop->WaitFor(desktop_test::TrayTip("again"), kPatience);
  ASSERT_TRUE(readded);
  EXPECT_EQ(readded->Get("accepted"), "1");
}

TEST_F(ScriptDesktopTest, CloseSendsWmClose) {
  ASSERT_TRUE(s_desktop->CloseWindow());
  // WindowProc does not pass WM_CLOSE on, so the window survives for the tests that follow.
  EXPECT_TRUE(g_log.WaitFor(Is(WM_CLOSE, 0, 0)));
}

TEST_F(ScriptDesktopTest, FastForwardFiresATwentyMinuteTimerAtOnce) {
  const HWND hwnd = s_ui->Hwnd();
  s_ui->Run([hwnd] { SetTimer(hwnd, 5, 1'200'000, nullptr); });
  // 1,200,000 ms is 20 minutes, far beyond the 10 seconds of kPatience, so the wait below can
  // succeed only if the layer's clock was moved.
  ASSERT_TRUE(s_desktop->FastForward(std::chrono::milliseconds(1'200'000)));
  EXPECT_TRUE(g_log.WaitFor([](const Message& m) { return m.message == WM_TIMER && m.wParam == 5; }));
  // A timer repeats until it is killed, and the window is shared with other tests.
  s_ui->Run([hwnd] { KillTimer(hwnd, 5); });
}

TEST_F(ScriptDesktopTest, RunasAsksForElevationAndStartsOnlyWhenAccepted) {
  const desktop_tests::Sandbox sandbox;
  const std::filesystem::path installer = sandbox.Root() / "setup file.exe";
  // The script exits with its first argument, so an exit code of 9 proves that the parameters
  // reached it. The blank in the file's name checks that the path is taken whole.
  desktop_tests::WriteFile(installer, "#!/bin/sh\nexit \"$1\"\n");
  const std::string path = installer.string();
  const std::wstring file(path.begin(), path.end());
  for (const bool accept : {true, false}) {
    std::promise<std::pair<BOOL, DWORD>> started;
    HANDLE process = nullptr;
    // ShellExecuteExW blocks until the prompt is answered, so it runs on a worker while this
    // thread gives the answer.
    std::thread worker([&] {
      SHELLEXECUTEINFOW execute{};
      execute.cbSize = sizeof execute;
      // Without this flag the call does not hand back a process handle.
      execute.fMask = SEE_MASK_NOCLOSEPROCESS;
      execute.lpVerb = L"runas";
      execute.lpFile = file.c_str();
      execute.lpParameters = L"9";
      execute.nShow = SW_SHOW;
      const BOOL ok = ShellExecuteExW(&execute);
      process = execute.hProcess;
      // The last error belongs to the calling thread, so the worker has to read it and pass it on
      // with the result.
      started.set_value({ok, ok ? ERROR_SUCCESS : GetLastError()});
    });
    const auto prompt = s_desktop->WaitFor("elevation", kPatience);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->Get("file"), installer.string());
    EXPECT_EQ(prompt->Get("parameters"), "9");
    EXPECT_TRUE(s_desktop->AnswerElevation(prompt->Get("id"), accept));
    // After the join, process can be read here without a lock.
    worker.join();
    const auto [ok, error] = started.get_future().get();
    if (accept) {
      ASSERT_TRUE(ok);
      ASSERT_NE(process, nullptr);
      EXPECT_EQ(WaitForSingleObject(process, 30'000), WAIT_OBJECT_0);
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeProcess(process, &code));
      EXPECT_EQ(code, 9u);
      CloseHandle(process);
    } else {
      EXPECT_FALSE(ok);
      // A refusal looks like the user cancelling the prompt, and no process handle comes back to
      // be closed.
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_CANCELLED));
      EXPECT_EQ(process, nullptr);
    }
  }
}

}  // namespace
