// Processes: CreateProcessW, process and thread objects on the layer's handle
// model, GetExitCodeProcess.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/linux/command_line.h"
#include "platform/linux/kernel_object.h"
#include "platform/linux/process_start.h"
#include "platform/linux/text_conversion.h"
#include "platform/win32.h"

extern char** environ;

namespace layer {
namespace {

// What the process and its main thread's handles share: the child, its exit
// and the exit-code channel.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, int pidfd, int exitCodeReader, std::filesystem::path privateCopy)
      : m_pid(pid), m_pidfd(pidfd), m_exitCodeReader(exitCodeReader), m_privateCopy(std::move(privateCopy)) {}

  // Ended asks by pid, not through the pidfd, so that can be closed first. For a child still
  // running, the thread takes copies, since this object is gone by the time the child ends. It
  // also keeps the pipe's reader open: with no reader, a late exit code report would raise SIGPIPE
  // in the child.
  ~ChildProcess() {
    close(m_pidfd);
    if (!Ended()) {
      // Windows lets a process outlive its handles; reap it when it ends.
      std::thread([pid = m_pid, reader = m_exitCodeReader, copy = m_privateCopy] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(reader);
        RemovePrivateCopy(copy);
      }).detach();
    } else {
      close(m_exitCodeReader);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  DWORD Wait(DWORD ms) {
    if (Ended()) return WAIT_OBJECT_0;
    // The pidfd becomes readable when the child ends.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      int timeout = -1;
      if (ms != INFINITE) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The time left is worked out anew in each round, so an interrupted poll does not lengthen
        // the wait. Timeouts beyond INT_MAX are polled in parts: 3000000000 ms waits 2147483647
        // first, then about 852516353.
        const long long left = static_cast<long long>(ms) - waited.count();
        if (left <= 0) return Ended() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
      }
      pollfd entry = {m_pidfd, POLLIN, 0};
      const int ready = poll(&entry, 1, timeout);
      if (ready > 0) return Ended() ? WAIT_OBJECT_0 : WAIT_FAILED;
      if (ready < 0 && errno != EINTR) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
    }
  }

  // STILL_ACTIVE while it runs.
  DWORD ExitCode() { return Ended() ? *m_exitCode : static_cast<DWORD>(STILL_ACTIVE); }

 private:
  // Reaps the child if it has ended; true once it has.
  bool Ended() {
    std::lock_guard lock(m_mutex);
    if (m_exitCode) return true;
    siginfo_t info{};
    // With WNOHANG, waitid succeeds and leaves si_pid at 0 while the child runs. Once it reports
    // an exit it has also reaped the child and cannot do so again, so the result is kept in
    // m_exitCode under the mutex.
    if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) return false;
    // A child ended by a signal gets 128 plus the signal's number, as shells report it: SIGKILL,
    // 9, gives 137.
    m_exitCode = info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status) : 128u + static_cast<DWORD>(info.si_status);
    // Linux keeps only the low 8 bits of an exit status, so 1000 would arrive as 232; a code sent
    // through the pipe keeps its 32 bits and takes precedence.
    if (const std::optional<DWORD> reported = ReportedExitCode()) m_exitCode = reported;
    RemovePrivateCopy(m_privateCopy);
    return true;
  }

  // Reading consumes the report, so Ended calls this once and stores the result. StartProcess made
  // the reader non-blocking: if a descendant still holds the write end, read fails instead of
  // hanging here with the mutex held.
  std::optional<DWORD> ReportedExitCode() const {
    std::string text;
    char buffer[64];
    ssize_t count = 0;
    while ((count = read(m_exitCodeReader, buffer, sizeof buffer)) > 0 && text.size() < 256) text.append(buffer, static_cast<size_t>(count));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Signed and unsigned spellings are both taken: "-1" and "4294967295" give the same DWORD.
    // Text after the number, as in "12x", or a value outside the range counts as no report.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > UINT32_MAX) return std::nullopt;
    return static_cast<DWORD>(value);
  }

  const pid_t m_pid;
  const int m_pidfd;
  const int m_exitCodeReader;
  const std::filesystem::path m_privateCopy;
  std::mutex m_mutex;
  // Empty until the child is reaped and fixed once Ended returns true, which lets ExitCode read it
  // without the mutex.
  std::optional<DWORD> m_exitCode;
};

