// SIGINT and SIGTERM end the program as the shell ends a program whose window
// it closes: the window gets WM_CLOSE and the program ends its run itself,
// saving what it saves on a close. This holds on every desktop.
#pragma once

#include <functional>

namespace layer {

// Installs the handlers (once; the process entry calls it). The first signal
// posts WM_CLOSE to the tray icon's window, or to every top-level window
// when there is no icon; a further one ends the process at once.
void InstallCloseSignals();

// Said on the layer's own thread before the close is posted (the terminal
// desktop prints it).
void SetCloseNotice(std::function<void(int signal)> notice);

// Runs inside the signal handler before a forced end, so only
// async-signal-safe calls (the terminal desktop restores the terminal).
void SetForcedEndHook(void (*hook)());

// Posts WM_CLOSE as the first signal does; false when there is no window.
bool PostCloseToProgram();

}  // namespace layer
