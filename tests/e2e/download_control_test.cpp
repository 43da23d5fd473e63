// The download under the user's hand: the menu pauses and continues it, and a
// run ended halfway leaves resume data that the next run continues from.
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <libtorrent/read_resume_data.hpp>

#include "inst_run_test.h"
#include "terminal_inst.h"
#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"
#include "tray_texts.h"

namespace e2e {
namespace {

// Matches tray events only; a tooltip without a percentage, such as one for another state, never
// counts, not even as 0.
Predicate PercentAtLeast(int least) {
  return [least](const Event& event) {
    const std::optional<int> percent = text::DownloadPercent(event.Get("tip"));
    return event.kind == "tray" && percent && *percent >= least;
  };
}

class DownloadControl : public InstRunTest {
 protected:
  // Percentages of the downloading tooltips from history index mark on.
  std::vector<int> PercentsSince(size_t mark) const {
    // Tooltips that carry no percentage are skipped, so an empty result means that no download
    // progress was reported since mark, not that it stood at 0.
    std::vector<int> percents;
    const std::vector<Event>& history = m_desktop->History();
    for (size_t i = mark; i < history.size(); ++i) {
      if (const std::optional<int> p = text::DownloadPercent(history[i].Get("tip"))) percents.push_back(*p);
    }
    return percents;
  }
};

TEST_F(DownloadControl, MenuPausesAndContinuesTheSession) {
  SwarmSetup setup;
  setup.installer.size = 2 * 1024 * 1024;
  setup.httpKiBPerSecond = 128;  // about sixteen seconds in all
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(Await(PercentAtLeast(1), 60s, "download progress"));

  const std::vector<std::string> pause{std::string(text::kMenuPause)};
  const std::vector<std::string> resume{std::string(text::kMenuContinue)};
  ASSERT_EQ(MenuItems("left"), pause);
  ASSERT_NO_FATAL_FAILURE(CloseMenu(0));
  // Pieces already on their way may still land.
  m_desktop->Drain(2500ms);
  // Taken after the settling time, so the four seconds that follow judge the pause alone. At 128
  // KiB/s a download still running would gain about 512 of its 2048 KiB in them, a quarter of the
  // whole, which the percentages could not hide.
  const size_t mark = m_desktop->History().size();
  m_desktop->Drain(4s);
  const std::vector<int> whilePaused = PercentsSince(mark);
  // Without a report the check for equal percentages below would pass on an empty list, and
  // front() would have nothing to return.
  ASSERT_FALSE(whilePaused.empty()) << "no report while paused";
  const int paused = whilePaused.front();
  EXPECT_LT(paused, 100);
  EXPECT_TRUE(std::all_of(whilePaused.begin(), whilePaused.end(), [&](int p) { return p == paused; }))
      << "the download went on while paused";

  ASSERT_EQ(MenuItems("right"), resume);
  // With nullopt the menu closes without a choice, and with 0 its first item is chosen. The entry
  // to continue must therefore still be there after the first and give way to pause after the
  // second.
  ASSERT_NO_FATAL_FAILURE(CloseMenu(std::nullopt));
  ASSERT_EQ(MenuItems("right"), resume) << "dismissing the menu changed the session";
  ASSERT_NO_FATAL_FAILURE(CloseMenu(0));
  ASSERT_EQ(MenuItems("left"), pause);
  ASSERT_NO_FATAL_FAILURE(CloseMenu(std::nullopt));

  ASSERT_TRUE(AwaitDownloaded(120s));
  const std::vector<int> all = DownloadPercents();
  // The last percentage has to pass the one the pause froze, which shows that the session itself
  // moved on.
  EXPECT_GT(all.back(), paused);
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
}

// How a run is ended halfway: WM_CLOSE from the shell, Ctrl-C typed on the
// terminal the program runs in, or a signal on the other desktops.
enum class Interruption { kWindowClosed, kCtrlCOnTerminal, kSigtermOnScriptedDesktop, kSigintHeadless };

// The name becomes the end of the test's name, so it must be unique and hold only letters, digits
// and underscores, as GoogleTest demands.
struct InterruptionCase {
  const char* name;
  Interruption how;
};

// The percentage the terminal showed last; -1 before any.
int LastShownPercent(const std::string& shown) {
  // The output holds everything shown so far, old percentages included, so the search runs from
  // the end.
  const size_t at = shown.rfind(text::kDownloadingBefore);
  if (at == std::string::npos) return -1;
  int percent = 0;
  // Reads digits until something else comes: "37" gives 3, then 3 * 10 + 7 = 37. Output cut off in
  // the middle of a number reads as a smaller one, 2 for 25, so a caller waiting for a minimum may
  // wait for more output but is not satisfied too early.
  for (size_t i = at + text::kDownloadingBefore.size(); i < shown.size() && shown[i] >= '0' && shown[i] <= '9'; ++i) {
    percent = percent * 10 + (shown[i] - '0');
  }
  return percent;
}

class DownloadResume : public DownloadControl, public ::testing::WithParamInterface<InterruptionCase> {};

// The ways of ending the first run differ only in the branches; the checks of the resume data and
// of the second run are shared, and rest on the upload count of the one seeder.
TEST_P(DownloadResume, InterruptedMidDownloadContinuesOnTheNextRun) {
  SwarmSetup setup;
  setup.installer.size = 4 * 1024 * 1024;
  setup.seeders = 1;
  // 4 MiB at 256 KiB/s take about sixteen seconds, so a run interrupted at a quarter still has
  // some twelve seconds of download ahead of it.
  setup.seederUploadLimit = 256 * 1024;
  // Only the seeder serves, so its upload counts every byte the program got.
  setup.webSeedUrlPath = "/moved/VI2011_X64.EXE";
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  const Interruption how = GetParam().how;
  if (how == Interruption::kWindowClosed || how == Interruption::kSigtermOnScriptedDesktop) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_TRUE(Await(PercentAtLeast(25), 90s, "a quarter of the download"));
    if (how == Interruption::kWindowClosed) {
      ASSERT_TRUE(m_desktop->CloseWindow());
    } else {
      m_inst.Signal(SIGTERM);
    }
    ASSERT_TRUE(Await(TrayMessage("delete"), 10s, "the icon's removal"));
    ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 90s));
  } else if (how == Interruption::kSigintHeadless) {
    // Nobody watches: the seeder's count tells how far the download got.
    m_inst = m_sandbox.Start("WIN32_LAYER_DESKTOP=headless");
    // The total comes from the metainfo, so the threshold follows the installer's size: about 1
    // MiB of the 4 MiB here.
    const int64_t quarter = m_swarm->Metainfo()->total_size() / 4;
    ASSERT_TRUE(swarm::WaitUntil([&] { return m_swarm->SeedersUploaded() >= quarter; }, std::chrono::seconds(90)));
    m_inst.Signal(SIGINT);
    ASSERT_NO_FATAL_FAILURE(ExpectExit(0, 90s));
  } else {
    // This branch takes every value not tested for above, so a new Interruption needs a branch of
    // its own. The process belongs to the local terminal and not to m_inst, which is why its exit
    // is awaited here without ExpectExit.
    TerminalInst terminal(m_sandbox.Executable(), m_sandbox.Environment("WIN32_LAYER_DESKTOP=terminal", {}));
    ASSERT_TRUE(terminal.ReadUntil([](const std::string& shown) { return LastShownPercent(shown) >= 25; }, 90s))
        << terminal.Output();
    terminal.TypeCtrlC();
    const std::optional<int> status = terminal.WaitForExit(90s);
    ASSERT_TRUE(status) << "Ctrl-C did not end the run";
    EXPECT_EQ(*status, 0);
  }

  const std::filesystem::path resumeFile = m_sandbox.TempFolder() / (std::string(kTorrentName) + ".tmp");
  ASSERT_TRUE(std::filesystem::exists(resumeFile)) << "no resume data";
  const std::vector<char> bytes = swarm::ReadFile(resumeFile);
  lt::error_code error;
  const lt::add_torrent_params resume = lt::read_resume_data(bytes, error);
  ASSERT_FALSE(error) << error.message();
  const auto metainfo = m_swarm->Metainfo();
  EXPECT_EQ(resume.info_hashes, metainfo->info_hashes());
  // Both bounds matter: with no piece there is nothing to continue from, and with all of them the
  // run was not interrupted halfway, so the second run would prove nothing.
  const int have = resume.have_pieces.count();
  EXPECT_GT(have, 0);
  EXPECT_LT(have, metainfo->num_pieces());
  // An upper bound, since the torrent's last piece may be shorter than piece_length.
  const int64_t haveBytes = static_cast<int64_t>(have) * metainfo->piece_length();
  // The swarm outlives both runs and its count keeps adding up, so the first run's share is noted
  // before the next launch and subtracted afterwards.
  const int64_t firstRun = m_swarm->SeedersUploaded();

  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(AwaitDownloaded(120s));
  const int64_t secondRun = m_swarm->SeedersUploaded() - firstRun;
  const int64_t whole = metainfo->total_size();
  RecordProperty("first_run_bytes", std::to_string(firstRun));
  RecordProperty("second_run_bytes", std::to_string(secondRun));
  RecordProperty("resumed_pieces", std::to_string(have) + "/" + std::to_string(metainfo->num_pieces()));
  // With 1 MiB of 4 MiB kept, the second run must stay below 3.5 MiB: starting over would take the
  // full 4, continuing about 3. Counting only half of what was kept leaves room for data that is
  // sent twice.
  EXPECT_LT(secondRun, whole - haveBytes / 2) << "the second run fetched what it had";
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
}

INSTANTIATE_TEST_SUITE_P(Interrupted, DownloadResume,
                         ::testing::Values(InterruptionCase{"WindowClosed", Interruption::kWindowClosed},
                                           InterruptionCase{"CtrlCOnTerminal", Interruption::kCtrlCOnTerminal},
                                           InterruptionCase{"SigtermOnScriptedDesktop",
                                                            Interruption::kSigtermOnScriptedDesktop},
                                           InterruptionCase{"SigintHeadless", Interruption::kSigintHeadless}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace e2e
