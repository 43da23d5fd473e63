// The application's one door to the system: the Win32 types, constants and
// calls it uses. On Windows these are the real headers; elsewhere they are the
// project's own layer, which implements exactly the same calls.
#pragma once

#if defined(_WIN32)
#include "platform/windows/win32_windows.h"
#else
#include "platform/linux/win32_api.h"
#endif
