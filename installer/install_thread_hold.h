// Test builds only (config/test_hooks.h): holds the installer thread just
// before it next uses the run, so that a test can end the run first and see
// what the thread does then. INST_TEST_INSTALLER_HOLD names the step:
// "read" (the settings and the torrent's name) or "report" (the outcome).
// In other builds every call returns at once.
#pragma once

#include <chrono>

enum class InstallThreadStep { kRead, kReport };

// The installer thread waits here while a test holds this step.
void HoldInstallThreadForTest(InstallThreadStep step);
// The installer thread starts; it ends.
void NoteInstallThreadStartForTest();
void NoteInstallThreadEndForTest();

// Whether a thread waits at a held step, waiting at most `timeout` for one.
bool WaitForHeldInstallThread(std::chrono::milliseconds timeout);
// When a hold is asked for and an installer thread runs: lets it go on from
// its step (waiting at most ten seconds for it to get there) and waits at
// most ten seconds for it to end.
void ReleaseHeldInstallThread();
