// install_mode 0, set for the run through the test build's hook: the window
// shows the start notice and waits for it, then starts the installation as
// soon as the download is complete, with the one-click question.
#include <algorithm>

#include "inst_run_test.h"
#include "swarm/metainfo_maker.h"
#include "tray_texts.h"

namespace e2e {
namespace {

class OneClick : public InstRunTest {};

TEST_F(OneClick, StartNoticeIsShownAndTheInstallationDoesNotWaitForTheCompletionBalloon) {
  ASSERT_NO_FATAL_FAILURE(StartSwarm(SwarmSetup{}));
  ASSERT_NO_FATAL_FAILURE(Launch(10080, {{"INST_TEST_INSTALL_MODE", "0"}}));

  const std::optional<Event> notice = Await(Balloon(text::kStartNotice), 30s, "the start notice");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->Get("title"), text::kTitle);
  // The run waits for the notice to end.
  m_desktop->Drain(2s);
  EXPECT_TRUE(DownloadPercents().empty()) << "the download was shown while the notice was up";
  ASSERT_TRUE(m_desktop->EndBalloon("click"));
  ASSERT_TRUE(Await(desktop_test::TrayTipStartingWith(std::string(text::kDownloadingBefore)), 30s, "the download"));

  // No balloon end from here on: the question comes by itself.
  const std::optional<Event> question = AwaitQuestion(120s, text::kOneClick);
  ASSERT_TRUE(question);
  for (const Event& record : TrayRecords()) EXPECT_NE(record.Get("info"), text::kDownloaded);
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));

  ASSERT_TRUE(Await(Balloon(text::kInstalled), 30s, "the installed balloon"));
  const std::vector<InstallerRun> runs = InstallerRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, LaunchCopy().string());
  EXPECT_EQ(runs[0].arguments, std::vector<std::string>{"/silent"});
  ASSERT_TRUE(m_desktop->EndBalloon("hide"));
  ASSERT_TRUE(Await(Tip(text::kSeeding), 10s, "the seeding tooltip"));
}

}  // namespace
}  // namespace e2e
