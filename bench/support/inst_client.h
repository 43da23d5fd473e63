// One real inst of a crowd, in its own sandbox, on a host of its own, on a
// scripted desktop played by a thread of the benchmark as its user: it waits
// for the download, answers the install question Yes, lets the stand-in
// installer run and leaves the program seeding.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "desktop/desktop_client.h"
#include "inst_process.h"
#include "inst_sandbox.h"
#include "support/bridge_network.h"
#include "support/machine_load.h"

namespace bench {

struct InstOutcome {
  // From the start to the first progress in the tooltip: the signed .torrent
  // fetched and checked, the download admitted.
  std::optional<double> progressSeconds;
  std::optional<double> downloadSeconds;  // from the start to the completion balloon
  // The failure state whose tooltip ended the wait for the download (8, 9
  // or 10; 0: none), and when it came, from the start.
  int failedState = 0;
  std::optional<double> failedSeconds;
  int64_t wireBytesAtCompletion = 0;      // what the bridge had sent the host by then
  // What the program had spent by then: its peak resident memory and its
  // processor time, from its start.
  std::optional<ProcessUsage> usageAtCompletion;
  bool seeding = false;                   // installed, and in the seeding state
  std::string failure;                    // what went wrong, if anything
};

class InstClient {
 public:
  // Makes the host (at `address`, with a line of `rates`) and the sandbox;
  // the program starts with Start().
  InstClient(Bridge& bridge, const std::string& address, const LinkRates& rates, const std::filesystem::path& program,
             const std::string& payloadSha256);
  ~InstClient();
  InstClient(const InstClient&) = delete;
  InstClient& operator=(const InstClient&) = delete;

  // Starts the program now and plays the user on a thread of its own until
  // seeding or a failure. Call from the thread that outlives the program (it
  // dies with the thread that forked it).
  void Start(std::chrono::seconds downloadTimeout);
  bool Driven() const { return m_driven; }
  // Waits for the driving thread; the outcome is then final.
  const InstOutcome& Finish();
  // Ends the program (its process group) by its id.
  void Kill() { m_inst.Kill(); }
  // Sends the program SIGTERM, which closes its window as the shell would,
  // and waits up to `timeout` for its exit: the time from the signal to the
  // exit, or nothing when it is still running.
  std::optional<double> Terminate(std::chrono::milliseconds timeout);
  const std::string& Address() const { return m_host.Address(); }
  const Host& NetworkHost() const { return m_host; }

 private:
  void Play(std::chrono::seconds downloadTimeout);

  Host m_host;
  e2e::InstSandbox m_sandbox;
  desktop_test::ScriptedDesktop m_desktop;
  std::string m_payloadSha256;
  std::chrono::steady_clock::time_point m_started;
  e2e::InstProcess m_inst;
  InstOutcome m_outcome;
  std::atomic<bool> m_driven{false};
  std::thread m_thread;
};

}  // namespace bench
