#include "config/default_settings.h"

#include "build_config.h"
#include "config/config_store.h"

namespace {

constexpr std::wstring_view kManualSwitch = L" -manual";

constexpr std::wstring_view kUrlSeedPath64 = L"/VI2011/VI2011_X64.EXE";
constexpr std::wstring_view kUrlSeedPath32 = L"/VI2011/VI2011_X86.EXE";
constexpr std::wstring_view kTorrentPath64 = L"/download/torrents/VI2011_x64.exe.torrent";
constexpr std::wstring_view kTorrentPath32 = L"/download/torrents/VI2011_x86.exe.torrent";

std::wstring_view CutToMaxPath(std::wstring_view path) { return path.substr(0, kMaxPathChars); }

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
  const std::wstring_view path = CutToMaxPath(modulePath);
  const size_t lastSeparator = path.rfind(separator);
  const size_t nameStart = lastSeparator == std::wstring_view::npos ? 0 : lastSeparator + 1;
  const std::wstring_view fileName = path.substr(nameStart);

  DerivedSettings s;
  s.url_seed = std::wstring(downloadServer) + std::wstring(is64BitWindows ? kUrlSeedPath64 : kUrlSeedPath32);
  s.torrent_address = std::wstring(downloadServer) + std::wstring(is64BitWindows ? kTorrentPath64 : kTorrentPath32);
  s.autorun_name = std::wstring(fileName);
  s.autorun_value = L"\"" + std::wstring(path) + L"\"" + std::wstring(kManualSwitch);
  s.save_path = std::wstring(path.substr(0, nameStart));
  s.exe_suffix = ExeSuffix(fileName);
  s.temp_path = std::wstring(CutToMaxPath(tempPath));
  return s;
}

bool IsWindows64Bit() {
  if constexpr (sizeof(void*) == 8) {
    return true;
  } else {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    BOOL wow64 = FALSE;
    // Through void (*)(), the one function type GCC lets any other be cast from.
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process")));
    if (isWow64Process) isWow64Process(GetCurrentProcess(), &wow64);
    return wow64 != FALSE;
  }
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

  WCHAR modulePath[MAX_PATH] = {};
  const DWORD moduleLength = GetModuleFileNameW(GetModuleHandleW(nullptr), modulePath, MAX_PATH);
  WCHAR tempPath[MAX_PATH] = {};
  const DWORD tempLength = GetTempPathW(MAX_PATH, tempPath);
  const DerivedSettings derived =
      DeriveSettings(std::wstring_view(modulePath, moduleLength < MAX_PATH ? moduleLength : kMaxPathChars),
                     std::wstring_view(tempPath, tempLength < MAX_PATH ? tempLength : 0), IsWindows64Bit(),
                     build_config::kDownloadServer);

  SetString("url_seed", derived.url_seed);
  SetString("torrent_address", derived.torrent_address);
  SetString("autorun_name", derived.autorun_name);
  SetString("autorun_value", derived.autorun_value);
  SetString("save_path", derived.save_path);
  SetString("exe_suffix", derived.exe_suffix);
  SetString("temp_path", derived.temp_path);
  SetInt("install_mode", build_config::kInstallModeDefault);
}
