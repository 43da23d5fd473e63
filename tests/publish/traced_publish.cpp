/*
 * Runs the publish script in a child bash whose standard error, and with it the -x trace, arrives
 * through a pipe. WaitForCommand appends what it reads to m_trace and searches it line by line
 * from m_scanned, so successive calls find successive commands. A test signals the script between
 * such calls and then calls Wait, which reaps the child and drains the pipe. Signals must come
 * before a successful Wait, because m_pid no longer names the script afterwards.
 */
#include "traced_publish.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "swarm/child_process.h"
#include "swarm/publish_script.h"

namespace publish_test {

namespace {

// A trace line names its command after its depth marks: "++ mktorrent -n ...".
bool TracesCommand(const std::string& line, const std::string& command) {
  // For "++ mktorrent -n" marks is 2 and the command is compared from index 3, as a prefix. Zero
  // means no plus sign, as in the script's own messages on the same pipe; npos means an empty line
  // or nothing but plus signs.
  const size_t marks = line.find_first_not_of('+');
  return marks != 0 && marks != std::string::npos && line.compare(marks, 1, " ") == 0 &&
         line.compare(marks + 1, command.size(), command) == 0;
}

}  // namespace

TracedPublish::TracedPublish(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
  std::vector<std::string> argv = {"/bin/bash", "-x", swarm::PublishScriptPath().string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // These pointers lead into argv's strings, so argv must stay unchanged until the exec.
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  int pipe[2];
  // The flag closes both original ends when the script is executed. The copies made by dup2 do not
  // inherit it and stay open as its standard streams.
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot open " + log.string());
  m_pid = ::fork();
  if (m_pid == 0) {
    ::setpgid(0, 0);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(pipe[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(pipe[1]);
  m_trace_fd = pipe[0];
  if (m_pid < 0) throw std::runtime_error("fork failed");
  // Both sides set the group, so that a signal sent at once reaches it.
  ::setpgid(m_pid, m_pid);
  // A command the script left behind may hold the pipe open after its end.
  ::fcntl(m_trace_fd, F_SETFL, ::fcntl(m_trace_fd, F_GETFL) | O_NONBLOCK);
}

TracedPublish::~TracedPublish() {
  // Still positive only when no Wait has reaped the child; the waitpid after the kill keeps it
  // from staying a zombie.
  if (m_pid > 0) {
    SignalGroup(SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  if (m_trace_fd >= 0) ::close(m_trace_fd);
}

std::optional<std::string> TracedPublish::WaitForCommand(const std::string& command,
                                                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Text already read is searched before the clock is checked, even with a timeout of zero. An
    // incomplete last line stays unsearched until its newline arrives.
    for (size_t end; (end = m_trace.find('\n', m_scanned)) != std::string::npos;) {
      const std::string line = m_trace.substr(m_scanned, end - m_scanned);
      m_scanned = end + 1;
      if (TracesCommand(line, command)) return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{m_trace_fd, POLLIN, 0};
    // A timeout and an interrupted poll both go round again, and the deadline check above decides
    // whether to stop.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(m_trace_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EAGAIN) continue;
    if (got <= 0) return std::nullopt;  // the script has ended
    m_trace.append(buffer, static_cast<size_t>(got));
  }
}

void TracedPublish::SignalGroup(int signal) const { ::kill(-m_pid, signal); }

void TracedPublish::SignalScript(int signal) const { ::kill(m_pid, signal); }

int TracedPublish::Wait(std::chrono::milliseconds timeout) {
  int status = 0;
  const bool ended = swarm::WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout);
  // m_pid is kept, so the caller may signal the script and wait again.
  if (!ended) return -1;
  // Keeps the destructor from signalling a process id that the system may have given to another
  // process by then.
  m_pid = -1;
  // The rest of the trace: the script's last words.
  char buffer[4096];
  for (ssize_t got; (got = ::read(m_trace_fd, buffer, sizeof buffer)) > 0;) m_trace.append(buffer, static_cast<size_t>(got));
  // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace publish_test
