/*
 * Forks a program, collects its stdout through a pipe and polls for its end until the timeout or
 * an interruption. A second thread drains the pipe meanwhile, since a child that fills it would
 * block and never exit.
 */
#include "measured_process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/interruption.h"

ProcessUsage RunMeasured(const std::vector<std::string>& argv, std::chrono::seconds timeout) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  // Built before the fork, so the child has nothing to allocate before execv. The pointers refer
  // to argv's own strings, which outlive the call.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto began = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  ProcessUsage usage;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) usage.output.append(buffer, static_cast<size_t>(n));
  });
  int status = 0;
  rusage resources{};
  const auto deadline = began + timeout;
  while (::wait4(pid, &status, WNOHANG, &resources) == 0) {
    if (std::chrono::steady_clock::now() >= deadline || bench::Interrupted()) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &resources);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  usage.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // Only after the join is the output complete and free of the other thread's writes.
  reader.join();
  ::close(pipeFds[0]);
  // The shell's convention: a child killed by SIGKILL, signal 9, gives 137.
  usage.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  usage.cpuSeconds = static_cast<double>(resources.ru_utime.tv_sec + resources.ru_stime.tv_sec) +
                     static_cast<double>(resources.ru_utime.tv_usec + resources.ru_stime.tv_usec) / 1e6;
  usage.peakRssKiB = resources.ru_maxrss;
  return usage;
}
