// The name under which the installer's copy is started.
#pragma once

#include <string>

// The torrent's file name with its extension (the last "." and up to three
// characters after it) replaced by suffix; unchanged when suffix is empty,
// suffix appended when the name has no ".".
std::wstring SuffixedLaunchName(const std::wstring& name, const std::wstring& suffix);
