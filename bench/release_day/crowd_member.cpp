/*
 * Runs a crowd's clients behind one interface and turns what each leaves behind into a
 * MemberOutcome. MakeMember picks the class; the caller then calls Start, polls Done and calls
 * Finish, which ends the program before it reads a result. The inst member hands this to
 * bench::InstClient, while the aria2c and curl members share ProgramMember, which launches a
 * command on the member's host and keeps its exit status. Their downloads are hashed against the
 * payload, and a mismatch is reported as text beside the measured time.
 */
#include "release_day/crowd_member.h"

#include <fstream>
#include <sstream>

#include "support/aria2_client.h"
#include "support/inst_client.h"
#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"

namespace release_day {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// aria2c says goodbye to the tracker on SIGTERM; a crowd of them must not take minutes.
constexpr auto kStopGrace = 1s;

// An empty string means the download matches. With the error_code overload a path that cannot be
// queried counts as "no download" instead of throwing.
std::string CheckedDownload(const fs::path& file, const std::string& sha256) {
  std::error_code error;
  if (!fs::exists(file, error)) return "no download";
  return swarm::Sha256OfFile(file) == sha256 ? "" : "the download differs from the payload";
}

class InstMember final : public CrowdMember {
 public:
  InstMember(bench::Bridge& bridge, const std::string& address, const bench::LinkRates& rates, const MemberSetup& setup)
      : m_client(bridge, address, rates, setup.instProgram, setup.payloadSha256), m_timeout(setup.timeout) {}

  void Start() override { m_client.Start(m_timeout); }
  bool Done() override { return m_client.Driven(); }
  MemberOutcome Finish() override {
    // Ending the program first ends whatever the driver still waits for.
    m_client.Kill();
    const bench::InstOutcome& outcome = m_client.Finish();
    // Fills all four fields; the other kinds of member leave usage and progress at nullopt.
    return {outcome.downloadSeconds, outcome.failure, outcome.usageAtCompletion, outcome.progressSeconds};
  }
  const bench::Host& NetworkHost() const override { return m_client.NetworkHost(); }

 private:
  bench::InstClient m_client;
  std::chrono::seconds m_timeout;
};

// A program whose download ends its part: started on its host, watched by its
// exit or by a file it writes, ended by its pid.
class ProgramMember : public CrowdMember {
 public:
  ProgramMember(bench::Bridge& bridge, const std::string& address, const bench::LinkRates& rates,
                const MemberSetup& setup, const fs::path& folder)
      : m_host(bridge, address, rates), m_setup(setup), m_folder(folder) {
    // output.log and curl's download are written straight into this folder, so it must exist
    // before Start.
    fs::create_directories(m_folder);
  }

  void Start() override {
    // Taken before the launch and from the wall clock, because aria2c's completion is stamped in
    // Unix time by another process.
    m_started = std::chrono::system_clock::now();
    m_process = swarm::ChildProcess(m_host.Run(Command()), m_folder / "output.log");
  }

  // Polls without blocking: a negative status leaves m_exitStatus empty, so the next call asks
  // again; a stored one is final.
  bool Done() override {
    if (!m_exitStatus && m_process.Running()) {
      const int status = m_process.Wait(0ms);
      if (status >= 0) m_exitStatus = status;
    }
    return m_exitStatus.has_value();
  }
  const bench::Host& NetworkHost() const override { return m_host; }

 protected:
  // Called from Start and not from the constructor, where the derived class's override could not
  // be reached yet.
  virtual std::vector<std::string> Command() const = 0;

  bench::Host m_host;
  MemberSetup m_setup;
  fs::path m_folder;
  std::chrono::system_clock::time_point m_started;
  swarm::ChildProcess m_process;
  // Set by Done alone, so Finish reports what the last poll saw.
  std::optional<int> m_exitStatus;
};

class Aria2Member final : public ProgramMember {
 public:
  using ProgramMember::ProgramMember;

  // Complete once its hook has written the moment; it seeds on until Finish.
  bool Done() override { return fs::exists(Stamp()) || ProgramMember::Done(); }