// A process handle and its main thread's handle are signalled together.
class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(std::shared_ptr<ChildProcess> child) : m_child(std::move(child)) {}
  DWORD Wait(DWORD ms) override { return m_child->Wait(ms); }
  DWORD ExitCode() { return m_child->ExitCode(); }

 private:
  std::shared_ptr<ChildProcess> m_child;
};

class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<ChildProcess> child) : m_child(std::move(child)) {}
  DWORD Wait(DWORD ms) override { return m_child->Wait(ms); }

 private:
  std::shared_ptr<ChildProcess> m_child;
};

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOEXEC:
    case ELIBBAD:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case E2BIG:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// An inherited entry is dropped, because its number belongs to the channel between this process
// and its own parent. The new number is valid in the child too, since fork keeps descriptor
// numbers.
std::vector<std::string> ChildEnvironment(int exitCodeWriter) {
  std::vector<std::string> entries;
  const std::string prefix = std::string(kExitCodeFdVariable) + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) entries.emplace_back(*entry);
  }
  entries.push_back(prefix + std::to_string(exitCodeWriter));
  return entries;
}

// The result points into strings, which must stay alive and unchanged until execve; the closing
// null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Only async-signal-safe calls between fork and exec: the parent may have many threads.
[[noreturn]] void RunChild(const char* program, char** argv, char** envp, const char* directory, int exitCodeWriter,
                           int errorWriter) {
  // The signal mask and ignored signals survive execve, so both are reset here; otherwise the
  // program could start with SIGINT blocked or SIGPIPE ignored.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &defaults, nullptr);
  sigaction(SIGINT, &defaults, nullptr);
  // This pipe end must stay open across execve. The error pipe keeps its close-on-exec flag, as
  // its closing tells StartProcess that the program started.
  fcntl(exitCodeWriter, F_SETFD, 0);
  if (directory == nullptr || chdir(directory) == 0) execve(program, argv, envp);
  const int error = errno;
  (void)!write(errorWriter, &error, sizeof error);
  // _exit skips the atexit handlers and stdio buffers copied from the parent, which would
  // otherwise run or be flushed a second time.
  _exit(127);
}

}  // namespace

std::filesystem::path ResolveProgram(const std::wstring& name) {
  const std::filesystem::path path(NarrowUtf8(name));
  if (name.find(L'/') != std::wstring::npos || path.empty()) return path;
  std::error_code ignored;
  // Made absolute because RunChild may change folder before execve, which would then look a
  // relative path up in the wrong place.
  if (std::filesystem::is_regular_file(path, ignored)) return std::filesystem::absolute(path, ignored);
  if (const char* search = std::getenv("PATH")) {
    std::string folders(search);
    // Empty entries are skipped: "/usr/bin::/bin" tries /usr/bin, passes over the empty entry at 9
    // and tries /bin; begin then becomes 15, past the length of 14, and the loop ends.
    for (size_t begin = 0; begin <= folders.size();) {
      const size_t end = std::min(folders.find(':', begin), folders.size());
      const std::filesystem::path candidate = std::filesystem::path(folders.substr(begin, end - begin)) / path;
      if (end > begin && std::filesystem::is_regular_file(candidate, ignored)) return candidate;
      begin = end + 1;
    }
  }
  return path;
}

