// A helper program started by the fixture and ended by its pid.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/types.h>
#include <vector>

namespace swarm {

class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts argv[0] with its output appended to logFile.
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  // SIGTERM, then SIGKILL when it has not ended within the grace time.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // Waits for its end; returns the exit status, or -1 when it is still running.
  int Wait(std::chrono::milliseconds timeout);
  bool Running() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

// Runs a program to its end within the timeout (ended by pid otherwise) and
// returns its exit status; throws when it cannot start.
int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& logFile,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Polls the condition every 50 ms until it holds or the timeout passes.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// True when a TCP connection to address:port is accepted.
bool CanConnect(const std::string& address, int port);
// A TCP port on the address that nothing listens on right now.
int FreePort(const std::string& address);

}  // namespace swarm
