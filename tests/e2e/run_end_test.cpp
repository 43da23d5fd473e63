// Ends of the run from outside while the installation is under way or done:
// a close while the installer thread still runs ends the run at once, and
// the thread touches nothing of the ended run; after the installation any
// end removes the download from the temporary folder, once the engine has let
// go of it.
#include <signal.h>

#include <algorithm>
#include <memory>

#include <libtorrent/settings_pack.hpp>

#include "inst_run_test.h"
#include "swarm/child_process.h"
#include "swarm/peer_session.h"
#include "terminal_inst.h"
#include "tray_texts.h"

namespace e2e {
namespace {

// The test build's hook that holds the installer thread at a step.
constexpr char kHoldVariable[] = "INST_TEST_INSTALLER_HOLD";

class RunEnd : public InstRunTest {
 protected:
  // Up to the installing tooltip: the installer thread has been started.
  void InstallationStarted(const std::map<std::string, std::string>& extra = {}) {
    ASSERT_NO_FATAL_FAILURE(StartSwarm(SwarmSetup{}));
    ASSERT_NO_FATAL_FAILURE(Launch(10080, extra));
    ASSERT_TRUE(AwaitDownloaded());
    ASSERT_TRUE(m_desktop->EndBalloon("hide"));
    ASSERT_TRUE(Await(Tip(text::kInstalling), 10s, "the installing tooltip"));
  }
  // Closes the window; the run ends by itself with 0. Then reads what the
  // program still sent until its end closed the desktop's socket: a held
  // thread goes on only while the process's globals go away, after the icon's
  // removal.
  void CloseAndExpectEnd(std::chrono::milliseconds timeout = 60s) {
    ASSERT_TRUE(m_desktop->CloseWindow());
    ASSERT_TRUE(Await(TrayMessage("delete"), 10s, "the icon's removal"));
    ASSERT_NO_FATAL_FAILURE(ExpectExit(0, timeout));
    m_desktop->Drain(10s);
    ASSERT_FALSE(m_desktop->Connected()) << "the desktop's socket stays open after the program's end";
  }
  bool Saw(const Predicate& match) const {
    const std::vector<Event>& history = m_desktop->History();
    return std::any_of(history.begin(), history.end(), match);
  }
};

// The thread waits in its question: the run does not wait for it. At once is
// the engine's teardown alone, whose longest wait is the library's for the
// tracker's answer to the stop announce, with room for a busy machine. A run
// that waited for the thread would wait for the user's answer, or as long as
// that wait's limit.
TEST_F(RunEnd, CloseWhileTheQuestionIsOpenEndsTheRunAtOnce) {
  const std::chrono::seconds atOnce(lt::default_settings().get_int(lt::settings_pack::stop_tracker_timeout) + 5);
  ASSERT_NO_FATAL_FAILURE(InstallationStarted());
  ASSERT_TRUE(AwaitQuestion());
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectEnd(atOnce));
  EXPECT_TRUE(InstallerRuns().empty());
  EXPECT_TRUE(std::filesystem::exists(Download())) << "removed before the installation";
}

// Held before it reads the settings and the torrent's name until the
// process's globals are gone, the thread then reads none of them.
TEST_F(RunEnd, InstallThreadThatReadsOnlyAfterTheEndTouchesNothing) {
  ASSERT_NO_FATAL_FAILURE(InstallationStarted({{kHoldVariable, "read"}}));
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectEnd());
  EXPECT_FALSE(Saw(desktop_test::Kind("messagebox")));
  EXPECT_TRUE(InstallerRuns().empty());
}

// Held before it reports the installer's outcome until the globals are gone:
// the run has ended in state 4 and shows no outcome.
TEST_F(RunEnd, InstallThreadThatReportsOnlyAfterTheEndReportsNothing) {
  ASSERT_NO_FATAL_FAILURE(InstallationStarted({{kHoldVariable, "report"}}));
  const std::optional<Event> question = AwaitQuestion();
  ASSERT_TRUE(question);
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));
  ASSERT_TRUE(swarm::WaitUntil([&] { return !InstallerRuns().empty(); }, std::chrono::seconds(30)));
  m_desktop->Drain(1s);
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectEnd());
  EXPECT_FALSE(Saw(Balloon(text::kInstalled)));
  EXPECT_FALSE(Saw(Tip(text::kSeeding)));
  EXPECT_TRUE(std::filesystem::exists(Download())) << "removed before the installation had ended";
}

