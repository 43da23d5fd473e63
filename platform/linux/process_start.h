// Starting a process for CreateProcessW and ShellExecuteExW alike.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/launch_rules.h"
#include "platform/win32.h"

namespace layer {

// Windows exit codes are 32 bits, Linux exit statuses 8. A process the layer
// starts finds in this environment variable the number of a file descriptor
// to which it may write its whole exit code in decimal before it exits; if it
// writes nothing, its exit status (or 128 + the signal that ended it) is the
// exit code. A shell script writes to "/dev/fd/$WIN32_LAYER_EXIT_CODE_FD":
// dash's ">&N" takes one digit only.
inline constexpr char kExitCodeFdVariable[] = "WIN32_LAYER_EXIT_CODE_FD";

// The file a program name in a command line or ShellExecuteExW names: a name
// with a "/" as it stands, a bare name looked up in the current folder, then in PATH.
std::filesystem::path ResolveProgram(const std::wstring& name);

// Starts the plan's program in directory (or the current one). On success
// returns ERROR_SUCCESS with new process and thread handles (the thread
// handle is optional) and the process id; otherwise the Windows error code.
DWORD StartProcess(const LaunchPlan& plan, const std::optional<std::filesystem::path>& directory,
                   HANDLE* process, HANDLE* thread, DWORD* processId);

}  // namespace layer
