// From the finished download to the end of the run: the completion balloon,
// the question, the installer started beside the program, its outcome, the
// seeding tooltip and the exit timer.
#include <algorithm>

#include "inst_run_test.h"
#include "swarm/metainfo_maker.h"
#include "tray_texts.h"

namespace e2e {
namespace {

// Tells whether an event of this kind was recorded at index mark or later. A mark beyond the end
// is clamped to the history's size, which gives an empty range and false.
bool SawKindSince(const std::vector<Event>& history, size_t mark, const std::string& kind) {
  return std::any_of(history.begin() + static_cast<std::ptrdiff_t>(std::min(mark, history.size())), history.end(),
                     [&](const Event& event) { return event.kind == kind; });
}

class Installation : public InstRunTest {};

TEST_F(Installation, WholeRunFromDownloadToTheExitTimer) {
  SwarmSetup setup;
  // 1024 KiB at 256 KiB per second take about four seconds, long enough for the tooltips between 0
  // and 100 that are checked below.
  setup.installer.size = 1024 * 1024;
  setup.httpKiBPerSecond = 256;  // a few seconds, so the poll reports on the way
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch(10080));

  const std::optional<Event> icon = Await(TrayMessage("add"), 10s, "the icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Get("tip"), text::kPreparing);
  ASSERT_TRUE(AwaitDownloaded());
  const std::vector<int> percents = DownloadPercents();
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0) << "entering the download reports 0";
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }))
      << "no progress was shown during the download";
  for (const Event& record : TrayRecords()) EXPECT_NE(record.Get("info"), text::kStartNotice);
  // The hash compares the content, which a check for the file's existence or size would not.
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());

  // The balloon stays up until EndBalloon is called, so the click surely falls into this phase of
  // the run.
  ExpectClickIgnored("left", "while the completion balloon is up");
  ASSERT_TRUE(m_desktop->EndBalloon("click"));
  ASSERT_TRUE(Await(Tip(text::kInstalling), 10s, "the installing tooltip"));
  const std::optional<Event> question = AwaitQuestion();
  ASSERT_TRUE(question);
  ExpectClickIgnored("right", "while the question is open");
  // The question is still unanswered here, so a recorded run would mean that the installer did not
  // wait for the user's consent.
  EXPECT_TRUE(InstallerRuns().empty()) << "started before the answer";
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));

  const std::optional<Event> installed = Await(Balloon(text::kInstalled), 30s, "the installed balloon");
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->Get("title"), text::kTitle);
  // The script writes its record before it hands over its exit code, so the run behind the
  // installed balloon is already in the file.
  const std::vector<InstallerRun> runs = InstallerRuns();
  ASSERT_EQ(runs.size(), 1u);
  // The copy beside the program, by its quoted path (the folder has a blank).
  EXPECT_EQ(runs[0].program, LaunchCopy().string());
  EXPECT_TRUE(runs[0].arguments.empty());
  EXPECT_EQ(swarm::Sha256OfFile(LaunchCopy()), m_swarm->PayloadSha256());

  ExpectClickIgnored("left", "while the installed balloon is up");
  ASSERT_TRUE(m_desktop->EndBalloon("timeout"));
  ASSERT_TRUE(Await(Tip(text::kSeeding), 10s, "the seeding tooltip"));
  ExpectClickIgnored("right", "while seeding");
  SettleHandler();

  // Twenty minutes after the installation, not one earlier.
  ASSERT_TRUE(m_desktop->FastForward(19min));
  m_desktop->Drain(1s);
  // 19 minutes and the short drains stay below twenty; the 61 seconds that follow bring the total
  // to at least 20 minutes and 1 second, just past the timer.
  ASSERT_TRUE(m_inst.Running()) << "ended before the exit timer";
  // Seen here while the program still runs, the file's absence after the exit shows that the end
  // of the run removed it.
  EXPECT_TRUE(std::filesystem::exists(Download()));
  // The timer may end the program before the command's reply is sent.
  m_desktop->FastForward(61s);
  ASSERT_TRUE(Await(TrayMessage("delete"), 10s, "the icon's removal"));
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
  EXPECT_FALSE(std::filesystem::exists(Download())) << "the download stays in the temporary folder";
  EXPECT_TRUE(std::filesystem::exists(LaunchCopy()));
  // Removed once, as the last record: a destroyed window would remove it again.
  const std::vector<Event> records = TrayRecords();
  EXPECT_EQ(std::count_if(records.begin(), records.end(), TrayMessage("delete")), 1);
  EXPECT_EQ(records.back().Get("message"), "delete");
}

// One way for the installer step to go, with what the test expects from it. starts is the number
// of lines in the installer's record, so it is 0 when the installer must not run.
struct OutcomeCase {
  // Becomes part of the test's name, so it must be unique and hold nothing but letters, digits and
  // underscores.
  const char* name;
  int exitCode;
  const char* answer;
  bool installed;  // the installed balloon comes before the seeding tooltip
  size_t starts;
};

