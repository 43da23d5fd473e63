// The entry point's own outcomes, run in this process (or a forked copy of
// it): the single-instance name, the "-manual" switch and the exit codes of a
// failed start. The whole run is driven end to end in tests/e2e.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/win_main.h"
#include "config/config_store.h"
#include "platform/win32.h"

namespace {

LRESULT CALLBACK OtherWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Another window class of the same name makes the program's registration fail.
void TakeTheWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = OtherWndProc;
  wc.lpszClassName = kWindowClassName;
  ASSERT_NE(RegisterClassExW(&wc), 0);
}

// A machine of this process's own for the named mutex. A forked copy leaves
// by _exit, past every destructor, and removes its folder itself first.
class OwnObjectsFolder {
 public:
  OwnObjectsFolder()
      : m_folder(std::filesystem::temp_directory_path() / ("win_main_test." + std::to_string(getpid()))) {
    std::filesystem::create_directories(m_folder);
    setenv("INST_LAYER_OBJECTS_DIR", m_folder.c_str(), 1);
  }
  ~OwnObjectsFolder() { Remove(); }
  OwnObjectsFolder(const OwnObjectsFolder&) = delete;
  OwnObjectsFolder& operator=(const OwnObjectsFolder&) = delete;
  void Remove() const {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

 private:
  std::filesystem::path m_folder;
};

struct SwitchCase {
  const wchar_t* commandLine;
  bool manual;
};

TEST(WinMainDeathTest, ManualAnywhereInTheCommandLineSetsInstallMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<SwitchCase> cases = {
      {L"-manual", true},
      {L"/x -manual", true},
      {L"--manual-later", true},  // inside a longer word
      {L"x-manualy", true},
      {L"-Manual", false},  // case matters
      {L"", false},
      {L"- manual", false},
  };
  for (const SwitchCase& c : cases) {
    const std::wstring line = c.commandLine;
    EXPECT_EXIT(
        {
          const OwnObjectsFolder objects;
          TakeTheWindowClass();
          g_ConfigStore.SetInt("install_mode", 0);
          std::wstring text = line;
          const int code = wWinMain(nullptr, nullptr, text.data(), SW_SHOW);
          objects.Remove();
          _exit(code == 1 ? 10 + g_ConfigStore.GetInt("install_mode") : 99);
        },
        testing::ExitedWithCode(c.manual ? 11 : 10), "")
        << std::string(line.begin(), line.end());
  }
}

TEST(WinMain, FailedClassRegistrationExits1AndASecondCopyExits0) {
  const OwnObjectsFolder objects;
  TakeTheWindowClass();
  std::wstring commandLine = L"-manual";
  EXPECT_EQ(wWinMain(nullptr, nullptr, commandLine.data(), SW_SHOW), 1);
  // This process now holds the name for good: any further start is a second copy.
  g_ConfigStore.SetInt("install_mode", 0);
  EXPECT_EQ(wWinMain(nullptr, nullptr, commandLine.data(), SW_SHOW), 0);
  EXPECT_EQ(g_ConfigStore.GetInt("install_mode"), 0) << "a second copy changes no setting";
}

}  // namespace
