// The installer hand-off: copy, ask, start, wait, report.
#pragma once

#include "platform/win32.h"

// Entry of the one worker thread the program starts (_beginthreadex); the
// argument is not used. Ends the thread with _endthreadex(0).
unsigned __stdcall InstallThreadProc(void* argument);
