/*
 * Measures how the program's start copes with a server that answers 503 for the .torrent: busy for
 * a while, closed while it waits, and busy for good. The three runs share one signed swarm and one
 * scripted server, whose request log gives the counts and times of the answers. Begin() times
 * curl, makes the first two runs and leaves the third going; Finish() waits for that one and
 * collects it, so it comes after Begin(). ReportBusyStart then holds the figures to their goals.
 * An interruption skips the runs not yet begun, and the report returns false for them.
 */
#include "busy_start.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/start_retry.h"
#include "installer_script.h"
#include "server_line.h"
#include "support/crowd_addresses.h"
#include "support/interruption.h"
#include "swarm/child_process.h"
#include "swarm/minisign_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the start is turned away in the first run.
constexpr auto kBusyFor = 20s;
// The close comes once the server has turned the start away this often.
constexpr int kBusyAnswersBeforeClose = 2;
// The goal judges the close, the wait only bounds it: an end after 4 s is printed with its time
// and misses the goal, and past 10 s there is no time at all.
constexpr double kCloseGoalSeconds = 1.0;
constexpr auto kCloseWait = 10s;
// What the runs may take: the start's whole budget, and the download after it.
constexpr auto kBudget = std::chrono::milliseconds(kStartBudgetMs);
// The start gives up when its next attempt would begin past the budget: it
// has spent all of it but the longest back-off (the server says no Retry-After).
constexpr auto kBudgetSpent = kBudget - std::chrono::milliseconds(kStartBackoff.capMs);
constexpr auto kTimeout = std::chrono::duration_cast<std::chrono::seconds>(kBudget) + 300s;
// Each run's host: 198.18.1.11 and on, apart from the engine's client (.1).
constexpr int kCurlClient = 10;
constexpr int kBusyClient = 11;
constexpr int kCloseClient = 12;
constexpr int kNeverClient = 13;

// The payload is an installer script of the given size, so that a run can go on from the download
// to installing and seeding, which the first run's goal asks for.
swarm::SwarmOptions VendorOptions(const BenchOptions& options, int64_t payloadSize) {
  swarm::SwarmOptions vendor;
  vendor.folder = options.folder / "busy-start";
  vendor.payloadContent = e2e::InstallerScript({false, static_cast<size_t>(payloadSize)});
  vendor.hostAddress = bench::kServerAddress;
  vendor.seederSubnet = bench::kSeederSubnet;
  vendor.trackerPort = bench::kTrackerPort;
  // The scripted server takes the build's download server; lighttpd another port.
  vendor.serveWebSeed = false;
  vendor.signingKey = swarm::LoadMinisignKey(options.keyFolder / "inst.pub", options.keyFolder / "inst.key");
  return vendor;
}

// Status 0 stands for any status, which counts attempts rather than one kind of answer.
int Answers(const std::vector<swarm::ScriptedHttpServer::Request>& requests, int status) {
  return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                        [&](const auto& request) { return status == 0 || request.status == status; }));
}

