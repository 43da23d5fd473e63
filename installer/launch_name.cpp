/*
 * Swaps a name's last extension for a suffix.
 */
#include "installer/launch_name.h"

std::wstring SuffixedLaunchName(const std::wstring& name, const std::wstring& suffix) {
  if (suffix.empty()) return name;
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return name + suffix;
  constexpr size_t kExtensionChars = 3;
  std::wstring result = name;
  // erase stops at the end, so "a.7z" loses just ".7z".
  result.erase(dot, 1 + kExtensionChars);
  return result + suffix;
}
