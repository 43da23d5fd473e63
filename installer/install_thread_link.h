// The installer thread's link to the run. The thread reads the settings and
// the engine and reports its outcome while the user-interface thread may be
// ending the run and, with the process's exit, destroying what the thread
// reads. Every such step goes through the link; the end of the run closes it.
#pragma once

#include <functional>

// Runs step unless the run has ended, and returns whether it ran. A step is
// short and never waits for the user-interface thread.
bool WithOpenRun(const std::function<void()>& step);

// The run begins (the window's creation): steps run.
void OpenRunForInstallThread();
// The run ends: no step runs from now on, and one under way is finished
// first. The thread itself is not waited for: it may still be asking its
// question or waiting up to ten minutes for the installer, and it ends with
// the process without reporting.
void CloseRunForInstallThread();