class InstallationOutcome : public InstRunTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Whatever the installer or the user does, the run has to reach the seeding tooltip.
TEST_P(InstallationOutcome, EndsSeeding) {
  const OutcomeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartSwarm(SwarmSetup{}));
  // The code reaches the script through the environment. A value above 255, such as 10080, does
  // not fit a process's exit status, so the script writes it to the layer's descriptor instead.
  ASSERT_NO_FATAL_FAILURE(Launch(c.exitCode));
  ASSERT_TRUE(AwaitDownloaded());
  ASSERT_TRUE(m_desktop->EndBalloon("hide"));
  const std::optional<Event> question = AwaitQuestion();
  ASSERT_TRUE(question);
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), c.answer));
  if (c.installed) {
    ASSERT_TRUE(Await(Balloon(text::kInstalled), 30s, "the installed balloon"));
    // Ending the balloon spares the test the wait for the program's own timeout before seeding.
    ASSERT_TRUE(m_desktop->EndBalloon("hide"));
  }
  ASSERT_TRUE(Await(Tip(text::kSeeding), 30s, "the seeding tooltip"));
  // Looked at after the seeding tooltip, when the step that would have shown the installed balloon
  // is over.
  if (!c.installed) {
    for (const Event& record : TrayRecords()) EXPECT_NE(record.Get("info"), text::kInstalled);
  }
  // When nothing was started the record does not exist, and ReadInstallerRuns returns an empty
  // list for it.
  EXPECT_EQ(InstallerRuns().size(), c.starts);
}

// The refusal is paired with 10080, the code that leads to the installed balloon in the other
// tests, so the answer alone accounts for the different outcome.
INSTANTIATE_TEST_SUITE_P(Installer, InstallationOutcome,
                         ::testing::Values(OutcomeCase{"ExitCode0IsNoInstallation", 0, "yes", false, 1},
                                           OutcomeCase{"FailingInstaller", 1, "yes", false, 1},
                                           OutcomeCase{"AnswerNoStartsNothing", 10080, "no", false, 0}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// No EndBalloon is called here, so the run must move on by its own timeout. Both balloons are
// checked alike: nothing may follow after 25 seconds, and the next step must come once 25 + 6 = 31
// seconds have passed.
TEST_F(Installation, BalloonsTheShellNeverEndsStillMoveTheRunOn) {
  ASSERT_NO_FATAL_FAILURE(StartSwarm(SwarmSetup{}));
  ASSERT_NO_FATAL_FAILURE(Launch(10080));
  ASSERT_TRUE(AwaitDownloaded());
  SettleHandler();
  // Taken after the handler has settled, so the search covers just what the clock's jump brings
  // about.
  size_t mark = m_desktop->History().size();
  // The layer's clock also runs in real time: stay a few seconds short.
  ASSERT_TRUE(m_desktop->FastForward(25s));
  m_desktop->Drain(1s);
  EXPECT_FALSE(SawKindSince(m_desktop->History(), mark, "messagebox")) << "the balloon was not waited for";
  ASSERT_TRUE(m_desktop->FastForward(6s));
  const std::optional<Event> question = AwaitQuestion(10s);
  ASSERT_TRUE(question);
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));

  ASSERT_TRUE(Await(Balloon(text::kInstalled), 30s, "the installed balloon"));
  SettleHandler();
  mark = m_desktop->History().size();
  ASSERT_TRUE(m_desktop->FastForward(25s));
  m_desktop->Drain(1s);
  const std::vector<Event>& history = m_desktop->History();
  // Seeding shows as the tip of a tray record, not as an event kind of its own, so SawKindSince
  // would not find it.
  EXPECT_TRUE(std::none_of(history.begin() + static_cast<std::ptrdiff_t>(mark), history.end(), Tip(text::kSeeding)));
  ASSERT_TRUE(m_desktop->FastForward(6s));
  ASSERT_TRUE(Await(Tip(text::kSeeding), 10s, "the seeding tooltip"));
}

TEST_F(Installation, InstallerThatDemandsElevationIsStartedThroughTheShell) {
  SwarmSetup setup;
  // Adds a comment line with the elevation marker to the script. The shell skips it, so once
  // started the script behaves as in the other tests.
  setup.installer.demandsElevation = true;
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch(10080));
  ASSERT_TRUE(AwaitDownloaded());
  ASSERT_TRUE(m_desktop->EndBalloon("click"));

  // Refused: the question comes again, and nothing ran.
  std::optional<Event> question = AwaitQuestion();
  ASSERT_TRUE(question);
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));
  std::optional<Event> prompt = Await(desktop_test::Kind("elevation"), 10s, "the elevation prompt");
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->Get("file"), LaunchCopy().string());
  EXPECT_EQ(prompt->Get("parameters"), "");
  ASSERT_TRUE(m_desktop->AnswerElevation(prompt->Get("id"), false));
  // The second question is a new box with its own id, so the answer below must use this event and
  // not the first one.
  question = AwaitQuestion();
  ASSERT_TRUE(question);
  // The script records a run before it exits, whatever its code, so an empty record shows that the
  // refused attempt started nothing.
  EXPECT_TRUE(InstallerRuns().empty());

  // Accepted: the same file runs.
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));
  prompt = Await(desktop_test::Kind("elevation"), 10s, "the second elevation prompt");
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->Get("file"), LaunchCopy().string());
  ASSERT_TRUE(m_desktop->AnswerElevation(prompt->Get("id"), true));
  ASSERT_TRUE(Await(Balloon(text::kInstalled), 30s, "the installed balloon"));
  const std::vector<InstallerRun> runs = InstallerRuns();
  // Two attempts but one run: the refused one must leave no line behind, not even a late one.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, LaunchCopy().string());
  EXPECT_TRUE(runs[0].arguments.empty());
}

}  // namespace
}  // namespace e2e
