/*
 * Converts text in two passes, one call measuring the result and a second filling a string of that
 * size; a failure to measure yields an empty string.
 */
#include "config/utf8_path.h"

#include "platform/win32.h"

std::string ToUtf8Path(const std::wstring& widePath) {
  if (widePath.empty()) return {};
  const int wideCount = static_cast<int>(widePath.size());
  // An explicit count leaves the terminating null out of the size.
  const int size = WideCharToMultiByte(CP_UTF8, 0, widePath.data(), wideCount, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, widePath.data(), wideCount, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int count = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, out.data(), size);
  return out;
}

std::filesystem::path ToFsPath(const std::wstring& widePath) {
  const std::string utf8 = ToUtf8Path(widePath);
  // char8_t marks the bytes as UTF-8; plain char would mean the native narrow encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