// Returns a Win32 error code and writes the outputs only on success. After a failure
// plan.privateCopy is still there for the caller to remove.
DWORD StartProcess(const LaunchPlan& plan, const std::optional<std::filesystem::path>& directory, HANDLE* process,
                   HANDLE* thread, DWORD* processId) {
  int exitCodePipe[2];
  int errorPipe[2];
  if (pipe2(exitCodePipe, O_CLOEXEC) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    close(exitCodePipe[0]);
    close(exitCodePipe[1]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  fcntl(exitCodePipe[0], F_SETFL, O_NONBLOCK);
  std::vector<std::string> argvStrings = plan.argv;
  std::vector<std::string> environment = ChildEnvironment(exitCodePipe[1]);
  std::vector<char*> argv = Pointers(argvStrings);
  std::vector<char*> envp = Pointers(environment);
  const std::string folder = directory ? directory->string() : std::string();

  const pid_t pid = fork();
  if (pid == 0) {
    RunChild(plan.program.c_str(), argv.data(), envp.data(), directory ? folder.c_str() : nullptr, exitCodePipe[1],
             errorPipe[1]);
  }
  close(exitCodePipe[1]);
  // If the parent kept its own copy open, the read below would never reach end of file after a
  // successful exec.
  close(errorPipe[1]);
  if (pid < 0) {
    close(exitCodePipe[0]);
    close(errorPipe[0]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // The error pipe closes on a successful exec and carries errno otherwise.
  int childError = 0;
  ssize_t got = 0;
  while ((got = read(errorPipe[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  close(errorPipe[0]);
  if (got > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(exitCodePipe[0]);
    return ErrorFromErrno(childError);
  }
  // The child is not reaped before its ChildProcess does so, so its pid stays valid.
  // By number: glibc 2.36's <sys/pidfd.h> does not declare it for C++.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(exitCodePipe[0]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  auto child = std::make_shared<ChildProcess>(pid, pidfd, exitCodePipe[0], plan.privateCopy);
  *process = OpenHandle(std::make_shared<ProcessObject>(child));
  if (thread != nullptr) *thread = OpenHandle(std::make_shared<ThreadObject>(child));
  if (processId != nullptr) *processId = static_cast<DWORD>(pid);
  return ERROR_SUCCESS;
}

}  // namespace layer

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION processInformation) {
  // The layer passes on its own environment only, and starts processes running.
  if (processInformation == nullptr || environment != nullptr || (creationFlags & CREATE_SUSPENDED) != 0 ||
      (applicationName == nullptr && commandLine == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::wstring line = commandLine != nullptr ? commandLine : L"";
  std::filesystem::path program;
  size_t argumentsOffset = 0;
  if (applicationName != nullptr) {
    program = layer::ResolveProgram(applicationName);
    // The command line's first word is then argv[0] only.
    const auto candidates = layer::ProgramCandidates(line);
    argumentsOffset = candidates.empty() ? line.size() : candidates.front().argumentsOffset;
  } else {
    // An unquoted name with blanks: the first prefix that names a file wins.
    std::error_code ignored;
    for (const layer::ProgramCandidate& candidate : layer::ProgramCandidates(line)) {
      const std::filesystem::path path = layer::ResolveProgram(candidate.path);
      // The first candidate is kept as a fallback for when no prefix names a file; a later one
      // replaces it only if its file exists.
      if (program.empty() || std::filesystem::is_regular_file(path, ignored)) {
        program = path;
        argumentsOffset = candidate.argumentsOffset;
        if (std::filesystem::is_regular_file(path, ignored)) break;
      }
    }
  }
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::vector<std::string> arguments;
  // The "_" stands in for the program's name, which has quoting rules of its own, and is erased
  // below: a rest of -a "b c" splits into _, -a and b c, leaving two arguments.
  for (const std::wstring& argument : layer::SplitCommandLine(L"_ " + line.substr(argumentsOffset))) {
    arguments.push_back(layer::NarrowUtf8(argument));
  }
  arguments.erase(arguments.begin());

  std::error_code ignored;
  // Checked before PlanLaunch, so this return has no private copy to remove.
  if (std::filesystem::is_regular_file(program, ignored) && layer::DemandsElevation(program)) {
    SetLastError(ERROR_ELEVATION_REQUIRED);
    return FALSE;
  }
  const layer::LaunchPlan plan = layer::PlanLaunch(program, arguments);
  DWORD error = plan.error;
  std::optional<std::filesystem::path> directory;
  if (currentDirectory != nullptr) directory = std::filesystem::path(layer::NarrowUtf8(currentDirectory));
  PROCESS_INFORMATION started{};
  if (error == ERROR_SUCCESS) {
    error = layer::StartProcess(plan, directory, &started.hProcess, &started.hThread, &started.dwProcessId);
    // After a failed start no ChildProcess exists to remove the copy; after a successful one that
    // object sees to it when the child ends.
    if (error != ERROR_SUCCESS) layer::RemovePrivateCopy(plan.privateCopy);
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  // On Linux the main thread's id is the process id.
  started.dwThreadId = started.dwProcessId;
  *processInformation = started;
  return TRUE;
}

// STILL_ACTIVE is 259, so a program that ends with 259 looks as if it still ran; a wait on the
// handle tells the two apart.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  const std::shared_ptr<layer::ProcessObject> object = layer::ObjectFromHandle<layer::ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = object->ExitCode();
  return TRUE;
}
