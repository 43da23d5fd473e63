#include "config/default_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::wstring_view kServer = L"http://download.test";

struct PathCase {
  const wchar_t* modulePath;  // written with '\\'; each case also runs with '/'
  const wchar_t* autorunName;
  const wchar_t* savePath;
  const wchar_t* exeSuffix;
};

const std::vector<PathCase> kPathCases = {
    {L"C:\\dl\\inst_abc.exe", L"inst_abc.exe", L"C:\\dl\\", L"_abc.exe"},
    {L"D:\\setup.exe", L"setup.exe", L"D:\\", L""},
    {L"C:\\x\\_go.exe", L"_go.exe", L"C:\\x\\", L""},         // the name's first character never counts
    {L"C:\\a_b\\setup.exe", L"setup.exe", L"C:\\a_b\\", L""},  // folders never count
    {L"C:\\x\\a_b_c.exe", L"a_b_c.exe", L"C:\\x\\", L"_b_c.exe"},
    {L"C:\\x\\a_", L"a_", L"C:\\x\\", L"_"},
    {L"C:\\Program Files\\inst -manual_v2.exe", L"inst -manual_v2.exe", L"C:\\Program Files\\", L"_v2.exe"},
};

std::wstring WithSeparator(std::wstring text, wchar_t separator) {
  for (wchar_t& c : text)
    if (c == L'\\') c = separator;
  return text;
}

class DerivedPaths : public testing::TestWithParam<wchar_t> {};

TEST_P(DerivedPaths, FollowTheProgramsOwnPath) {
  const wchar_t separator = GetParam();
  for (const PathCase& c : kPathCases) {
    const std::wstring path = WithSeparator(c.modulePath, separator);
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    const DerivedSettings s = DeriveSettings(path, L"T:\\tmp\\", true, kServer, separator);
    EXPECT_EQ(s.autorun_name, c.autorunName);
    EXPECT_EQ(s.autorun_value, L"\"" + path + L"\" -manual");
    EXPECT_EQ(s.save_path, WithSeparator(c.savePath, separator));
    EXPECT_EQ(s.exe_suffix, c.exeSuffix);
    EXPECT_EQ(s.temp_path, L"T:\\tmp\\");
  }
}

INSTANTIATE_TEST_SUITE_P(BothSeparators, DerivedPaths, testing::Values(L'\\', L'/'));

TEST(DerivedAddresses, FollowTheArchitecture) {
  const DerivedSettings x64 = DeriveSettings(L"/p/inst", L"/tmp/", true, kServer, L'/');
  EXPECT_EQ(x64.url_seed, L"http://download.test/VI2011/VI2011_X64.EXE");
  EXPECT_EQ(x64.torrent_address, L"http://download.test/download/torrents/VI2011_x64.exe.torrent");
  const DerivedSettings x86 = DeriveSettings(L"/p/inst", L"/tmp/", false, kServer, L'/');
  EXPECT_EQ(x86.url_seed, L"http://download.test/VI2011/VI2011_X86.EXE");
  EXPECT_EQ(x86.torrent_address, L"http://download.test/download/torrents/VI2011_x86.exe.torrent");
}

TEST(DerivedPathsTooLong, AreCutAtTheSystemLimit) {
  const std::wstring folder = L"C:\\" + std::wstring(300, L'f') + L"\\";
  const std::wstring path = folder + L"inst_abc.exe";
  const DerivedSettings s = DeriveSettings(path, std::wstring(400, L't'), true, kServer, L'\\');
  const std::wstring cut = path.substr(0, kMaxPathChars);
  // The cut path has no separator after the folder's start, so its tail is the name.
  EXPECT_EQ(s.autorun_value, L"\"" + cut + L"\" -manual");
  EXPECT_EQ(s.save_path, L"C:\\");
  EXPECT_EQ(s.autorun_name, cut.substr(3));
  EXPECT_EQ(s.temp_path.size(), kMaxPathChars);
}

TEST(Architecture, A64BitProgramRunsOn64BitWindows) {
  if constexpr (sizeof(void*) == 8) {
    EXPECT_TRUE(IsWindows64Bit());
  } else {
    GTEST_SKIP() << "a 32-bit build asks the system";
  }
}

}  // namespace
