// What the layer's stand-in desktop needs to know about the process's windows.
#pragma once

#include <vector>

#include "platform/win32.h"

namespace layer {

// Every live window without a parent, in the order of creation.
std::vector<HWND> TopLevelWindows();

}  // namespace layer
