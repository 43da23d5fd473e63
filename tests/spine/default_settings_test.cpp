#include "config/default_settings.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "config/utf8_path.h"

namespace {

// Has no slash at the end; the expected addresses continue with one.
constexpr std::wstring_view kServer = L"http://download.test";

// Expected values for one program path. Only modulePath and savePath contain separators, so only
// these two are converted for the run with '/'.
struct PathCase {
  const wchar_t* modulePath;  // written with '\\'; each case also runs with '/'
  const wchar_t* autorunName;
  const wchar_t* savePath;
  const wchar_t* exeSuffix;
};

// The suffix runs from the first underscore after the name's first character to the end of the
// name: a_b_c.exe gives _b_c.exe, and setup.exe, which has none, gives an empty text.
const std::vector<PathCase> kPathCases = {
    {L"C:\\dl\\inst_abc.exe", L"inst_abc.exe", L"C:\\dl\\", L"_abc.exe"},
    {L"D:\\setup.exe", L"setup.exe", L"D:\\", L""},
    {L"C:\\x\\_go.exe", L"_go.exe", L"C:\\x\\", L""},         // the name's first character never counts
    {L"C:\\a_b\\setup.exe", L"setup.exe", L"C:\\a_b\\", L""},  // folders never count
    {L"C:\\x\\a_b_c.exe", L"a_b_c.exe", L"C:\\x\\", L"_b_c.exe"},
    {L"C:\\x\\a_", L"a_", L"C:\\x\\", L"_"},
    {L"C:\\Program Files\\inst -manual_v2.exe", L"inst -manual_v2.exe", L"C:\\Program Files\\", L"_v2.exe"},
};

// Works on its own copy of the text, so the table stays unchanged for the second run.
std::wstring WithSeparator(std::wstring text, wchar_t separator) {
  for (wchar_t& c : text)
    if (c == L'\\') c = separator;
  return text;
}

// The parameter is the path separator, and the whole table runs once for each.
class DerivedPaths : public testing::TestWithParam<wchar_t> {};

TEST_P(DerivedPaths, FollowTheProgramsOwnPath) {
  const wchar_t separator = GetParam();
  for (const PathCase& c : kPathCases) {
    const std::wstring path = WithSeparator(c.modulePath, separator);
    // Narrowing each character is enough here because the table's paths are plain ASCII.
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    const DerivedSettings s = DeriveSettings(path, L"T:\\tmp\\", true, kServer, separator);
    EXPECT_EQ(s.autorun_name, c.autorunName);
    EXPECT_EQ(s.autorun_value, L"\"" + path + L"\" -manual");
    EXPECT_EQ(s.save_path, WithSeparator(c.savePath, separator));
    EXPECT_EQ(s.exe_suffix, c.exeSuffix);
    // The temporary folder is taken as given: its backslashes stay even in the run with '/'.
    EXPECT_EQ(s.temp_path, L"T:\\tmp\\");
  }
}

INSTANTIATE_TEST_SUITE_P(BothSeparators, DerivedPaths, testing::Values(L'\\', L'/'));

// The flag selects the architecture in both addresses, but the spelling differs: X64.EXE in the
// seed and x64.exe in the torrent's name.
TEST(DerivedAddresses, FollowTheArchitecture) {
  const DerivedSettings x64 = DeriveSettings(L"/p/inst", L"/tmp/", true, kServer, L'/');
  EXPECT_EQ(x64.url_seed, L"http://download.test/VI2011/VI2011_X64.EXE");
  EXPECT_EQ(x64.torrent_address, L"http://download.test/download/torrents/VI2011_x64.exe.torrent");
  const DerivedSettings x86 = DeriveSettings(L"/p/inst", L"/tmp/", false, kServer, L'/');
  EXPECT_EQ(x86.url_seed, L"http://download.test/VI2011/VI2011_X86.EXE");
  EXPECT_EQ(x86.torrent_address, L"http://download.test/download/torrents/VI2011_x86.exe.torrent");
}

// Paths past the old 260-character limit are taken whole: a cut path would
// name a file and a folder that do not exist.
TEST(DerivedPathsTooLong, AreTakenWhole) {
  // The folder has 3 + 300 + 1 + 100 + 1 = 405 characters, so the last separator, the name and the
  // underscore all lie beyond the old limit.
  const std::wstring folder = L"C:\\" + std::wstring(300, L'f') + L"\\" + std::wstring(100, L'g') + L"\\";
  const std::wstring path = folder + L"inst_abc.exe";
  const std::wstring temp = L"C:\\" + std::wstring(400, L't') + L"\\";
  const DerivedSettings s = DeriveSettings(path, temp, true, kServer, L'\\');
  EXPECT_EQ(s.autorun_value, L"\"" + path + L"\" -manual");
  EXPECT_EQ(s.save_path, folder);
  EXPECT_EQ(s.autorun_name, L"inst_abc.exe");
  EXPECT_EQ(s.exe_suffix, L"_abc.exe");
  EXPECT_EQ(s.temp_path, temp);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // Keeps the name's pointer, not a copy, so the name must outlive the object; a string literal
  // does.
  ScopedVariable(const char* name, const std::string& value) : m_name(name) {
    // The old text is copied before setenv, which may invalidate the pointer. An empty m_old means
    // the variable was not set, which is different from set to an empty text.
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  // A copy would put the old value back a second time, possibly over a later change.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(DerivedPathsTooLong, TheTemporaryFolderIsReadWholeFromTheSystem) {
  // 3 x 120 characters of folder names, Chinese included: past MAX_PATH in UTF-16.
  std::string folder = "/tmp";
  // Each level adds a slash, 100 letters, two three-byte characters and a digit, which makes 104
  // wide characters. With "/tmp" and the final slash the expected text has 317, against a MAX_PATH
  // of 260.
  for (int i = 0; i < 3; ++i) folder += "/" + std::string(100, 'd') + "\xE4\xB8\xB4\xE6\x97\xB6" + std::to_string(i);
  // The object needs a name to live until the test ends; an unnamed temporary would restore TMPDIR
  // before LoadDefaults reads it.
  const ScopedVariable tmpdir("TMPDIR", folder);
  CConfigStore store;
  store.LoadDefaults();
  const std::wstring expected = Utf8ToWide(folder + "/");
  // Guards the test's own premise: with a shorter folder, a cut at MAX_PATH would go unnoticed.
  ASSERT_GT(expected.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(store.GetString("temp_path"), expected);
}

// Stand-ins for kernel32's IsWow64Process: what each answers, and the
// process it was last asked about.
HANDLE g_askedProcess = nullptr;
BOOL WINAPI AnswersWow64(HANDLE process, PBOOL wow64) {
  g_askedProcess = process;
  *wow64 = TRUE;
  return TRUE;
}
BOOL WINAPI AnswersNotWow64(HANDLE process, PBOOL wow64) {
  g_askedProcess = process;
  *wow64 = FALSE;
  return TRUE;
}
// Leaves the flag unwritten, so the expected false holds only if IsWindows64Bit sets it to false
// before the call.
BOOL WINAPI FailsUntouched(HANDLE process, PBOOL) {
  g_askedProcess = process;
  return FALSE;
}
// Returns failure with the flag set, the case in which the flag and the call's result disagree.
BOOL WINAPI FailsAfterSettingTheFlag(HANDLE process, PBOOL wow64) {
  g_askedProcess = process;
  *wow64 = TRUE;
  return FALSE;
}

struct ArchitectureCase {
  const char* what;
  bool is64BitProgram;
  IsWow64ProcessFn isWow64Process;
  bool is64BitWindows;
  bool asks;
};

const ArchitectureCase kArchitectureCases[] = {
    {"64-bit program", true, AnswersNotWow64, true, false},
    {"32-bit program without IsWow64Process", false, nullptr, false, false},
    {"32-bit program under WOW64", false, AnswersWow64, true, true},
    {"32-bit program on 32-bit Windows", false, AnswersNotWow64, false, true},
    {"a failed call that leaves the flag", false, FailsUntouched, false, true},
    {"the flag counts, not the call's result", false, FailsAfterSettingTheFlag, true, true},
};

TEST(Architecture, TheFlagOfIsWow64ProcessDecidesForA32BitProgram) {
  for (const ArchitectureCase& c : kArchitectureCases) {
    SCOPED_TRACE(c.what);
    // Without this, a handle recorded in the case before would pass for a call in this one.
    g_askedProcess = nullptr;
    EXPECT_EQ(IsWindows64Bit(c.is64BitProgram, c.isWow64Process), c.is64BitWindows);
    EXPECT_EQ(g_askedProcess, c.asks ? GetCurrentProcess() : nullptr);
  }
}

// A 64-bit program asks nothing: it runs on 64-bit Windows. A 32-bit program
// asks WOW64, which answers for the machine. Either way the defaults carry
// the addresses of the machine's architecture.
TEST(Architecture, A64BitProgramRunsOn64BitWindows) {
  utsname machine{};
  ASSERT_EQ(uname(&machine), 0);
  const std::string name = machine.machine;
  // Other machine names count as 32-bit.
  const bool machine64 = name == "x86_64" || name == "aarch64";
  // Only a 64-bit build can conclude something about the machine; a 32-bit one may run on either
  // kind.
  if constexpr (sizeof(void*) == 8) {
    ASSERT_TRUE(machine64) << "a 64-bit program on a " << name << " machine";
  }
  EXPECT_EQ(IsWindows64Bit(), machine64);

  CConfigStore store;
  store.LoadDefaults();
  const std::wstring seed = store.GetString("url_seed");
  const std::wstring torrent = store.GetString("torrent_address");
  // Only the ends are compared, because the server in front comes from the defaults and not from
  // this test.
  EXPECT_TRUE(seed.ends_with(machine64 ? L"/VI2011/VI2011_X64.EXE" : L"/VI2011/VI2011_X86.EXE"));
  EXPECT_TRUE(torrent.ends_with(machine64 ? L"/VI2011_x64.exe.torrent" : L"/VI2011_x86.exe.torrent"));
}

}  // namespace
