/*
 * Runs one inst program on a bridged host of its own and plays the user's part on its desktop,
 * from the download through the install question to seeding. The constructor launches the program
 * at once; Drive then runs Play on a thread, and Finish joins that thread before it hands out the
 * outcome. m_driven turns true when Play returns, whether the script succeeded or failed.
 */
#include "crowd/crowd_client.h"

#include "crowd/crowd_addresses.h"
#include "installer_script.h"
#include "swarm/metainfo_maker.h"
#include "tray_texts.h"

namespace crowd {

namespace {

using namespace std::chrono_literals;
using desktop_test::Kind;
using desktop_test::TrayBalloon;
using desktop_test::TrayTip;

// The installer's exit code that means "installed".
constexpr char kInstalledExitCode[] = "10080";
constexpr char kDownloadName[] = "VI2011_x64.exe";

}  // namespace

CrowdClient::CrowdClient(int index, const std::filesystem::path& program, const std::string& payloadSha256,
                         bench::Bridge& bridge)
    : m_host(bridge, ClientAddress(index)), m_sandbox(program), m_payloadSha256(payloadSha256) {
  // Run yields a command line, not a process: its first word becomes the program and the rest its
  // arguments.
  const std::vector<std::string> launch = m_host.Run({m_sandbox.Executable().string()});
  // Taken before the launch, so the program's own start-up counts towards downloadSeconds.
  m_started = std::chrono::steady_clock::now();
  m_inst = e2e::InstProcess(launch.front(), std::vector<std::string>(launch.begin() + 1, launch.end()),
                            m_sandbox.Environment(m_desktop.EnvironmentEntry(),
                                                  {{e2e::kExitCodeVariable, kInstalledExitCode}}),
                            m_sandbox.Log());
}

CrowdClient::~CrowdClient() {
  m_inst.Kill();
  // The thread uses this object's members, and destroying a std::thread that is still joinable
  // would end the whole benchmark.
  if (m_thread.joinable()) m_thread.join();
}

void CrowdClient::Drive(std::chrono::seconds downloadTimeout) {
  m_thread = std::thread([this, downloadTimeout] {
    Play(downloadTimeout);
    m_driven = true;
  });
}

const ClientOutcome& CrowdClient::Finish() {
  if (m_thread.joinable()) m_thread.join();
  return m_outcome;
}

// The first step that fails names the failure and returns, so seeding is set only after all of
// them. A time already measured stays in the outcome when a later step fails.
void CrowdClient::Play(std::chrono::seconds downloadTimeout) {
  if (!m_desktop.WaitForConnection(60s)) {
    m_outcome.failure = "never reached the desktop";
    return;
  }
  if (!m_desktop.WaitFor(TrayBalloon(std::string(e2e::text::kDownloaded)), downloadTimeout)) {
    m_outcome.failure = "no completion balloon";
    return;
  }
  m_outcome.downloadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
  // Read before the hashing below, so that bytes arriving during the check are not counted.
  m_outcome.wireBytesAtCompletion = m_host.BytesReceived();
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
  m_outcome.seeding = true;
}

}  // namespace crowd
