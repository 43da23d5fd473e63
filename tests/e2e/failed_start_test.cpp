// A start that cannot get a trusted .torrent, or cannot start its engine, ends
// in the resource failure, whose menu offers only the exit; and only one copy
// runs at a time.
#include <algorithm>

#include "inst_run_test.h"
#include "platform/linux/layer_faults.h"
#include "tray_texts.h"

namespace e2e {
namespace {

struct FailedStartCase {
  const char* name;
  bool serverUp;
  Signature signature;
  const char* torrentUrlPath;
  const char* button;
  const char* publishedArch = nullptr;  // a release made by scripts/publish
  const char* trustedCommentFields = "";
};

class FailedStart : public InstRunTest, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStart, ShowsTheFailureUntilTheMenuExits) {
  const FailedStartCase& c = GetParam();
  if (c.serverUp) {
    SwarmSetup setup;
    setup.signature = c.signature;
    setup.torrentUrlPath = c.torrentUrlPath;
    if (c.publishedArch) setup.publishedArch = c.publishedArch;
    setup.trustedCommentFields = c.trustedCommentFields;
    ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  }
  ASSERT_NO_FATAL_FAILURE(Launch());
  const std::optional<Event> icon = Await(TrayMessage("add"), 10s, "the icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Get("tip"), text::kPreparing);
  if (c.serverUp) {
    ASSERT_TRUE(Await(Tip(text::kResourceFailed), 30s, "the resource failure tooltip"));
  } else {
    ASSERT_TRUE(AwaitStartGivenUp());
  }
  EXPECT_TRUE(DownloadPercents().empty()) << "a download started";

  // Dismissed: the run stays.
  ASSERT_TRUE(m_desktop->ClickIcon(c.button));
  std::optional<Event> menu = Await(MenuOpened(), 10s, "the menu");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->GetAll("item"), std::vector<std::string>{std::string(text::kMenuExit)});
  ASSERT_TRUE(m_desktop->DismissMenu());
  m_desktop->Drain(1s);
  ASSERT_TRUE(m_inst.Running());

  ASSERT_TRUE(m_desktop->ClickIcon(c.button));
  menu = Await(MenuOpened(), 10s, "the menu");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->GetAll("item"), std::vector<std::string>{std::string(text::kMenuExit)});
  ChooseFinalMenuItem();
  ASSERT_TRUE(Await(TrayMessage("delete"), 10s, "the icon's removal"));
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 30s));
  EXPECT_FALSE(std::filesystem::exists(Download()));
  EXPECT_TRUE(InstallerRuns().empty());
}

const char kTorrentPath[] = "/download/torrents/VI2011_x64.exe.torrent";

INSTANTIATE_TEST_SUITE_P(
    Metainfo, FailedStart,
    ::testing::Values(FailedStartCase{"NothingListens", false, Signature::kGood, kTorrentPath, "left"},
                      FailedStartCase{"TorrentNotFound", true, Signature::kGood, "/download/torrents/other.torrent", "right"},
                      FailedStartCase{"SignedByAnotherKey", true, Signature::kOtherKey, kTorrentPath, "left"},
                      FailedStartCase{"SignatureMissing", true, Signature::kMissing, kTorrentPath, "right"},
                      FailedStartCase{"SignatureExpired", true, Signature::kExpired, kTorrentPath, "left"},
                      // Signed by the product's key, but for the other architecture's address.
                      FailedStartCase{"OtherArchitecturesRelease", true, Signature::kGood, kTorrentPath, "right",
                                      "x86"},
                      // The floor is signed like the expiry, and checked like it.
                      FailedStartCase{"SignedFloorMalformed", true, Signature::kGood, kTorrentPath, "left", nullptr,
                                      "\tfloor:fast"},
                      FailedStartCase{"SignedFloorTwice", true, Signature::kGood, kTorrentPath, "right", nullptr,
                                      "\tfloor:0\tfloor:0"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

class EngineStart : public InstRunTest {};

// The layer refuses the engine's poll timer: the state-8 report is shown once,
// then the start fails like any other, in state 9.
TEST_F(EngineStart, PollTimerThatCannotBeMadeShowsStateEightOnceThenNine) {
  ASSERT_NO_FATAL_FAILURE(StartSwarm(SwarmSetup{}));
  ASSERT_NO_FATAL_FAILURE(Launch(10080, {{layer::kFailThreadTimersVariable, "1"}}));
  ASSERT_TRUE(Await(Tip(text::kResourceFailed), 30s, "the resource failure tooltip"));
  m_desktop->Drain(1s);
  std::vector<std::string> tips;
  for (const Event& record : TrayRecords()) {
    if (record.Has("tip")) tips.push_back(record.Get("tip"));
  }
  const std::vector<std::string> expected = {std::string(text::kPreparing), std::string(text::kInitFailed),
                                             std::string(text::kResourceFailed)};
  EXPECT_EQ(tips, expected);
  EXPECT_FALSE(std::filesystem::exists(Download())) << "the torrent was admitted";

  ASSERT_TRUE(m_desktop->ClickIcon("left"));
  const std::optional<Event> menu = Await(MenuOpened(), 10s, "the menu");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->GetAll("item"), std::vector<std::string>{std::string(text::kMenuExit)});
  ChooseFinalMenuItem();
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 30s));
}

// The same fault, the one-click mode and a held installer thread, asked of
// the program as a release build has it, without the test hooks: the start
// does not fail, the mode stays the compiled-in one and nothing is held.
class WithoutTestHooks : public InstRunTest {};

TEST_F(WithoutTestHooks, ProgramIgnoresTheTestVariables) {
  ASSERT_NO_FATAL_FAILURE(StartSwarm(SwarmSetup{}));
  std::filesystem::copy_file(INST_E2E_PROGRAM_WITHOUT_HOOKS, m_sandbox.Executable(),
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_NO_FATAL_FAILURE(Launch(10080, {{layer::kFailThreadTimersVariable, "1"},
                                         {"INST_TEST_INSTALL_MODE", "0"},
                                         {"INST_TEST_INSTALLER_HOLD", "read"}}));
  ASSERT_TRUE(Await(desktop_test::TrayTipStartingWith(std::string(text::kDownloadingBefore)), 30s,
                    "the download without a start notice"));
  ASSERT_TRUE(AwaitDownloaded());
  ASSERT_TRUE(m_desktop->EndBalloon("hide"));
  const std::optional<Event> question = AwaitQuestion(30s, text::kInstallNow);
  ASSERT_TRUE(question);
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "no"));
  ASSERT_TRUE(Await(Tip(text::kSeeding), 10s, "the seeding tooltip"));
}

class SingleInstance : public InstRunTest {};

TEST_F(SingleInstance, SecondStartEndsAtOnceAndLeavesTheFirstRunning) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(AwaitStartGivenUp());

  desktop_test::ScriptedDesktop otherDesktop;
  InstProcess second = m_sandbox.Start(otherDesktop.EnvironmentEntry());
  const std::optional<int> status = second.WaitForExit(10s);
  ASSERT_TRUE(status) << "the second copy keeps running";
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(otherDesktop.WaitForConnection(200ms)) << "the second copy showed something";

  // The first copy goes on, and its end frees the name.
  ASSERT_TRUE(m_inst.Running());
  ASSERT_TRUE(m_desktop->ClickIcon("left"));
  ASSERT_TRUE(Await(MenuOpened(), 10s, "the first copy's menu"));
  ChooseFinalMenuItem();
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 30s));
  ASSERT_NO_FATAL_FAILURE(Launch());
  EXPECT_TRUE(AwaitStartGivenUp());
}

}  // namespace
}  // namespace e2e
