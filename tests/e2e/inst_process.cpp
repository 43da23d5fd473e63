/*
 * Starts a program with fork and execve as the leader of a process group of its own, then follows
 * it by pid until it has been reaped. Reap alone calls waitpid and stores the decoded status in
 * m_status, which tells Running, WaitForExit and Signal that the pid is no longer theirs to use.
 * Kill resets m_pid to -1, the value of an object without a process; the destructor and move
 * assignment rely on it.
 */
#include "inst_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

namespace e2e {

namespace {

// The pointers refer to the strings' own buffers, so the vector must outlive the result and stay
// unchanged. execve needs the closing null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

InstProcess::InstProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::filesystem::path& logFile) {
  std::vector<std::string> argvStrings{program.string()};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envStrings = environment;
  // Built before the fork: allocating in the child could block on a lock that another thread held.
  std::vector<char*> argv = Pointers(argvStrings);
  std::vector<char*> envp = Pointers(envStrings);
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error("cannot open " + logFile.string());
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(log);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // Only async-signal-safe calls: the test has other threads.
    ::setpgid(0, 0);
    // A test that dies without its teardown still takes the program with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect sends no death signal; the changed parent pid
    // reveals it.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(log);
  // Also from this side, so Kill reaches the group even before the child ran.
  ::setpgid(pid, pid);
  m_pid = pid;
}

InstProcess::~InstProcess() { Kill(); }

InstProcess::InstProcess(InstProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(std::exchange(other.m_status, std::nullopt)) {}

InstProcess& InstProcess::operator=(InstProcess&& other) noexcept {
  if (this != &other) {
    // Overwriting m_pid first would lose the handle to the process held so far.
    Kill();
    m_pid = std::exchange(other.m_pid, -1);
    m_status = std::exchange(other.m_status, std::nullopt);
  }
  return *this;
}

bool InstProcess::Reap(bool block) {
  if (m_pid <= 0 || m_status) return true;
  int status = 0;
  const pid_t reaped = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
  if (reaped != m_pid) return false;
  // SIGKILL (9) gives 128 + 9 = 137; a failed execve gives 127.
  m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool InstProcess::Running() { return m_pid > 0 && !Reap(false); }

std::optional<int> InstProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reaping comes before the deadline check, so even a zero timeout collects a child that has
  // ended.
  while (!Reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return m_status;
}

void InstProcess::Signal(int signal) {
  if (m_pid > 0 && !m_status) ::kill(m_pid, signal);
}

void InstProcess::Kill() {
  if (m_pid <= 0) return;
  // The group outlives its leader when the installer is still running.
  ::kill(-m_pid, SIGKILL);
  Reap(true);
  m_pid = -1;
}

}  // namespace e2e
