// The fixture of the end-to-end runs: a sandbox with the real inst, the swarm
// at the program's compiled-in loopback addresses, and the scriptable desktop
// through which the test plays the user and the shell.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/desktop_client.h"
#include "inst_process.h"
#include "inst_sandbox.h"
#include "installer_script.h"
#include "swarm/swarm.h"
#include "tray_texts.h"

namespace e2e {

using desktop_test::Event;
using desktop_test::Predicate;
using namespace std::chrono_literals;

enum class Signature { kGood, kOtherKey, kMissing, kExpired };

struct SwarmSetup {
  InstallerScriptOptions installer{false, 256 * 1024};
  int httpKiBPerSecond = 0;  // the web seed's rate cap
  int seeders = 0;
  int seederUploadLimit = 0;
  Signature signature = Signature::kGood;
  std::string trustedCommentFields;  // added to the signature's trusted comment
  // When set, the web seed's path redirects here instead of serving the payload.
  std::optional<std::string> webSeedRedirect;
  // The addresses the program asks for, unless a test moves the files away.
  std::string torrentUrlPath = "/download/torrents/VI2011_x64.exe.torrent";
  std::string webSeedUrlPath = "/VI2011/VI2011_X64.EXE";
  // When set ("x64", "x86"), the release is made by scripts/publish with the
  // build's key, as a vendor makes it, and served at the paths above.
  std::optional<std::string> publishedArch;
  bool serveWebSeed = true;  // false: no web seed at all, the program's or the .torrent's
  // Where lighttpd serves the swarm's files; 0: at the program's download
  // server, else on this port of 127.0.0.1 (a test's own server takes the program's).
  int httpPort = 0;
};

// Predicates over the desktop's events.
Predicate Tip(std::string_view text);
Predicate Balloon(std::string_view text);
Predicate TrayMessage(const std::string& message);
Predicate MenuOpened();

class InstRunTest : public ::testing::Test {
 protected:
  // The download's name, in the temporary folder and in the .torrent.
  static constexpr char kTorrentName[] = "VI2011_x64.exe";
  // The launch copy's name: the torrent's name with the program's suffix.
  static constexpr char kLaunchName[] = "VI2011_x64_abc.exe";

  void TearDown() override;

  void StartSwarm(const SwarmSetup& setup);
  // The throwaway key pair the build compiled in.
  static swarm::MinisignKey BuildKey();
  // Starts inst on a new scripted desktop, with extra environment entries;
  // the installer it starts will end with installerExitCode. Fails the test
  // when the program never connects.
  void Launch(int installerExitCode = 10080, const std::map<std::string, std::string>& extra = {});
  // Waits for the next matching event; a failure names what was awaited.
  std::optional<Event> Await(const Predicate& match, std::chrono::milliseconds timeout, const std::string& what);
  // Nothing answers the start's fetch: the layer's clock runs on past the
  // start's budget, attempt after attempt, until the run gives up in state 9.
  std::optional<Event> AwaitStartGivenUp();
  // The download from its start to the completion balloon; the tooltips' percentages meanwhile.
  std::optional<Event> AwaitDownloaded(std::chrono::milliseconds timeout = 120s);
  // The install question, checked for its text, caption and buttons.
  std::optional<Event> AwaitQuestion(std::chrono::milliseconds timeout = 30s,
                                     std::string_view question = text::kInstallNow);
  // Opens the menu with a click and returns its items.
  std::vector<std::string> MenuItems(const std::string& button);
  // Chooses or dismisses, then waits until the menu has closed: a click after
  // that reaches the window after the menu's command.
  void CloseMenu(std::optional<size_t> choice);
  // A click that must open no menu.
  void ExpectClickIgnored(const std::string& button, const std::string& where);
  // Chooses the menu's first item when that ends the program: the choice may
  // end it before the command's reply is sent, so its effect is what counts.
  void ChooseFinalMenuItem();
  // Lets the handler that sent the last record finish: it may set a timer
  // after the record, and a fast-forward before that would not count for it.
  void SettleHandler() { m_desktop->Drain(500ms); }
  // The program ends by itself with this status.
  void ExpectExit(int status, std::chrono::milliseconds timeout = 60s);

  // Percentages of every downloading tooltip so far, in order.
  std::vector<int> DownloadPercents() const;
  std::vector<Event> TrayRecords() const;
  std::vector<InstallerRun> InstallerRuns() const { return ReadInstallerRuns(m_sandbox.InstallerRecord()); }
  std::filesystem::path Download() const { return m_sandbox.TempFolder() / kTorrentName; }
  std::filesystem::path LaunchCopy() const { return m_sandbox.ProgramFolder() / kLaunchName; }

  InstSandbox m_sandbox;
  std::unique_ptr<swarm::Swarm> m_swarm;
  std::unique_ptr<desktop_test::ScriptedDesktop> m_desktop;
  InstProcess m_inst;
};

}  // namespace e2e
