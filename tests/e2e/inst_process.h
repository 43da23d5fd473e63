// The real inst executable run as a child of the test, in a process group of
// its own so that the installer it starts ends with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

class InstProcess {
 public:
  InstProcess() = default;
  // Starts program with arguments and exactly the environment given; its
  // output goes to logFile.
  InstProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, const std::filesystem::path& logFile);
  ~InstProcess();
  InstProcess(InstProcess&& other) noexcept;
  InstProcess& operator=(InstProcess&& other) noexcept;

  pid_t Pid() const { return m_pid; }
  bool Running();
  // The exit status (128 + signal when a signal ended it), or none when it is
  // still running after the timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // Sends a signal to the program alone (not its group).
  void Signal(int signal);
  // Ends the whole process group by its id and reaps the process.
  void Kill();

 private:
  bool Reap(bool block);

  pid_t m_pid = -1;
  std::optional<int> m_status;
};

}  // namespace e2e