  // The stamp holds the Unix time of completion and the status of the RPC that caps seeding.
  // Started at 1000.0, a stamp of "1042.5 0" gives 42.5 s.
  MemberOutcome Finish() override {
    m_process.Stop(kStopGrace);
    std::ifstream stamp(Stamp());
    double at = 0;
    int rpcStatus = -1;
    // A missing, empty or half-filled stamp all end here; the exit status tells a program that
    // quit from one still downloading.
    if (!(stamp >> at >> rpcStatus)) {
      return {std::nullopt, m_exitStatus ? "aria2c ended with " + std::to_string(*m_exitStatus) : "not complete"};
    }
    const double since = std::chrono::duration<double>(m_started.time_since_epoch()).count();
    MemberOutcome outcome{at - since, CheckedDownload(Download() / m_setup.payloadName, m_setup.payloadSha256)};
    // A bad download takes precedence over the failed RPC; in both cases the time stays in the
    // outcome.
    if (outcome.failure.empty() && rpcStatus != 0) outcome.failure = "could not cap its seeding (RPC failed)";
    return outcome;
  }

 private:
  fs::path Download() const { return m_folder / "download"; }
  fs::path Stamp() const { return Download() / "completed"; }
  std::vector<std::string> Command() const override {
    return bench::Aria2CrowdCommand(m_setup.torrent, Download(), BENCH_ARIA2_COMPLETED);
  }
};

class CurlMember final : public ProgramMember {
 public:
  using ProgramMember::ProgramMember;

  MemberOutcome Finish() override {
    m_process.Stop(kStopGrace);
    if (!m_exitStatus) return {std::nullopt, "not complete"};
    // Checked before the log is read, since curl can print its -w time for a failed transfer too.
    if (*m_exitStatus != 0) return {std::nullopt, "curl ended with " + std::to_string(*m_exitStatus)};
    // curl's own measure of the transfer, from its start to its end (-w).
    std::ifstream log(m_folder / "output.log");
    double seconds = 0;
    if (!(log >> seconds)) return {std::nullopt, "curl gave no time"};
    return {seconds, CheckedDownload(m_folder / "download", m_setup.payloadSha256)};
  }

 private:
  std::vector<std::string> Command() const override {
    // -f turns an HTTP error into a failing exit instead of a saved error page, and -s drops the
    // progress meter, so the time is the first thing in the log.
    return {BENCH_CURL, "-s", "-S", "-f", "-o", (m_folder / "download").string(), "-w", "%{time_total}\n",
            m_setup.webSeedUrl};
  }
};

}  // namespace

const char* KindName(CrowdKind kind) {
  switch (kind) {
    case CrowdKind::kInst:
      return "inst";
    case CrowdKind::kAria2:
      return "aria2c";
    case CrowdKind::kCurl:
      return "curl";
  }
  return "?";
}

// Compares with KindName so that each name is spelt once; the match is exact, and a new kind must
// be added to this list as well.
std::optional<CrowdKind> KindNamed(const std::string& name) {
  for (CrowdKind kind : {CrowdKind::kInst, CrowdKind::kAria2, CrowdKind::kCurl}) {
    if (name == KindName(kind)) return kind;
  }
  return std::nullopt;
}

std::unique_ptr<CrowdMember> MakeMember(CrowdKind kind, bench::Bridge& bridge, const std::string& address,
                                        const bench::LinkRates& rates, const MemberSetup& setup,
                                        const fs::path& folder) {
  switch (kind) {
    case CrowdKind::kInst:
      return std::make_unique<InstMember>(bridge, address, rates, setup);
    case CrowdKind::kAria2:
      return std::make_unique<Aria2Member>(bridge, address, rates, setup, folder);
    case CrowdKind::kCurl:
      return std::make_unique<CurlMember>(bridge, address, rates, setup, folder);
  }
  // Reached only by a value outside the enumerators.
  return nullptr;
}

}  // namespace release_day
