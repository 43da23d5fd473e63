// How the layer starts a program file as Windows starts an .exe, and when a
// file demands elevation. Both rules live here and nowhere else.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace layer {

// The elevation rule. Windows refuses CreateProcessW with
// ERROR_ELEVATION_REQUIRED for a program whose manifest asks for
// level="requireAdministrator". Here: a file demands elevation when its first
// 64 KiB contain that same text, level="requireAdministrator" (a script can
// carry it in a comment; an ELF binary in any string or note).
bool DemandsElevation(const std::filesystem::path& file);

// The execute rule. A downloaded file has no execute bit, yet Windows starts
// any readable .exe. So a regular file is started:
//  - directly when it is executable for this user;
//  - otherwise, when it begins with "#!", through the interpreter that line
//    names (with its one optional argument), as the kernel would;
//  - otherwise, when it is an ELF binary, from a private copy with the execute
//    bit in the layer's cache folder, removed when the process has ended;
//    argv[0] still names the original file;
//  - otherwise it is not a program: ERROR_BAD_EXE_FORMAT.
// A missing file gives ERROR_FILE_NOT_FOUND, an unreadable one or a folder
// ERROR_ACCESS_DENIED.
struct LaunchPlan {
  DWORD error = ERROR_SUCCESS;
  std::string program;              // the file handed to execve
  std::vector<std::string> argv;    // argv[0] names the file as given
  std::filesystem::path privateCopy;  // to remove once the process has ended; empty if none
};
LaunchPlan PlanLaunch(const std::filesystem::path& file, const std::vector<std::string>& arguments);

// Removes a plan's private copy (and its folder).
void RemovePrivateCopy(const std::filesystem::path& copy);

}  // namespace layer
