#include "installer/install_thread.h"

#include <filesystem>
#include <memory>
#include <string>

#include "res/res_string.h"
#include "config/config_store.h"
#include "config/utf8_path.h"
#include "engine/bt_engine.h"
#include "engine/bt_notify.h"
#include "installer/install_thread_hold.h"
#include "installer/install_thread_link.h"
#include "installer/launch_name.h"
#include "platform/win32.h"
#include "res/resource_ids.h"

namespace {

// The installer's exit code for a completed installation.
constexpr DWORD kInstalledExitCode = 10080;
constexpr DWORD kInstallerWaitMs = 600000;

// Replaces the file at launchPath by a copy of the download. Never removes
// the download itself, which the not-found fallback can make the launch file.
void CopyInstaller(const std::wstring& downloadPath, const std::wstring& launchPath) {
  try {
    const std::filesystem::path source = ToFsPath(downloadPath);
    const std::filesystem::path target = ToFsPath(launchPath);
    if (std::filesystem::exists(target)) {
      if (std::filesystem::equivalent(source, target)) return;
      std::filesystem::remove(target);
    }
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::none);
  } catch (...) {
    // The launch shows whether a usable file is there.
  }
}

// Returns the answer: IDYES, IDNO or another button.
int AskToInstall(bool oneClick) {
  const std::wstring text = LoadResString(oneClick ? IDS_ONE_CLICK_QUESTION : IDS_INSTALL_NOW_QUESTION);
  const std::wstring caption = LoadResString(IDS_INSTALLER_TITLE);
  return MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONINFORMATION);
}

struct Launch {
  bool started = false;  // a process was started (its handle may still be null)
  HANDLE process = nullptr;
  DWORD error = ERROR_SUCCESS;
};

Launch StartInstaller(const std::wstring& launchPath, bool silent) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION info = {};
  // Quoted, so a folder with blanks still names the right file.
  std::wstring commandLine = L"\"" + launchPath + L"\"" + (silent ? L" /silent" : L"");
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    return {true, info.hProcess, ERROR_SUCCESS};
  }
  const DWORD error = GetLastError();
  if (error != ERROR_ELEVATION_REQUIRED) return {false, nullptr, error};

  SHELLEXECUTEINFOW execute = {};
  execute.cbSize = sizeof(execute);
  execute.fMask = SEE_MASK_NOCLOSEPROCESS;
  execute.lpVerb = L"runas";
  execute.lpFile = launchPath.c_str();
  execute.lpParameters = silent ? L"/silent" : L"";
  execute.nShow = SW_SHOW;
  if (ShellExecuteExW(&execute)) return {true, execute.hProcess, ERROR_SUCCESS};
  return {false, nullptr, ERROR_ELEVATION_REQUIRED};  // refused: ask again
}

// Waits for the installer and turns its outcome into the engine state,
// unless the run has ended meanwhile.
void ReportOutcome(HANDLE process) {
  EngineState outcome = STATE_SEEDING;
  if (process) {
    WaitForSingleObject(process, kInstallerWaitMs);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process, &exitCode) && exitCode == kInstalledExitCode) outcome = STATE_INSTALLED;
    CloseHandle(process);
  }
  HoldInstallThreadForTest(InstallThreadStep::kReport);
  std::shared_ptr<IBTNotifyUI> ui;
  if (!WithOpenRun([&] { ui = g_BTEngine.StoreState(outcome); })) return;
  // Outside the link: the report waits for the window's thread, which may be
  // closing the link.
  CBTEngine::ReportState(ui);
}

// What the thread takes from the run, read once at its start.
struct InstallPlan {
  std::wstring name;
  std::wstring tempFolder;
  std::wstring saveFolder;
  std::wstring suffix;
  bool oneClick = false;
};

InstallPlan ReadPlan() {
  InstallPlan plan;
  plan.name = Utf8ToWide(g_BTEngine.GetTorrentName());
  plan.tempFolder = g_ConfigStore.GetString("temp_path");
  plan.saveFolder = g_ConfigStore.GetString("save_path");
  plan.suffix = g_ConfigStore.GetString("exe_suffix");
  // The one-click answer changes the mode for this thread's later attempts
  // only, since the window reads the store without a lock.
  plan.oneClick = g_ConfigStore.GetInt("install_mode") == 0;
  return plan;
}

void RunInstallation() {
  HoldInstallThreadForTest(InstallThreadStep::kRead);
  InstallPlan plan;
  if (!WithOpenRun([&] { plan = ReadPlan(); })) return;
  const std::wstring downloadPath = plan.tempFolder + plan.name;
  // The suffix belongs to the name once; a retry does not add it again.
  const std::wstring launchName = SuffixedLaunchName(plan.name, plan.suffix);
  std::wstring launchFolder = plan.saveFolder;
  bool oneClick = plan.oneClick;

  HANDLE process = nullptr;
  for (;;) {
    const std::wstring launchPath = launchFolder + launchName;
    CopyInstaller(downloadPath, launchPath);

    const int answer = AskToInstall(oneClick);
    bool silent = false;
    if (oneClick) {
      // Yes keeps the mode, so a retry asks the one-click question again.
      silent = answer == IDYES;
      oneClick = silent;
    } else if (answer == IDNO) {
      break;
    }

    Sleep(100);
    const Launch launch = StartInstaller(launchPath, silent);
    if (launch.started) {
      process = launch.process;
      break;
    }
    // A copy that could not be made beside the program is made and started
    // beside the download instead.
    if (launch.error == ERROR_FILE_NOT_FOUND) launchFolder = plan.tempFolder;
  }

  ReportOutcome(process);
}

}  // namespace

unsigned __stdcall InstallThreadProc(void*) {
  NoteInstallThreadStartForTest();
  // The work runs in its own frame, so everything it holds is released
  // before the thread ends itself.
  RunInstallation();
  NoteInstallThreadEndForTest();
  _endthreadex(0);
  return 0;
}
