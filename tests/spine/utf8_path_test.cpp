/*
 * Checks wide text against UTF-8 in both directions, and through a std::filesystem path, by
 * comparing exact bytes.
 */
#include "config/utf8_path.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Path, RoundTripsTextOutsideAscii) {
  const std::wstring wide = L"/tmp/安装/VI2011_x64.exe";
  const std::string utf8 = ToUtf8Path(wide);
  // Each of the two Chinese characters takes three bytes in UTF-8.
  EXPECT_EQ(utf8, "/tmp/\xE5\xAE\x89\xE8\xA3\x85/VI2011_x64.exe");
  EXPECT_EQ(Utf8ToWide(utf8), wide);
}

TEST(Utf8Path, EmptyStaysEmpty) {
  EXPECT_EQ(ToUtf8Path(L""), "");
  EXPECT_EQ(Utf8ToWide(""), L"");
}

TEST(Utf8Path, FileSystemPathKeepsTheBytes) {
  const std::u8string bytes = ToFsPath(L"/tmp/安装").u8string();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "/tmp/\xE5\xAE\x89\xE8\xA3\x85");
}

}  // namespace
