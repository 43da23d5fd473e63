// The "installer" the end-to-end runs download: a shell script that records
// how it was started and ends with the exit code the test chose.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// Environment of the started installer: where it appends its record, and
// the exit code it reports (codes above 255 through the layer's exit-code fd).
inline constexpr char kRecordVariable[] = "INST_E2E_INSTALLER_RECORD";
inline constexpr char kExitCodeVariable[] = "INST_E2E_INSTALLER_EXIT_CODE";

struct InstallerScriptOptions {
  bool demandsElevation = false;  // carries the layer's requireAdministrator marker
  size_t size = 0;                // padded to at least this many bytes
};

std::string InstallerScript(const InstallerScriptOptions& options);

// One start of the installer: its $0 and its arguments.
struct InstallerRun {
  std::string program;
  std::vector<std::string> arguments;
};

// Every start recorded so far, in order; none when the record does not exist.
std::vector<InstallerRun> ReadInstallerRuns(const std::filesystem::path& record);

}  // namespace e2e
