// scripts/publish under `bash -x`, in a process group of its own, so that a
// test can stop it where its trace shows a chosen command starting: a kill at
// a known step, whatever the machine's speed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace publish_test {

class TracedPublish {
 public:
  // Standard output goes to log; the trace is read through a pipe.
  TracedPublish(const std::vector<std::string>& arguments, const std::filesystem::path& log);
  ~TracedPublish();
  TracedPublish(const TracedPublish&) = delete;
  TracedPublish& operator=(const TracedPublish&) = delete;

  // Reads the trace until a traced command starts with `command` (as in
  // "mktorrent" or "cp -al") and returns its line; nothing when the script
  // ends or time runs out first.
  std::optional<std::string> WaitForCommand(const std::string& command, std::chrono::milliseconds timeout);
  // The signal to the script and everything it started, or to the script alone.
  void SignalGroup(int signal) const;
  void SignalScript(int signal) const;
  // Its exit status, or -1 when it has not ended within the timeout.
  int Wait(std::chrono::milliseconds timeout);
  // The trace and the script's own messages read so far.
  const std::string& Trace() const { return m_trace; }

 private:
  pid_t m_pid = -1;
  int m_trace_fd = -1;
  std::string m_trace;
  size_t m_scanned = 0;  // the trace before this is searched
};

}  // namespace publish_test
