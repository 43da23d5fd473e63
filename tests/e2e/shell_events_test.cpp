// What the shell tells the program: the end of the Windows session (the
// autostart entry) and a re-created taskbar (the icon comes back).
#include <algorithm>
#include <fstream>
#include <sstream>

#include "inst_run_test.h"
#include "tray_texts.h"

namespace e2e {
namespace {

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t EntryCount(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class ShellEvents : public InstRunTest {
 protected:
  // Sends TaskbarCreated and returns the tray record that re-adds the icon,
  // with the record it must repeat.
  std::optional<std::pair<Event, Event>> RecreateTaskbar() {
    if (!m_desktop->TaskbarCreated()) return std::nullopt;
    const std::optional<Event> added = Await(TrayMessage("add"), 10s, "the icon's re-add");
    if (!added) return std::nullopt;
    const std::vector<Event>& history = m_desktop->History();
    std::optional<Event> before;
    bool seenAdd = false;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      if (it->kind != "tray") continue;
      if (!seenAdd) {
        seenAdd = it->Get("message") == "add";
        continue;
      }
      before = *it;
      break;
    }
    if (!before) return std::nullopt;
    return std::make_pair(*added, *before);
  }
};

void ExpectSameRecord(const Event& added, const Event& before) {
  EXPECT_EQ(added.Get("accepted"), "1");
  for (const char* field : {"hwnd", "id", "flags", "callback", "icon", "tip", "title", "info"}) {
    EXPECT_EQ(added.Get(field, "(none)"), before.Get(field, "(none)")) << field;
  }
}

TEST_F(ShellEvents, SessionEndAndTaskbarRestartFollowTheRun) {
  SwarmSetup setup;
  setup.installer.size = 1024 * 1024;
  setup.httpKiBPerSecond = 128;
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch(0));
  ASSERT_TRUE(Await(desktop_test::TrayTipStartingWith(std::string(text::kDownloadingBefore)), 60s, "the download"));

  // Before the installation: the entry that starts the program again.
  const std::string expected = "Exec=\"" + m_sandbox.Executable().string() + "\" -manual\n";
  ASSERT_TRUE(m_desktop->EndSession());
  ASSERT_TRUE(std::filesystem::exists(m_sandbox.AutostartEntry()));
  const std::string entry = ReadText(m_sandbox.AutostartEntry());
  EXPECT_NE(entry.find(expected), std::string::npos) << entry;
  ASSERT_TRUE(m_desktop->EndSession());
  EXPECT_EQ(EntryCount(m_sandbox.AutostartFolder()), 1u);
  EXPECT_EQ(ReadText(m_sandbox.AutostartEntry()), entry);

  // A new taskbar gets the tooltip record back, and later records reach it.
  std::optional<std::pair<Event, Event>> readded = RecreateTaskbar();
  ASSERT_TRUE(readded);
  ExpectSameRecord(readded->first, readded->second);
  EXPECT_TRUE(readded->first.Has("tip"));
  const std::optional<Event> balloon = AwaitDownloaded();
  ASSERT_TRUE(balloon);
  EXPECT_EQ(balloon->Get("accepted"), "1") << "the re-added icon is not the one the program updates";
  EXPECT_TRUE(m_inst.Running()) << "the session end ended the run";

  // The balloon comes back with the icon.
  readded = RecreateTaskbar();
  ASSERT_TRUE(readded);
  ExpectSameRecord(readded->first, readded->second);
  EXPECT_EQ(readded->first.Get("info"), text::kDownloaded);

  // Still before the installation while the completion balloon is up.
  std::filesystem::remove(m_sandbox.AutostartEntry());
  ASSERT_TRUE(m_desktop->EndSession());
  EXPECT_TRUE(std::filesystem::exists(m_sandbox.AutostartEntry()));

  // Once the installation has begun, the entry goes.
  ASSERT_TRUE(m_desktop->EndBalloon("hide"));
  const std::optional<Event> question = AwaitQuestion();
  ASSERT_TRUE(question);
  ASSERT_TRUE(m_desktop->EndSession());
  EXPECT_FALSE(std::filesystem::exists(m_sandbox.AutostartEntry()));
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));
  ASSERT_TRUE(Await(Tip(text::kSeeding), 30s, "the seeding tooltip"));
  ASSERT_TRUE(m_desktop->EndSession());
  EXPECT_EQ(EntryCount(m_sandbox.AutostartFolder()), 0u);
  EXPECT_TRUE(m_inst.Running());
}

}  // namespace
}  // namespace e2e
