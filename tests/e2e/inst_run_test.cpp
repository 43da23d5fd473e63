/*
 * Drives one run of inst and turns what the scripted desktop records into test failures.
 * StartSwarm publishes the payload; Launch creates the desktop before the program, whose
 * environment has to name it. The other helpers play the user through m_desktop and mostly wait
 * through Await, which records a failure and returns an empty optional, so callers test the result
 * before using it. TearDown kills the program, prints the evidence of a failed test and then frees
 * the desktop and the swarm.
 */
#include "inst_run_test.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "swarm/minisign_tool.h"
#include "tray_texts.h"

namespace e2e {

namespace {

constexpr int kTrackerPort = 6969;
constexpr int kDownloadServerPort = 8080;

// Reads the whole file and keeps its end; a file that cannot be opened gives an empty string.
std::string Tail(const std::filesystem::path& file, size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

}  // namespace

Predicate Tip(std::string_view text) { return desktop_test::TrayTip(std::string(text)); }

Predicate Balloon(std::string_view text) { return desktop_test::TrayBalloon(std::string(text)); }

// The message is captured by value, so the predicate may outlive the argument.
Predicate TrayMessage(const std::string& message) {
  return [message](const Event& event) { return event.kind == "tray" && event.Get("message") == message; };
}

Predicate MenuOpened() { return desktop_test::Kind("menu"); }

void InstRunTest::TearDown() {
  // The program first: it may still talk to the swarm and the desktop.
  m_inst.Kill();
  if (HasFailure()) {
    std::cerr << "--- end of inst's output:\n" << Tail(m_sandbox.Log(), 4000) << "\n";
    // Null when the test failed before Launch.
    if (m_desktop) {
      const std::vector<Event>& history = m_desktop->History();
      std::cerr << "--- the desktop's last events:\n";
      // With 100 events the loop starts at index 60, with 40 or fewer at 0. Comparing first keeps
      // the unsigned subtraction from wrapping.
      for (size_t i = history.size() > 40 ? history.size() - 40 : 0; i < history.size(); ++i) {
        std::cerr << layer::desktop_protocol::Encode(history[i]);
      }
    }
  }
  m_desktop.reset();
  m_swarm.reset();
}

void InstRunTest::StartSwarm(const SwarmSetup& setup) {
  swarm::SwarmOptions options;
  options.folder = m_sandbox.Root() / "swarm";
  options.name = kTorrentName;
  options.payloadContent = InstallerScript(setup.installer);
  options.httpKiBPerSecond = setup.httpKiBPerSecond;
  options.seeders = setup.seeders;
  options.seederUploadLimit = setup.seederUploadLimit;
  options.trackerPort = kTrackerPort;
  options.httpPort = setup.httpPort != 0 ? setup.httpPort : kDownloadServerPort;
  options.torrentUrlPath = setup.torrentUrlPath;
  options.webSeedUrlPath = setup.webSeedUrlPath;
  options.publishArch = setup.publishedArch;
  options.serveWebSeed = setup.serveWebSeed;
  // kMissing matches neither branch and leaves the signing key at its default. kExpired uses the
  // right key, so that its validity alone sets it apart from kGood.
  if (setup.signature == Signature::kGood || setup.signature == Signature::kExpired) {
    options.signingKey = BuildKey();
  } else if (setup.signature == Signature::kOtherKey) {
    options.signingKey = swarm::MakeMinisignKey(m_sandbox.Root() / "other-key", "other");
  }
  if (setup.signature == Signature::kExpired) options.signatureValidFor = -std::chrono::seconds(60);
  options.trustedCommentFields = setup.trustedCommentFields;
  options.webSeedRedirect = setup.webSeedRedirect;
  m_swarm = std::make_unique<swarm::Swarm>(std::move(options));
}

swarm::MinisignKey InstRunTest::BuildKey() {
  const std::filesystem::path keyFolder = INST_E2E_TEST_KEY_DIR;
  return swarm::LoadMinisignKey(keyFolder / "inst.pub", keyFolder / "inst.key");
}

// A failed ASSERT returns from this function but not from the test, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void InstRunTest::Launch(int installerExitCode, const std::map<std::string, std::string>& extra) {
  m_desktop = std::make_unique<desktop_test::ScriptedDesktop>();
  std::map<std::string, std::string> environment = extra;
  // Assigned after extra was copied, so installerExitCode wins over an entry of the same name.
  environment[kExitCodeVariable] = std::to_string(installerExitCode);
  m_inst = m_sandbox.Start(m_desktop->EnvironmentEntry(), environment);
  ASSERT_TRUE(m_desktop->WaitForConnection(30s)) << "inst never reached the desktop";
  EXPECT_EQ(m_desktop->Pid(), m_inst.Pid());
}

std::optional<Event> InstRunTest::Await(const Predicate& match, std::chrono::milliseconds timeout,
                                        const std::string& what) {
  std::optional<Event> event = m_desktop->WaitFor(match, timeout);
  if (!event) {
    // ADD_FAILURE also works in a function that returns a value, which the fatal ASSERT macros do
    // not allow; the caller decides whether to stop.
    ADD_FAILURE() << "never saw " << what << " within " << timeout.count() << " ms";
  }
  return event;
}

// Alternates between listening for a second and moving the clock on by 60 seconds, at most 12
// times, which is 12 minutes of the layer's time. The loop calls WaitFor, since a miss there is no
// failure yet; the closing Await reports one.
std::optional<Event> InstRunTest::AwaitStartGivenUp() {
  // Each attempt fails at once; a minute on covers any wait between two.
  for (int step = 0; step < 12; ++step) {
    if (std::optional<Event> failed = m_desktop->WaitFor(Tip(text::kResourceFailed), 1s)) return failed;
    if (!m_desktop->FastForward(60s)) break;
  }
  return Await(Tip(text::kResourceFailed), 10s, "the resource failure tooltip after the start's budget");
}

std::optional<Event> InstRunTest::AwaitDownloaded(std::chrono::milliseconds timeout) {
  std::optional<Event> balloon = Await(Balloon(text::kDownloaded), timeout, "the completion balloon");
  if (balloon) {
    EXPECT_EQ(balloon->Get("title"), text::kTitle);
  }
  return balloon;
}

std::optional<Event> InstRunTest::AwaitQuestion(std::chrono::milliseconds timeout, std::string_view question) {
  std::optional<Event> box = Await(desktop_test::Kind("messagebox"), timeout, "the install question");
  // A wrong text, caption or button set is recorded as a failure, but the box is still returned so
  // that the test can answer it.
  if (box) {
    EXPECT_EQ(box->Get("text"), question);
    EXPECT_EQ(box->Get("caption"), text::kTitle);
    EXPECT_EQ(box->Get("buttons"), "yes,no");
  }
  return box;
}

// Leaves the menu open for CloseMenu to end. An empty list means that the click failed or that no
// menu came; the second case also records a failure.
std::vector<std::string> InstRunTest::MenuItems(const std::string& button) {
  if (!m_desktop->ClickIcon(button)) return {};
  const std::optional<Event> menu = Await(MenuOpened(), 10s, "the menu");
  return menu ? menu->GetAll("item") : std::vector<std::string>{};
}

void InstRunTest::CloseMenu(std::optional<size_t> choice) {
  // The condition asks whether a choice is present, not whether it is nonzero, so index 0 picks
  // the first item.
  ASSERT_TRUE(choice ? m_desktop->ChooseMenuItem(*choice) : m_desktop->DismissMenu());
  ASSERT_TRUE(Await(desktop_test::Kind("menu_closed"), 10s, "the menu to close"));
}

void InstRunTest::ExpectClickIgnored(const std::string& button, const std::string& where) {
  // Menus opened earlier stay in the history, so the search starts at the events recorded after
  // this point.
  const size_t mark = m_desktop->History().size();
  EXPECT_TRUE(m_desktop->ClickIcon(button)) << where;
  // Absence can be judged only after a wait: a wrongly opened menu gets 1.5 seconds to show up.
  m_desktop->Drain(1500ms);
  const std::vector<Event>& history = m_desktop->History();
  for (size_t i = mark; i < history.size(); ++i) {
    if (history[i].kind == "menu") {
      ADD_FAILURE() << "a " << button << " click " << where << " opened a menu";
      m_desktop->DismissMenu();
    }
  }
}

void InstRunTest::ChooseFinalMenuItem() {
  m_desktop->ChooseMenuItem(0);
  const std::optional<Event> closed = Await(desktop_test::Kind("menu_closed"), 10s, "the menu's close");
  if (closed) {
    EXPECT_EQ(closed->Get("result"), "chosen");
  }
}

// A signal's end counts as 128 plus its number, so a crash by SIGSEGV (11) shows up as 139 and
// cannot pass for status 0.
void InstRunTest::ExpectExit(int status, std::chrono::milliseconds timeout) {
  const std::optional<int> ended = m_inst.WaitForExit(timeout);
  ASSERT_TRUE(ended) << "inst still runs after " << timeout.count() << " ms";
  EXPECT_EQ(*ended, status);
}

std::vector<int> InstRunTest::DownloadPercents() const {
  std::vector<int> percents;
  for (const Event& event : TrayRecords()) {
    // Tips without a percentage are skipped, while repeated values are kept: tooltips at 0, 40, 40
    // and 100 give four entries.
    if (const std::optional<int> percent = text::DownloadPercent(event.Get("tip"))) percents.push_back(*percent);
  }
  return percents;
}

// Returns copies, which stay valid while the desktop goes on recording.
std::vector<Event> InstRunTest::TrayRecords() const {
  std::vector<Event> records;
  for (const Event& event : m_desktop->History()) {
    if (event.kind == "tray") records.push_back(event);
  }
  return records;
}

}  // namespace e2e
