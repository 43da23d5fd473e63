#include "config/default_settings.h"

#include <algorithm>
#include <string>

#include "build_config.h"
#include "config/config_store.h"
#include "config/test_hooks.h"

namespace {

constexpr std::wstring_view kManualSwitch = L" -manual";

constexpr std::wstring_view kUrlSeedPath64 = L"/VI2011/VI2011_X64.EXE";
constexpr std::wstring_view kUrlSeedPath32 = L"/VI2011/VI2011_X86.EXE";
constexpr std::wstring_view kTorrentPath64 = L"/download/torrents/VI2011_x64.exe.torrent";
constexpr std::wstring_view kTorrentPath32 = L"/download/torrents/VI2011_x86.exe.torrent";

// The longest path the system gives, in characters with its NUL.
constexpr DWORD kLongestPath = 32768;

// The program's whole path, the buffer grown while the call says it cut the
// path; empty when even the longest buffer is not enough or the call fails.
std::wstring ModulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const auto size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(GetModuleHandleW(nullptr), buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return buffer.substr(0, length);
    if (size >= kLongestPath) return {};
    buffer.resize(std::min<DWORD>(size * 2, kLongestPath));
  }
}

// The whole temporary folder: a buffer too small is answered with the size
// it takes, and the folder may change between the calls.
std::wstring TempPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetTempPathW(size, buffer.data());
    if (length == 0 || length > kLongestPath) return {};
    if (length < size) return buffer.substr(0, length);
    buffer.resize(length);
  }
  return {};
}

// Test builds only: INST_TEST_INSTALL_MODE (0 or 1) stands in for the
// compiled-in default, so one build runs both modes.
int32_t InstallModeDefault() {
  const char* mode = TestHookVariable("INST_TEST_INSTALL_MODE");
  if (mode && (std::string(mode) == "0" || std::string(mode) == "1")) return mode[0] - '0';
  return build_config::kInstallModeDefault;
}

// The file name's tail from its first underscore, the name's first character
// never counting as that underscore.
std::wstring ExeSuffix(std::wstring_view fileName) {
  if (fileName.size() < 2) return {};
  const size_t underscore = fileName.find(L'_', 1);
  if (underscore == std::wstring_view::npos) return {};
  const std::wstring_view tail = fileName.substr(underscore);
  return std::wstring(tail.substr(0, tail.find(L'"')));
}

}  // namespace

DerivedSettings DeriveSettings(std::wstring_view modulePath, std::wstring_view tempPath, bool is64BitWindows,
                               std::wstring_view downloadServer, wchar_t separator) {
  const size_t lastSeparator = modulePath.rfind(separator);
  const size_t nameStart = lastSeparator == std::wstring_view::npos ? 0 : lastSeparator + 1;
  const std::wstring_view fileName = modulePath.substr(nameStart);

  DerivedSettings s;
  s.url_seed = std::wstring(downloadServer) + std::wstring(is64BitWindows ? kUrlSeedPath64 : kUrlSeedPath32);
  s.torrent_address = std::wstring(downloadServer) + std::wstring(is64BitWindows ? kTorrentPath64 : kTorrentPath32);
  s.autorun_name = std::wstring(fileName);
  s.autorun_value = L"\"" + std::wstring(modulePath) + L"\"" + std::wstring(kManualSwitch);
  s.save_path = std::wstring(modulePath.substr(0, nameStart));
  s.exe_suffix = ExeSuffix(fileName);
  s.temp_path = std::wstring(tempPath);
  return s;
}

bool IsWindows64Bit(bool is64BitProgram, IsWow64ProcessFn isWow64Process) {
  if (is64BitProgram) return true;
  BOOL wow64 = FALSE;
  // Its own result is ignored: a call that fails leaves the flag false.
  if (isWow64Process) isWow64Process(GetCurrentProcess(), &wow64);
  return wow64 != FALSE;
}

bool IsWindows64Bit() {
  // Through void (*)(), the one function type GCC lets any other be cast from.
  const auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process")));
  return IsWindows64Bit(sizeof(void*) == 8, isWow64Process);
}

void CConfigStore::LoadDefaults() {
  SetInt("min_port", 10000);
  SetInt("max_port", 15000);
  SetInt("max_up", 0);
  SetInt("max_down", 0);
  SetInt("max_connections", 200);
  SetInt("max_uploads", 0);
  SetInt("interval", 10);
  SetString("track_server", build_config::kTrackerUrl);

  const DerivedSettings derived =
      DeriveSettings(ModulePath(), TempPath(), IsWindows64Bit(), build_config::kDownloadServer);

  SetString("url_seed", derived.url_seed);
  SetString("torrent_address", derived.torrent_address);
  SetString("autorun_name", derived.autorun_name);
  SetString("autorun_value", derived.autorun_value);
  SetString("save_path", derived.save_path);
  SetString("exe_suffix", derived.exe_suffix);
  SetString("temp_path", derived.temp_path);
  SetInt("install_mode", InstallModeDefault());
}
