// Text at the BitTorrent library's boundary: the library takes and gives
// narrow UTF-8, the program keeps wide text.
#pragma once

#include <string>

// A wide path as the library's narrow UTF-8 path.
std::string ToUtf8Path(const std::wstring& widePath);
// UTF-8 (a torrent's name) as wide text.
std::wstring Utf8ToWide(const std::string& utf8);

#include <filesystem>

// A wide path as a file-system path; the conversion goes through UTF-8, so it
// does not depend on the process's locale.
std::filesystem::path ToFsPath(const std::wstring& widePath);
