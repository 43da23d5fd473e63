// Balloon ends that come twice or at the wrong time: the shell's real end and
// the window's own 30-second fallback in either order, and ends in states
// that wait for no balloon. None starts a second installation or skips a state.
#include <algorithm>

#include "inst_run_test.h"
#include "tray_texts.h"

namespace e2e {
namespace {

class BalloonEnds : public InstRunTest {
 protected:
  // The events of a kind from history index mark on.
  size_t CountSince(size_t mark, const Predicate& match) const {
    const std::vector<Event>& history = m_desktop->History();
    return static_cast<size_t>(
        std::count_if(history.begin() + static_cast<std::ptrdiff_t>(std::min(mark, history.size())), history.end(),
                      match));
  }
  // Fast-forwards past the window's fallback for a balloon the shell never ends.
  void PassTheFallback() {
    SettleHandler();
    ASSERT_TRUE(m_desktop->FastForward(31s));
  }
};

TEST_F(BalloonEnds, DuplicatesStartOneInstallationAndSkipNoState) {
  SwarmSetup setup;
  setup.installer.size = 1024 * 1024;
  setup.httpKiBPerSecond = 256;  // a few seconds of downloading
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch(10080));

  // State 2: an end of no balloon changes nothing.
  ASSERT_TRUE(Await(desktop_test::TrayTipStartingWith(std::string(text::kDownloadingBefore)), 60s, "the download"));
  ASSERT_TRUE(m_desktop->EndBalloon("hide"));
  ASSERT_TRUE(AwaitDownloaded());
  EXPECT_EQ(CountSince(0, desktop_test::Kind("messagebox")), 0u) << "asked before the download was complete";

  // State 3: the shell's end, then the fallback.
  SettleHandler();
  ASSERT_TRUE(m_desktop->EndBalloon("click"));
  const std::optional<Event> question = AwaitQuestion();
  ASSERT_TRUE(question);
  const size_t asked = m_desktop->History().size();
  ASSERT_NO_FATAL_FAILURE(PassTheFallback());
  // State 4: an end while the question is open.
  ASSERT_TRUE(m_desktop->EndBalloon("timeout"));
  m_desktop->Drain(1500ms);
  EXPECT_EQ(CountSince(asked, desktop_test::Kind("messagebox")), 0u) << "a second installer thread asked";
  EXPECT_EQ(CountSince(asked, TrayMessage("modify")), 0u) << "the state moved on while the question was open";
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));

  // State 5: the fallback, then the shell's end, which comes in state 6.
  const size_t installed = m_desktop->History().size();
  ASSERT_TRUE(Await(Balloon(text::kInstalled), 30s, "the installed balloon"));
  ASSERT_NO_FATAL_FAILURE(PassTheFallback());
  ASSERT_TRUE(Await(Tip(text::kSeeding), 10s, "the seeding tooltip"));
  ASSERT_TRUE(m_desktop->EndBalloon("hide"));
  ASSERT_TRUE(m_desktop->EndBalloon("click"));
  m_desktop->Drain(1500ms);

  EXPECT_EQ(CountSince(installed, Tip(text::kSeeding)), 1u) << "state 6 was entered again";
  EXPECT_EQ(CountSince(0, desktop_test::Kind("messagebox")), 1u);
  EXPECT_EQ(InstallerRuns().size(), 1u);
  // Each state's record once, in order: nothing skipped, nothing repeated.
  std::vector<std::string> shown;
  for (const Event& record : TrayRecords()) {
    const std::string text = record.Has("info") ? record.Get("info") : record.Get("tip");
    if (text::DownloadPercent(text)) continue;
    if (shown.empty() || shown.back() != text) shown.push_back(text);
  }
  const std::vector<std::string> expected = {std::string(text::kPreparing), std::string(text::kDownloaded),
                                             std::string(text::kInstalling), std::string(text::kInstalled),
                                             std::string(text::kSeeding)};
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(m_inst.Running()) << "the exit timer came early";
}

TEST_F(BalloonEnds, InAFailureStateChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(Launch());  // nothing serves the .torrent: state 9
  ASSERT_TRUE(AwaitStartGivenUp());
  SettleHandler();
  const size_t mark = m_desktop->History().size();
  for (const char* event : {"hide", "timeout", "click"}) ASSERT_TRUE(m_desktop->EndBalloon(event));
  ASSERT_TRUE(m_desktop->FastForward(31s));
  m_desktop->Drain(1500ms);
  EXPECT_EQ(CountSince(mark, desktop_test::Kind("tray")), 0u) << "the tray changed";
  EXPECT_EQ(CountSince(mark, desktop_test::Kind("messagebox")), 0u);
  EXPECT_TRUE(m_inst.Running());
}

}  // namespace
}  // namespace e2e