enum class Ending { kWindowClosed, kSigterm, kCtrlCOnTerminal };

struct AfterInstallationCase {
  const char* name;
  bool seeding;  // state 6; else the installed balloon is still up (state 5)
  Ending how;
};

class EndAfterInstallation : public InstRunTest, public ::testing::WithParamInterface<AfterInstallationCase> {
 protected:
  // A peer that the program serves, on the tracker's word: the session then
  // holds the download open and mapped until it is released.
  std::unique_ptr<swarm::PeerSession> ServedLeecher() {
    swarm::PeerOptions options;
    options.address = "127.0.0.9";
    auto leecher = std::make_unique<swarm::PeerSession>(m_swarm->Metainfo(), m_sandbox.Root() / "leecher", options);
    const bool served = swarm::WaitUntil([&] { return leecher->Status().total_payload_download > 0; },
                                         std::chrono::seconds(60));
    EXPECT_TRUE(served) << "the program served no peer";
    return leecher;
  }

  // The whole run on the terminal a person would use: the balloons end by
  // themselves, the question is answered with a key, Ctrl-C ends the run.
  void RunOnTerminalAndTypeCtrlC() {
    TerminalInst terminal(m_sandbox.Executable(),
                          m_sandbox.Environment("WIN32_LAYER_DESKTOP=terminal", {{kExitCodeVariable, "10080"}}));
    const auto shown = [](std::string_view text) {
      return [text](const std::string& output) { return output.find(text) != std::string::npos; };
    };
    // The question's keys; its text runs over lines the terminal ends with CR LF.
    ASSERT_TRUE(terminal.ReadUntil(shown("[y/n]"), 120s)) << terminal.Output();
    terminal.Type("y");
    ASSERT_TRUE(terminal.ReadUntil(shown("[tray] " + std::string(text::kSeeding)), 60s)) << terminal.Output();
    const std::unique_ptr<swarm::PeerSession> leecher = ServedLeecher();
    terminal.TypeCtrlC();
    const std::optional<int> status = terminal.WaitForExit(60s);
    ASSERT_TRUE(status) << "Ctrl-C did not end the run";
    EXPECT_EQ(*status, 0);
  }
};

TEST_P(EndAfterInstallation, RemovesTheDownload) {
  const AfterInstallationCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartSwarm(SwarmSetup{}));
  if (c.how == Ending::kCtrlCOnTerminal) {
    ASSERT_NO_FATAL_FAILURE(RunOnTerminalAndTypeCtrlC());
  } else {
    ASSERT_NO_FATAL_FAILURE(Launch(10080));
    ASSERT_TRUE(AwaitDownloaded());
    ASSERT_TRUE(m_desktop->EndBalloon("hide"));
    const std::optional<Event> question = AwaitQuestion();
    ASSERT_TRUE(question);
    ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));
    ASSERT_TRUE(Await(Balloon(text::kInstalled), 30s, "the installed balloon"));
    if (c.seeding) {
      ASSERT_TRUE(m_desktop->EndBalloon("hide"));
      ASSERT_TRUE(Await(Tip(text::kSeeding), 10s, "the seeding tooltip"));
    }
    SettleHandler();
    ASSERT_TRUE(std::filesystem::exists(Download()));
    const std::unique_ptr<swarm::PeerSession> leecher = ServedLeecher();

    if (c.how == Ending::kWindowClosed) {
      ASSERT_TRUE(m_desktop->CloseWindow());
    } else {
      m_inst.Signal(SIGTERM);
    }
    ASSERT_TRUE(Await(TrayMessage("delete"), 10s, "the icon's removal"));
    ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
  }
  EXPECT_FALSE(std::filesystem::exists(Download())) << "the download stays in the temporary folder";
  EXPECT_FALSE(std::filesystem::exists(m_sandbox.TempFolder() / (std::string(kTorrentName) + ".tmp")));
  EXPECT_TRUE(std::filesystem::exists(LaunchCopy()));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndAfterInstallation,
    ::testing::Values(AfterInstallationCase{"ClosedWithTheInstalledBalloonUp", false, Ending::kWindowClosed},
                      AfterInstallationCase{"TerminatedWhileSeeding", true, Ending::kSigterm},
                      AfterInstallationCase{"CtrlCOnTerminalWhileSeeding", true, Ending::kCtrlCOnTerminal}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace e2e
