#include "app/tray_wnd_proc.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/bt_notify_imp.h"
#include "app/metainfo_fetch.h"
#include "app/start_retry.h"
#include "app/tray_icon.h"
#include "app/tray_messages.h"
#include "config/autorun.h"
#include "config/config_store.h"
#include "config/utf8_path.h"
#include "engine/bt_engine.h"
#include "engine/bt_notify.h"
#include "installer/install_thread.h"
#include "installer/install_thread_link.h"

UINT g_uTaskbarCreatedMsg;

namespace {

// Twenty minutes of seeding after the installation, then the run ends.
constexpr UINT_PTR kExitTimerId = 0;
constexpr UINT kExitTimerMs = 1200000;
// A shell that never reports a balloon's end (notifications off, quiet
// hours) must not hold the run in a balloon state for ever.
constexpr UINT_PTR kBalloonFallbackTimerId = 1;
constexpr UINT kBalloonFallbackMs = 30000;
// The next attempt at the signed .torrent, while a busy server makes the start wait.
constexpr UINT_PTR kStartRetryTimerId = 2;

// The start's attempt under way, its failures in a row, and when the first began.
std::shared_ptr<CMetainfoFetch> g_metainfoFetch;
int g_startFailures = 0;
ULONGLONG g_startBeganMs = 0;

// The action of the menu last shown, until its command arrives.
std::optional<TrayMenuAction> g_menuChoice;

bool IsBalloonEnd(LPARAM event) {
  return event == NIN_BALLOONHIDE || event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONUSERCLICK;
}

// The balloon the run does not wait for: the start notice normally, the
// completion notice in one-click mode, where the installation starts at once.
EngineState SkippedBalloonState() {
  return g_ConfigStore.GetInt("install_mode") == 0 ? STATE_DOWNLOADED : STATE_STARTED;
}

void StartMetainfoAttempt(HWND hwnd) {
  g_metainfoFetch = CMetainfoFetch::Start(hwnd, WM_METAINFO_FETCHED, g_ConfigStore.GetString("torrent_address"));
  if (!g_metainfoFetch) g_BTEngine.SetState(STATE_RESOURCE_FAILED);
}

LRESULT OnCreate(HWND hwnd) {
  OpenRunForInstallThread();
  UpdateTrayIcon(hwnd, 0, NIM_ADD);
  g_pNotifyUI.Set(std::make_shared<CBTNotifyImp>(hwnd));
  g_uTaskbarCreatedMsg = RegisterWindowMessageW(L"TaskbarCreated");
  // The fetch runs on a thread of its own, and is tried again while the
  // server is busy; the state stays 0 ("preparing the installation") meanwhile.
  g_startFailures = 0;
  g_startBeganMs = GetTickCount64();
  StartMetainfoAttempt(hwnd);
  return 0;
}

LRESULT OnMetainfoFetched(HWND hwnd) {
  if (!g_metainfoFetch) return 0;
  const std::optional<FetchOutcome> outcome = g_metainfoFetch->TakeOutcome();
  if (!outcome) return 0;
  g_metainfoFetch.reset();
  switch (outcome->verdict) {
    case FetchVerdict::kReady:
      // A floor the vendor signed for this release replaces the build's.
      if (outcome->metainfo->terms.floorKiB) g_BTEngine.SetWebSeedFloorKiB(*outcome->metainfo->terms.floorKiB);
      if (g_BTEngine.AddTorrent(outcome->metainfo->bytes)) return 0;
      break;
    case FetchVerdict::kTransient:
      if (const std::optional<uint64_t> delay = NextStartAttemptDelayMs(
              ++g_startFailures, outcome->retryAfterMs, GetTickCount64() - g_startBeganMs, JitterDraw())) {
        SetTimer(hwnd, kStartRetryTimerId, static_cast<UINT>(std::max<uint64_t>(*delay, 1)), nullptr);
        return 0;
      }
      break;
    case FetchVerdict::kFinal:
      break;
  }
  // Every failure of the start, the engine's own included, ends here.
  g_BTEngine.SetState(STATE_RESOURCE_FAILED);
  return 0;
}

LRESULT OnProgress(HWND hwnd, WPARAM percent) {
  const EngineState state = g_BTEngine.State();
  if (state == STATE_PREPARING) {
    // Only an explicit reset reports state 0: the installer thread could not start.
    DestroyWindow(hwnd);
    return 0;
  }
  if (state == SkippedBalloonState()) {
    // Advance later, after this report, exactly as a real balloon end would.
    PostMessageW(hwnd, WM_TRAY_NOTIFY, 0, NIN_BALLOONHIDE);
    return 0;
  }
  UpdateTrayIcon(hwnd, static_cast<int>(percent), NIM_MODIFY);
  if (IsBalloonState(state)) SetTimer(hwnd, kBalloonFallbackTimerId, kBalloonFallbackMs, nullptr);
  if (state == STATE_SEEDING) SetTimer(hwnd, kExitTimerId, kExitTimerMs, nullptr);
  return 0;
}

void StartInstallation() {
  // From now on a session end removes the autostart value instead of writing it.
  g_ConfigStore.SetString("autorun_value", L"");
  g_BTEngine.SetState(STATE_INSTALLING);
  const uintptr_t thread = _beginthreadex(nullptr, 0, InstallThreadProc, nullptr, 0, nullptr);
  if (thread) {
    CloseHandle(reinterpret_cast<HANDLE>(thread));
  } else {
    g_BTEngine.SetState(STATE_PREPARING);
  }
}

LRESULT OnTrayNotify(HWND hwnd, LPARAM event) {
  const int stateAtClick = g_BTEngine.State();
  // While the start waits for the server the menu offers the exit, as after a failure.
  if ((stateAtClick == STATE_PREPARING || stateAtClick == STATE_DOWNLOADING || IsFailureState(stateAtClick)) &&
      (event == WM_LBUTTONDOWN || event == WM_RBUTTONDOWN)) {
    // Kept before the menu opens: its command may come before the menu returns.
    g_menuChoice = CurrentTrayMenuAction();
    ShowTrayMenu(hwnd, *g_menuChoice);
  }
  if (!IsBalloonEnd(event)) return 0;

  KillTimer(hwnd, kBalloonFallbackTimerId);
  switch (g_BTEngine.State()) {  // read again: the menu may have taken a while
    case STATE_STARTED:
      g_BTEngine.SetState(STATE_DOWNLOADING);
      break;
    case STATE_DOWNLOADED:
      StartInstallation();
      break;
    case STATE_INSTALLED:
      g_BTEngine.SetState(STATE_SEEDING);
      SetTimer(hwnd, kExitTimerId, kExitTimerMs, nullptr);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT OnCommand(HWND hwnd, WPARAM wParam) {
  if (LOWORD(wParam) != ID_TRAY_ACTION || !g_menuChoice) return 0;
  // What the chosen item said, even if the state has changed since the menu
  // opened (a download that failed or came back meanwhile).
  const TrayMenuAction action = *std::exchange(g_menuChoice, std::nullopt);
  switch (action) {
    case TrayMenuAction::kExit:
      DestroyWindow(hwnd);
      break;
    case TrayMenuAction::kContinue:
      g_BTEngine.Resume();
      break;
    case TrayMenuAction::kPause:
      g_BTEngine.Pause();
      break;
  }
  return 0;
}

// After the installation the download has served: it goes, once the engine
// has let go of it (Windows deletes no file that is open or mapped, and the
// session keeps the file of a torrent it serves open).
void DeleteDownload() {
  try {
    const std::string name = g_BTEngine.GetTorrentName();
    g_BTEngine.Shutdown(true);
    // Without a name the path would be the temporary folder itself.
    if (name.empty()) return;
    DeleteFileW((g_ConfigStore.GetString("temp_path") + Utf8ToWide(name)).c_str());
  } catch (...) {
    // The run ends all the same.
  }
}

bool IsAfterInstallation() {
  const EngineState state = g_BTEngine.State();
  return state == STATE_INSTALLED || state == STATE_SEEDING;
}

enum class DownloadAtEnd { kRemove, kRemoveAfterInstallation };

// Every end of the run: the menu's exit, a closed window, the exit timer.
LRESULT EndRun(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DownloadAtEnd download) {
  // First, while all it reads is still there: an installer thread that is
  // still asking or waiting reports nothing from now on, nor does a fetch.
  CloseRunForInstallThread();
  if (g_metainfoFetch) std::exchange(g_metainfoFetch, nullptr)->Abandon();
  // Only now is the state final: the thread may have stored its outcome
  // until the link closed.
  const bool removeDownload = download == DownloadAtEnd::kRemove || IsAfterInstallation();
  Shell_NotifyIconW(NIM_DELETE, &g_TrayIconData);
  g_pNotifyUI.Reset();
  if (removeDownload) DeleteDownload();
  PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT OnTimer(HWND hwnd, UINT message, WPARAM timerId, LPARAM lParam) {
  if (timerId == kStartRetryTimerId) {
    KillTimer(hwnd, kStartRetryTimerId);
    StartMetainfoAttempt(hwnd);
    return 0;
  }
  if (timerId == kBalloonFallbackTimerId) {
    KillTimer(hwnd, kBalloonFallbackTimerId);
    PostMessageW(hwnd, WM_TRAY_NOTIFY, 0, NIN_BALLOONTIMEOUT);
    return 0;
  }
  // The exit timer, which only state 6 sets, removes the download whatever
  // it reads now. The window stays; the run ends through the quit message.
  return EndRun(hwnd, message, timerId, lParam, DownloadAtEnd::kRemove);
}

LRESULT OnEndSession() {
  if (!g_ConfigStore.GetString("autorun_value").empty()) {
    RegisterAutorun();
  } else {
    UnregisterAutorun();
  }
  return 0;
}

}  // namespace

LRESULT CALLBACK TrayWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(hwnd);
    case WM_BT_PROGRESS:
      return OnProgress(hwnd, wParam);
    case WM_METAINFO_FETCHED:
      return OnMetainfoFetched(hwnd);
    case WM_TRAY_NOTIFY:
      return OnTrayNotify(hwnd, lParam);
    case WM_COMMAND:
      return OnCommand(hwnd, wParam);
    case WM_TIMER:
      return OnTimer(hwnd, message, wParam, lParam);
    case WM_DESTROY:
      return EndRun(hwnd, message, wParam, lParam, DownloadAtEnd::kRemoveAfterInstallation);
    case WM_ENDSESSION:
      return OnEndSession();
    default:
      break;
  }
  if (g_uTaskbarCreatedMsg != 0 && message == g_uTaskbarCreatedMsg) {
    // The new taskbar gets the icon exactly as last filled, balloon included.
    Shell_NotifyIconW(NIM_ADD, &g_TrayIconData);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
