// The installer thread in this process, on the scriptable desktop: the
// question it asks, the file it starts and with what, the fallbacks of a copy
// that cannot be made, and the state it reports.
#include "installer/install_thread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <libtorrent/session.hpp>

#include "config/config_store.h"
#include "desktop/desktop_client.h"
#include "engine/bt_engine.h"
#include "swarm/paused_download.h"
#include "tests/e2e/installer_script.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kName[] = "VI2011_x64.exe";
const std::string kInstallNow = "尊敬的用户：\n    感谢您选择了Tessaral杀毒软件QZ系列产品，您是否现在进行安装?";
const std::string kOneClick = "尊敬的用户：\n    感谢您选择了Tessaral杀毒软件QZ系列产品，您是否采用一键式安装?";
const std::string kTitle = "Tessaral杀毒软件安装程序";

// One desktop for the whole program: the layer connects to it once.
desktop_test::ScriptedDesktop& Desktop() { return desktop_test::ScriptedDesktop::ForThisProcess(); }

std::wstring Wide(const fs::path& path) { return path.wstring(); }

class InstallThread : public testing::Test {
 protected:
  void SetUp() override {
    // The layer picks its desktop at its first call: the socket must be named
    // before the thread can ask anything.
    Desktop();
    folder_ = fs::temp_directory_path() / ("install_thread_test." + std::to_string(getpid()) + "." +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(download_folder());
    fs::create_directories(program_folder());
    record_ = folder_ / "record";
    setenv(e2e::kRecordVariable, record_.c_str(), 1);
    setenv(e2e::kExitCodeVariable, "10080", 1);

    // The downloaded installer, admitted (paused, no network features) so the
    // engine can name it.
    const fs::path download = download_folder() / kName;
    std::ofstream(download, std::ios::binary) << e2e::InstallerScript({});
    swarm::PausedDownload admitted = swarm::AdmitPaused(download, folder_ / "installer.torrent");
    session_ = std::move(admitted.session);
    g_BTEngine.m_torrents = {admitted.torrent};

    g_ConfigStore.SetString("temp_path", Wide(download_folder()) + L"/");
    g_ConfigStore.SetString("save_path", Wide(program_folder()) + L"/");
    g_ConfigStore.SetString("exe_suffix", L"_abc.exe");
    g_ConfigStore.SetInt("install_mode", 1);
    InterlockedExchange(&g_BTEngine.m_state, STATE_INSTALLING);
  }

  void TearDown() override {
    g_BTEngine.m_torrents.clear();
    session_.reset();
    InterlockedExchange(&g_BTEngine.m_state, STATE_PREPARING);
    chmod(program_folder().c_str(), 0755);
    fs::remove_all(folder_);
  }

  fs::path download_folder() const { return folder_ / "temp"; }
  fs::path program_folder() const { return folder_ / "program"; }

  // Starts the thread, answers each question in turn, and waits for its end.
  // Returns the questions' texts.
  std::vector<std::string> Run(const std::vector<std::string>& answers) {
    const uintptr_t thread = _beginthreadex(nullptr, 0, InstallThreadProc, nullptr, 0, nullptr);
    EXPECT_NE(thread, 0u);
    if (!thread) return {};
    std::vector<std::string> questions;
    EXPECT_TRUE(Desktop().Connected() || Desktop().WaitForConnection(10s));
    for (const std::string& answer : answers) {
      const auto box = Desktop().WaitFor("messagebox", 20s);
      if (!box) {
        ADD_FAILURE() << "no question " << questions.size() + 1;
        break;
      }
      questions.push_back(box->Get("text"));
      EXPECT_EQ(box->Get("caption"), kTitle);
      EXPECT_TRUE(Desktop().AnswerMessageBox(box->Get("id"), answer));
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(thread);
    EXPECT_EQ(WaitForSingleObject(handle, 60000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the thread ended";
    CloseHandle(handle);
    return questions;
  }

  std::vector<e2e::InstallerRun> Runs() const { return e2e::ReadInstallerRuns(record_); }

  fs::path folder_;
  fs::path record_;
  std::unique_ptr<lt::session> session_;
};

struct AnswerCase {
  const char* name;
  int installMode;
  const char* answer;
  const std::string* question;
  bool started;
  std::vector<std::string> arguments;
  EngineState outcome;
};

TEST_F(InstallThread, TheAnswerDecidesWhatIsStarted) {
  const std::vector<AnswerCase> cases = {
      {"yes", 1, "yes", &kInstallNow, true, {}, STATE_INSTALLED},
      {"no", 1, "no", &kInstallNow, false, {}, STATE_SEEDING},
      {"one-click yes", 0, "yes", &kOneClick, true, {"/silent"}, STATE_INSTALLED},
      {"one-click no", 0, "no", &kOneClick, true, {}, STATE_INSTALLED},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    fs::remove(program_folder() / "VI2011_x64_abc.exe");
    InterlockedExchange(&g_BTEngine.m_state, STATE_INSTALLING);
    g_ConfigStore.SetInt("install_mode", c.installMode);

    EXPECT_EQ(Run({c.answer}), std::vector<std::string>({*c.question}));
    const std::vector<e2e::InstallerRun> runs = Runs();
    if (c.started) {
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(fs::path(runs[0].program), program_folder() / "VI2011_x64_abc.exe");
      EXPECT_EQ(runs[0].arguments, c.arguments);
    } else {
      EXPECT_TRUE(runs.empty());
    }
    EXPECT_EQ(g_BTEngine.State(), c.outcome);
  }
}

TEST_F(InstallThread, ExitCodeOtherThan10080EndsSeeding) {
  setenv(e2e::kExitCodeVariable, "0", 1);
  Run({"yes"});
  EXPECT_EQ(Runs().size(), 1u);
  EXPECT_EQ(g_BTEngine.State(), STATE_SEEDING);
}

struct RetryCase {
  const char* name;
  int installMode;
  std::vector<std::string> answers;
  std::vector<const std::string*> questions;
  std::vector<std::string> arguments;
};

// The first launch fails (the copy beside the program cannot be made); the
// retry asks again and starts the copy made beside the download.
TEST_F(InstallThread, ACopyThatCannotBeMadeBesideTheProgramIsMadeOnceSuffixedBesideTheDownload) {
  if (geteuid() == 0) {
    // root writes into a read-only folder: take the folder away instead.
    fs::remove_all(program_folder());
  } else {
    chmod(program_folder().c_str(), 0555);
  }
  const std::vector<RetryCase> cases = {
      {"install now", 1, {"yes", "yes"}, {&kInstallNow, &kInstallNow}, {}},
      // Yes keeps the one-click mode: the retry is one-click and silent again.
      {"one-click yes", 0, {"yes", "yes"}, {&kOneClick, &kOneClick}, {"/silent"}},
      {"one-click no", 0, {"no", "yes"}, {&kOneClick, &kInstallNow}, {}},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    fs::remove(download_folder() / "VI2011_x64_abc.exe");
    InterlockedExchange(&g_BTEngine.m_state, STATE_INSTALLING);
    g_ConfigStore.SetInt("install_mode", c.installMode);

    const std::vector<std::string> questions = Run(c.answers);
    ASSERT_EQ(questions.size(), c.questions.size());
    for (size_t i = 0; i < questions.size(); ++i) EXPECT_EQ(questions[i], *c.questions[i]) << "question " << i + 1;
    const std::vector<e2e::InstallerRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(fs::path(runs[0].program), download_folder() / "VI2011_x64_abc.exe");
    EXPECT_EQ(runs[0].arguments, c.arguments);
    EXPECT_TRUE(fs::exists(download_folder() / kName)) << "the download itself stays";
    EXPECT_EQ(g_BTEngine.State(), STATE_INSTALLED);
  }
}

TEST_F(InstallThread, WithoutSuffixTheRetryStartsTheDownloadItselfAndKeepsIt) {
  g_ConfigStore.SetString("exe_suffix", L"");
  fs::remove_all(program_folder());
  Run({"yes", "yes"});
  const std::vector<e2e::InstallerRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(fs::path(runs[0].program), download_folder() / kName);
  ASSERT_TRUE(fs::exists(download_folder() / kName)) << "the copy step removed its own source";
  EXPECT_GT(fs::file_size(download_folder() / kName), 0u);
  EXPECT_EQ(g_BTEngine.State(), STATE_INSTALLED);
}

}  // namespace
