/*
 * Runs a program on a pseudo-terminal of its own, so that a test can type to it and read what it
 * prints. Output is read only while ReadUntil or WaitForExit waits, and gathers in m_output.
 * WaitForExit keeps the status once it has reaped the child, and the destructor kills only a child
 * not yet reaped.
 */
#include "terminal_inst.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace e2e {

TerminalInst::TerminalInst(const std::filesystem::path& program, const std::vector<std::string>& environment) {
  std::string programText = program.string();
  std::vector<std::string> envStrings = environment;
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {programText.data(), nullptr};
  const pid_t parent = ::getpid();
  // A session of its own: the terminal's foreground group is the program's.
  const pid_t pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent
    // pid shows that.
    if (::getppid() != parent) ::_exit(127);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  m_pid = pid;
}

TerminalInst::~TerminalInst() {
  if (m_pid > 0 && !m_status) {
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  if (m_master >= 0) ::close(m_master);
}

void TerminalInst::ReadFor(std::chrono::milliseconds time) {
  pollfd entry = {m_master, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(time.count())) <= 0) return;
  char chunk[4096];
  const ssize_t count = ::read(m_master, chunk, sizeof chunk);
  // After a hangup poll returns at once and read gives no data, hence the pause below.
  if (count > 0) {
    m_output.append(chunk, static_cast<size_t>(count));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the program has gone: no busy loop
  }
}

bool TerminalInst::ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The whole output so far is searched, so text that came earlier matches without waiting.
  while (!done(m_output)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ReadFor(std::chrono::milliseconds(100));
  }
  return true;
}

void TerminalInst::Type(const std::string& keys) { (void)!::write(m_master, keys.data(), keys.size()); }

std::optional<int> TerminalInst::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!m_status) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // A death by signal 15 gives 143.
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Keeps draining the terminal: a child blocked on a full buffer would never exit.
    ReadFor(std::chrono::milliseconds(50));
  }
  return m_status;
}

}  // namespace e2e
