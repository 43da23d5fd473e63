// placeholder, filled in by the installer work
#include "installer/install_thread.h"
#include "platform/win32.h"
unsigned __stdcall InstallThreadProc(void*) { _endthreadex(0); }
