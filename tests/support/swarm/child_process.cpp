/*
 * Starts helper programs with fork and exec, waits for them and ends them by pid, and offers small
 * TCP checks for the servers among them. A positive m_pid means a child that has not been reaped
 * yet. Wait and Stop reset it to -1 after reaping, and a move hands it over, so one object at a
 * time answers for a child.
 */
#include "swarm/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace swarm {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile) {
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the call. execv wants the list closed by a
  // null pointer.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The descriptor closes on exec, but the copies made by dup2 do not inherit that flag, so the
  // program keeps its output.
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error("cannot open log " + logFile.string());
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(log);
    throw std::runtime_error("fork failed");
  }
  // execv returns only on failure and does not search PATH. The child then leaves through _exit
  // with 127, without running the exit handlers inherited from the test.
  if (pid == 0) {
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(log);
  m_pid = pid;
}

ChildProcess::~ChildProcess() { Stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended first, or its pid would be lost with the assignment.
    Stop();
    m_pid = std::exchange(other.m_pid, -1);
  }
  return *this;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (m_pid <= 0) return -1;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has been reaped.
  const bool ended = WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout);
  if (!ended) return -1;
  // Cleared because the system may give a reaped pid to another process.
  m_pid = -1;
  // Death by signal is reported as in a shell: SIGTERM, 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (m_pid <= 0) return;
  // Kept aside because a successful Wait clears m_pid.
  const pid_t pid = m_pid;
  ::kill(pid, SIGTERM);
  if (Wait(grace) >= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  m_pid = -1;
}

int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& logFile,
               std::chrono::milliseconds timeout) {
  ChildProcess child(argv, logFile);
  const int status = child.Wait(timeout);
  // Does nothing when Wait has reaped the child; after a timeout it ends the child, and status
  // stays -1.
  child.Stop();
  return status;
}

namespace {

sockaddr_in Endpoint(const std::string& address, int port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
  return endpoint;
}

}  // namespace

bool CanConnect(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in endpoint = Endpoint(address, port);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0;
  ::close(fd);
  return connected;
}

int FreePort(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Port 0 lets the kernel choose, and getsockname reads the choice back. The port is released on
  // return, so it is free but not reserved.
  sockaddr_in endpoint = Endpoint(address, 0);
  socklen_t length = sizeof endpoint;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port on " + address);
  }
  ::close(fd);
  return ntohs(endpoint.sin_port);
}

}  // namespace swarm
