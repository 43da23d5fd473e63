// Texts of the string table by number.
#pragma once

#include <string>

#include "platform/win32.h"

// The text of string `id`: at most 511 characters, empty when there is none.
std::wstring LoadResString(UINT id);
