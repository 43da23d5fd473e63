#include "installer_script.h"

#include <fstream>
#include <sstream>

namespace e2e {

std::string InstallerScript(const InstallerScriptOptions& options) {
  std::string script = "#!/bin/sh\n# The end-to-end tests' installer.\n";
  // Built in two pieces, so this test's own binary never carries the marker.
  if (options.demandsElevation) script += std::string("# level=\"require") + "Administrator\"\n";
  script += std::string("{ printf '%s' \"$0\"; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> \"$") +
            kRecordVariable + "\"\n";
  script += std::string("code=\"${") + kExitCodeVariable + ":-0}\"\n";
  // dash's >&N takes one digit only; the layer's descriptor may have more.
  script +=
      "if [ \"$code\" -gt 255 ]; then printf '%s' \"$code\" > \"/dev/fd/$WIN32_LAYER_EXIT_CODE_FD\"; exit 0; fi\n"
      "exit \"$code\"\n";
  // Never read by the shell: it stops at the exit above.
  const std::string padding = "# padding that gives the download its length ......................................\n";
  while (script.size() < options.size) script += padding;
  return script;
}

std::vector<InstallerRun> ReadInstallerRuns(const std::filesystem::path& record) {
  std::vector<InstallerRun> runs;
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    InstallerRun run;
    std::getline(fields, run.program, '\t');
    for (std::string argument; std::getline(fields, argument, '\t');) run.arguments.push_back(argument);
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace e2e