// Until the driving thread is done (each of its waits is bounded) or an interruption.
void AwaitDriven(const bench::InstClient& client) {
  while (!client.Driven() && bench::Pause(200ms)) {
  }
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// A run's end as it happens, as RunEngine prints the engine's.
void PrintRunEnd(const char* run, const bench::InstOutcome& outcome) {
  // A run can download and still fail later, so both are printed then; without a download there is
  // only the failure to tell.
  if (outcome.downloadSeconds) {
    std::printf("  %s: downloaded at %.2f s%s%s\n", run, *outcome.downloadSeconds, outcome.failure.empty() ? "" : ", ",
                outcome.failure.c_str());
  } else {
    std::printf("  %s: %s\n", run, outcome.failure.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

BusyStart::BusyStart(const BenchOptions& options, bench::Bridge& bridge, int64_t payloadSize)
    : m_options(options),
      m_bridge(bridge),
      m_vendor(VendorOptions(options, payloadSize)),
      m_server(bench::kServerAddress, bench::kDownloadServerPort) {
  const swarm::SwarmOptions& vendor = m_vendor.Options();
  // All three paths serve normally until Begin() makes the .torrent or its signature busy. The
  // payload's path stays served throughout, as curl and the download both need it.
  m_server.Serve(vendor.torrentUrlPath, m_vendor.TorrentFile());
  m_server.Serve(vendor.torrentUrlPath + ".minisig", m_vendor.SignatureFile());
  m_server.Serve(vendor.webSeedUrlPath, m_vendor.PayloadFile());
}

// Only a run that Begin() started and Finish() did not collect is left to end here.
BusyStart::~BusyStart() {
  if (m_never) m_never->Kill();
}

std::unique_ptr<bench::InstClient> BusyStart::NewClient(int index) const {
  return std::make_unique<bench::InstClient>(m_bridge, bench::ClientAddress(index), bench::LinkRates{},
                                             m_options.instProgram, m_vendor.PayloadSha256());
}

// The server's log spans all the runs, so `since` cuts off the earlier ones: without it the close
// run would count the first run's 503s as its own.
int BusyStart::TorrentAnswers(Clock::time_point since, int status) const {
  std::vector<swarm::ScriptedHttpServer::Request> requests = m_server.Requests(m_vendor.Options().torrentUrlPath);
  std::erase_if(requests, [&](const auto& request) { return request.at < since; });
  return Answers(requests, status);
}

void BusyStart::Begin() {
  const ServerLine line(m_bridge);
  {
    // The block ends curl's host before the first program starts. Curl goes first, as the
    // reference that the first run's download time is divided by.
    const bench::Host curlHost(m_bridge, bench::ClientAddress(kCurlClient));
    m_figures.curl = RunCurl(curlHost, m_server.BaseUrl() + m_vendor.Options().webSeedUrlPath, m_vendor.PayloadSha256(),
                             m_vendor.Options().folder, kTimeout);
  }
  if (!bench::Interrupted()) RunBusyForAWhile();
  // From now on the start is turned away for good.
  m_server.Answer(m_vendor.Options().torrentUrlPath, 503, std::nullopt);
  if (!bench::Interrupted()) RunClose();
  if (bench::Interrupted()) return;
  m_never = NewClient(kNeverClient);
  // Taken before the start, so that no request of this run can be earlier and be filtered out as
  // another run's.
  m_neverLaunched = Clock::now();
  m_never->Start(kTimeout);
}

void BusyStart::RunBusyForAWhile() {
  const std::unique_ptr<bench::InstClient> client = NewClient(kBusyClient);
  const std::string& torrent = m_vendor.Options().torrentUrlPath;
  const std::string signature = torrent + ".minisig";
  // From just before the program starts.
  m_server.Answer(torrent, 503, std::nullopt, kBusyFor);
  // The signature gets its own busy time, begun together with the .torrent's; with no Retry-After
  // in either, the program's own back-off sets the pace.
  m_server.Answer(signature, 503, std::nullopt, kBusyFor);
  const Clock::time_point launched = Clock::now();
  client->Start(kTimeout);
  AwaitDriven(*client);
  client->Kill();
  m_figures.busy = client->Finish();
  PrintRunEnd("busy-start-20s", *m_figures.busy);
  m_figures.torrentBusyAnswers = TorrentAnswers(launched, 503);
  // Needs no start time: nothing has asked for the signature before this run, since curl fetched
  // only the payload.
  m_figures.signatureBusyAnswers = Answers(m_server.Requests(signature), 503);
  // The first 200 in the log marks the end of the turning away. If there is none, the figure stays
  // unset and the report says the .torrent was never served.
  for (const auto& request : m_server.Requests(torrent)) {
    if (request.status != 200) continue;
    m_figures.firstServedSeconds = std::chrono::duration<double>(request.at - launched).count();
    break;
  }
}

// Relies on Begin() having made the .torrent busy for good; a start that got through would have
// nothing to wait for.
void BusyStart::RunClose() {
  const std::unique_ptr<bench::InstClient> client = NewClient(kCloseClient);
  const Clock::time_point launched = Clock::now();
  client->Start(kTimeout);
  // The start waits for its next attempt, or makes one (unless it gave up).
  swarm::WaitUntil(
      [&] {
        // A second 503 shows that the start came back after the first. The other conditions end
        // the wait early when that can no longer happen, and the count below then tells that the
        // case was not made.
        return TorrentAnswers(launched, 503) >= kBusyAnswersBeforeClose || client->Driven() || bench::Interrupted();
      },
      60s);
  // Counted before the signal, so that an attempt made during the close is not taken for one that
  // came before it.
  m_figures.closeBusyAnswers = TorrentAnswers(launched, 503);
  m_figures.closeSeconds = client->Terminate(kCloseWait);
  client->Kill();
  // A start that had given up showed state 9 before the close.
  m_figures.closedWhileWaiting =
      m_figures.closeBusyAnswers >= kBusyAnswersBeforeClose && client->Finish().failedState == 0;
  // Says that the run was made, not that the program ended; closeSeconds tells that.
  m_figures.closed = true;
  std::printf("  busy-start-close: %s\n", m_figures.closeSeconds ? "ended" : "did not end");
  std::fflush(stdout);
}

// Does nothing when an interruption kept Begin() from starting the last run. The reset below makes
// a second call harmless and leaves the destructor nothing to kill.
void BusyStart::Finish() {
  if (!m_never) return;
  AwaitDriven(*m_never);
  m_never->Kill();
  m_figures.never = m_never->Finish();
  PrintRunEnd("busy-start-never-answered", *m_figures.never);
  m_never.reset();
  m_figures.neverAttempts = TorrentAnswers(m_neverLaunched, 0);
  std::vector<swarm::ScriptedHttpServer::Request> requests = m_server.Requests(m_vendor.Options().torrentUrlPath);
  const auto first = std::find_if(requests.begin(), requests.end(),
                                  [&](const auto& request) { return request.at >= m_neverLaunched; });
  // Without a first request or a time of failure, givenUpSeconds stays unset and the goal counts
  // as missed. Otherwise, a failure at 101.5 s with the first request 1.5 s after the launch gives
  // 100 s.
  if (first == requests.end() || !m_figures.never->failedSeconds) return;
  // The budget counts from the first attempt, not from the process's start.
  m_figures.givenUpSeconds =
      *m_figures.never->failedSeconds - std::chrono::duration<double>(first->at - m_neverLaunched).count();
}

bool ReportBusyStart(const BusyStartFigures& f) {
  const double busy = std::chrono::duration<double>(kBusyFor).count();
  const double curl = f.curl.usage.wallSeconds;
  if (f.busy) {
    const bench::InstOutcome& run = *f.busy;
    std::printf("  .torrent and .minisig busy (503) for their first %.0f s: turned away %d and %d times; ", busy,
                f.torrentBusyAnswers, f.signatureBusyAnswers);
    if (f.firstServedSeconds) {
      std::printf("the .torrent served at %.1f s = %.0f s + %.1f s", *f.firstServedSeconds, busy,
                  *f.firstServedSeconds - busy);
    } else {
      std::printf("the .torrent never served");
    }
    if (f.firstServedSeconds && run.downloadSeconds) {
      // Counted from the served .torrent, so the busy time stays out of the ratio: served at 23 s
      // and downloaded at 43 s is 20 s, or 1.25 x a curl of 16 s.
      const double download = *run.downloadSeconds - *f.firstServedSeconds;
      std::printf(", downloaded %.1f s later = %.2f x curl's %.1f s", download, download / curl, curl);
    }
    std::printf(", %s; goal: starts and finishes: %s\n",
                run.failure.empty() ? "installed and seeding" : run.failure.c_str(),
                Verdict(run.failure.empty() && run.seeding));
  }
  if (f.closed) {
    std::printf("  a close (SIGTERM) while the start waits (turned away %d times): ", f.closeBusyAnswers);
    if (f.closeSeconds) {
      std::printf("the program ended %.2f s later = %.2f x the goal", *f.closeSeconds,
                  *f.closeSeconds / kCloseGoalSeconds);
    } else {
      std::printf("the program still ran %lld s later", static_cast<long long>(kCloseWait.count()));
    }
    // A quick end proves nothing about the wait if the start had already given up, so the verdict
    // is then a miss whatever the time.
    if (!f.closedWhileWaiting) std::printf(", but the start no longer waited: the case was not made");
    std::printf("; goal <= %.0f s: %s\n", kCloseGoalSeconds,
                Verdict(f.closedWhileWaiting && f.closeSeconds && *f.closeSeconds <= kCloseGoalSeconds));
  }
  const double budget = std::chrono::duration<double>(kBudget).count();
  const double spent = std::chrono::duration<double>(kBudgetSpent).count();
  if (f.never) {
    std::printf("  the .torrent busy for good: ");
    if (f.givenUpSeconds) {
      std::printf("state 9 %.1f s after the first of %d attempts = %.2f x the start's budget", *f.givenUpSeconds,
                  f.neverAttempts, *f.givenUpSeconds / budget);
    } else {
      std::printf("%s after %d attempts", f.never->failure.c_str(), f.neverAttempts);
    }
    // Both ends matter: below `spent` the start gave up with budget left for another attempt,
    // above `budget` it overran. With a budget of 100 s and a longest back-off of 10 s, 90 to 100
    // s would pass.
    const bool met =
        f.never->failedState == 9 && f.givenUpSeconds && *f.givenUpSeconds >= spent && *f.givenUpSeconds <= budget;
    std::printf("; goal state 9 once the budget is spent, %.0f to %.0f s: %s\n", spent, budget, Verdict(met));
  }
  // Tells whether curl succeeded and all three runs were made, not whether the goals were met: a
  // missed goal is printed and still returns true.
  return f.curl.ok && f.busy && f.closed && f.never;
}
