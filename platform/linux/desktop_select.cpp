// The one place that chooses the desktop: the scriptable one when a test names
// its socket, the terminal one when a person runs the program in a terminal,
// the headless one otherwise. WIN32_LAYER_DESKTOP forces a choice.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/desktop_headless.h"
#include "platform/linux/desktop_protocol.h"
#include "platform/linux/desktop_script.h"
#include "platform/linux/desktop_terminal.h"

namespace layer {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::unique_ptr<Desktop> ChooseDesktop() {
  const std::string forced = Environment(desktop_protocol::kDesktopVariable);
  const std::string socket = Environment(desktop_protocol::kSocketVariable);
  if (forced == "script" || (forced.empty() && !socket.empty())) {
    if (std::unique_ptr<Desktop> desktop = ConnectScriptDesktop(socket)) return desktop;
    std::fprintf(stderr, "win32 layer: no scriptable desktop listens at \"%s\"; running headless\n", socket.c_str());
    return MakeHeadlessDesktop();
  }
  const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (forced == "terminal" || (forced.empty() && terminal)) return MakeTerminalDesktop();
  return MakeHeadlessDesktop();
}

}  // namespace

Desktop& CurrentDesktop() {
  // Never destroyed: its threads and the program's threads may use it until exit.
  static Desktop* desktop = ChooseDesktop().release();
  return *desktop;
}

}  // namespace layer
