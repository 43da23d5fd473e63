/*
 * Runs one program on its own host and plays its user through the scripted desktop. Start launches
 * the process and a thread that runs Play, which goes from the download through the install
 * question to seeding and returns early at the first step that fails. Play writes the outcome
 * without a lock, so it is to be read through Finish, which joins the thread first.
 */
#include "support/inst_client.h"

#include <signal.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "installer_script.h"
#include "swarm/metainfo_maker.h"
#include "tray_texts.h"

namespace bench {

namespace {

using namespace std::chrono_literals;
using desktop_test::Kind;
using desktop_test::TrayBalloon;
using desktop_test::TrayTip;

// The installer's exit code that means "installed".
constexpr char kInstalledExitCode[] = "10080";
constexpr char kDownloadName[] = "VI2011_x64.exe";

}  // namespace

InstClient::InstClient(Bridge& bridge, const std::string& address, const LinkRates& rates,
                       const std::filesystem::path& program, const std::string& payloadSha256)
    : m_host(bridge, address, rates), m_sandbox(program), m_payloadSha256(payloadSha256) {}

// The thread uses the desktop, the host and the outcome, so it must have ended before these
// members are destroyed; destroying a std::thread that is still joinable would also end the whole
// benchmark.
InstClient::~InstClient() {
  m_inst.Kill();
  if (m_thread.joinable()) m_thread.join();
}

void InstClient::Start(std::chrono::seconds downloadTimeout) {
  const std::vector<std::string> launch = m_host.Run({m_sandbox.Executable().string()});
  // Taken before the launch, so every time in the outcome includes starting the process.
  m_started = std::chrono::steady_clock::now();
  m_inst = e2e::InstProcess(launch.front(), std::vector<std::string>(launch.begin() + 1, launch.end()),
                            m_sandbox.Environment(m_desktop.EnvironmentEntry(),
                                                  {{e2e::kExitCodeVariable, kInstalledExitCode}}),
                            m_sandbox.Log());
  // Started only once m_inst is assigned, since Play reads its process id. The flag is set after
  // Play returns on any path, so it means that the user is done, not that the run succeeded.
  m_thread = std::thread([this, downloadTimeout] {
    Play(downloadTimeout);
    m_driven = true;
  });
}

std::optional<double> InstClient::Terminate(std::chrono::milliseconds timeout) {
  const auto sent = std::chrono::steady_clock::now();
  m_inst.Signal(SIGTERM);
  if (!m_inst.WaitForExit(timeout)) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
}

const InstOutcome& InstClient::Finish() {
  // The check lets Finish be called again, or without a Start, when the outcome is still the
  // default one.
  if (m_thread.joinable()) m_thread.join();
  return m_outcome;
}

void InstClient::Play(std::chrono::seconds downloadTimeout) {
  if (!m_desktop.WaitForConnection(60s)) {
    m_outcome.failure = "never reached the desktop";
    return;
  }
  // A failed start or download shows in the tooltip and waits for the user:
  // it ends the wait at once, not at the timeout.
  const desktop_test::Predicate downloaded = TrayBalloon(std::string(e2e::text::kDownloaded));
  struct Failure {
    desktop_test::Predicate tip;
    const char* why;
    int state;
  };
  const Failure failures[] = {
      {TrayTip(std::string(e2e::text::kResourceFailed)),
       "state 9, resource failure (no .torrent, or not signed by its key)", 9},
      {TrayTip(std::string(e2e::text::kDownloadFailed)), "download failed", 10},
      {TrayTip(std::string(e2e::text::kInitFailed)), "start failed", 8},
  };
  // The predicate also keeps a record on the way: the first tray event whose tooltip holds a
  // percentage sets progressSeconds, and later ones leave it alone. The wait itself ends at the
  // completion balloon, at one of the failure tooltips or at the timeout.
  const std::optional<desktop_test::Event> end = m_desktop.WaitFor(
      [&](const desktop_test::Event& event) {
        if (!m_outcome.progressSeconds && event.kind == "tray" && e2e::text::DownloadPercent(event.Get("tip"))) {
          m_outcome.progressSeconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        }
        return downloaded(event) || std::any_of(std::begin(failures), std::end(failures),
                                                [&](const Failure& failure) { return failure.tip(event); });
      },
      downloadTimeout);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
  if (!end || !downloaded(*end)) {
    m_outcome.failure = "no completion balloon";
    for (const Failure& failure : failures) {
      // After a timeout there is no event to match, so the general failure text stays, failedState
      // remains 0 and failedSeconds stays empty.
      if (!end || !failure.tip(*end)) continue;
      m_outcome.failure = failure.why;
      m_outcome.failedState = failure.state;
      m_outcome.failedSeconds = seconds;
    }
    return;
  }
  m_outcome.downloadSeconds = seconds;
  // Traffic and usage are read before the hash and the install, so that neither adds to them. The
  // process id is the program's own, because the host's launch command runs it in the same
  // process.
  m_outcome.wireBytesAtCompletion = m_host.BytesReceived();
  m_outcome.usageAtCompletion = ReadProcessUsage(m_inst.Pid());
  // A balloon alone does not prove the content. On a mismatch the download's time stays in the
  // outcome, so failure has to be looked at too.
  if (swarm::Sha256OfFile(m_sandbox.TempFolder() / kDownloadName) != m_payloadSha256) {
    m_outcome.failure = "the download differs from the payload";
    return;
  }
  m_desktop.EndBalloon("hide");
  const std::optional<desktop_test::Event> question = m_desktop.WaitFor(Kind("messagebox"), 60s);
  if (!question || !m_desktop.AnswerMessageBox(question->Get("id"), "yes")) {
    m_outcome.failure = "no install question to answer";
    return;
  }
  if (!m_desktop.WaitFor(TrayBalloon(std::string(e2e::text::kInstalled)), 120s)) {
    m_outcome.failure = "no installed balloon";
    return;
  }
  m_desktop.EndBalloon("hide");
  if (!m_desktop.WaitFor(TrayTip(std::string(e2e::text::kSeeding)), 60s)) {
    m_outcome.failure = "never seeding";
    return;
  }
  // Reached only when every step before it succeeded; failure is then still empty.
  m_outcome.seeding = true;
}

}  // namespace bench
