// Windows: the real system headers, plus the few facts the layer states on
// both platforms.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <process.h>
#include <shellapi.h>
#include <urlmon.h>
#include <winhttp.h>

// Separator of the file system's paths.
inline constexpr wchar_t kPathSeparator = L'\\';

// MinGW-w64's winerror.h lacks this answer of CreateProcessW.
#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740L
#endif
