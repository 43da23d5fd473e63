// What the user sees, in the exact texts of the program's string table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace e2e::text {

// Fixed UTF-8 strings for tests to compare with the text on screen, plus a parser that recovers
// the number from the progress text, which is stored as the two pieces around it.
inline constexpr std::string_view kMenuPause = "暂停";
inline constexpr std::string_view kMenuContinue = "继续";
inline constexpr std::string_view kMenuExit = "退出";
inline constexpr std::string_view kPreparing = "准备安装……";
inline constexpr std::string_view kStartNotice = "本安装程序使用p2p加速下载技术，将在下载完成后20分钟内自动退出。";
inline constexpr std::string_view kDownloadingBefore = "Tessaral杀毒软件正在下载更新（完成";
inline constexpr std::string_view kDownloadingAfter = "%）";
inline constexpr std::string_view kDownloaded = "下载完成，开始安装";
inline constexpr std::string_view kInstalling = "正在为您安装Tessaral杀毒软件，请稍后...";
inline constexpr std::string_view kInstalled = "Tessaral杀毒软件已经安装到您的计算机上，将为您上网安全保驾护航。";
inline constexpr std::string_view kSeeding = "网络安全，选择Tessaral";
inline constexpr std::string_view kResourceFailed = "资源文件加载失败，请确认网络连接是否正常。";
inline constexpr std::string_view kDownloadFailed = "下载失败，请确认网络连接是否正常。";
inline constexpr std::string_view kTitle = "Tessaral杀毒软件安装程序";
inline constexpr std::string_view kInstallNow =
    "尊敬的用户：\n    感谢您选择了Tessaral杀毒软件QZ系列产品，您是否现在进行安装?";

// The percentage of a downloading tooltip; none for any other text.
inline std::optional<int> DownloadPercent(std::string_view tip) {
  if (!tip.starts_with(kDownloadingBefore) || !tip.ends_with(kDownloadingAfter)) return std::nullopt;
  // Both cuts stay in bounds: the prefix has no '%', so it cannot overlap the suffix in a text
  // that passed both checks.
  tip.remove_prefix(kDownloadingBefore.size());
  tip.remove_suffix(kDownloadingAfter.size());
  // Sizes are bytes, one per ASCII digit. At most three keeps the result within 0 to 999, so the
  // int cannot overflow.
  if (tip.empty() || tip.size() > 3) return std::nullopt;
  int percent = 0;
  for (const char c : tip) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "45", percent goes 0, 4, 45.
    percent = percent * 10 + (c - '0');
  }
  return percent;
}

}  // namespace e2e::text
