// The real inst on a pseudo-terminal, as a person runs it: the layer picks its
// terminal desktop, and Ctrl-C is typed, not signalled by the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

class TerminalInst {
 public:
  TerminalInst(const std::filesystem::path& program, const std::vector<std::string>& environment);
  ~TerminalInst();
  TerminalInst(const TerminalInst&) = delete;
  TerminalInst& operator=(const TerminalInst&) = delete;

  // Reads the terminal until what it showed so far satisfies done.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  // Types Ctrl-C: the terminal interrupts its foreground process group.
  void TypeCtrlC() { Type("\x03"); }
  // Types keys, as a person answering a question.
  void Type(const std::string& keys);
  // Keeps reading the terminal (so the program never blocks writing) until it ends.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  const std::string& Output() const { return m_output; }

 private:
  void ReadFor(std::chrono::milliseconds time);

  pid_t m_pid = -1;
  int m_master = -1;
  std::string m_output;
  std::optional<int> m_status;
};

}  // namespace e2e
