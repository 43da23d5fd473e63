// The per-user Run key on XDG autostart: one desktop entry per value.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "sandbox.h"

namespace {

using desktop_tests::ReadFile;

// Drives the registry calls against a temporary folder that stands in for the user's configuration
// directory, and checks the desktop files that come out. The fixture points XDG_CONFIG_HOME into
// its sandbox; a test then makes the autostart folder, opens the key, writes values through
// SetText and compares the resulting file, byte for byte, with the text Entry builds. Opening
// fails until that folder exists, so MakeAutostart has to come before Open.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class AutostartRegistryTest : public ::testing::Test {
 protected:
  // Relies on m_sandbox being declared before m_config: the folder exists when the variable is
  // set, and the variable is restored before the folder is removed.
  AutostartRegistryTest() : m_config("XDG_CONFIG_HOME", (m_sandbox.Root() / "config").string()) {}

  std::filesystem::path Autostart() const { return m_sandbox.Root() / "config" / "autostart"; }
  void MakeAutostart() const { std::filesystem::create_directories(Autostart()); }

  // A fatal assertion needs a function returning void, so a failed open is just recorded here and
  // the test goes on with the null key.
  HKEY Open() {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
    return key;
  }
  // As the program writes REG_SZ: the text and its NUL, counted in bytes.
  static LSTATUS SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    // For L"ab" this counts three characters, the two letters and the NUL, times sizeof(WCHAR).
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  }
  static std::string Entry(const std::string& name, const std::string& exec) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
  }

  desktop_tests::Sandbox m_sandbox;
  desktop_tests::ScopedEnvironment m_config;
};

TEST_F(AutostartRegistryTest, OpeningNeverCreatesTheAutostartFolder) {
  // Starts non-null so that the null check below proves the failed call cleared the handle itself.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_WRITE, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  // Looks at the parent folder, which shows that no part of the path was created on the way.
  EXPECT_FALSE(std::filesystem::exists(m_sandbox.Root() / "config"));
}

TEST_F(AutostartRegistryTest, OnlyTheRunKeyOfTheCurrentUserExists) {
  // With the folder in place, the failures below come from the key asked for and not from a
  // missing folder.
  MakeAutostart();
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0, KEY_WRITE, &key),
            ERROR_FILE_NOT_FOUND);
  // Another root key is a bad handle, which callers can tell apart from an unknown path under the
  // right root.
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002)), kRunKey, 0, KEY_WRITE, &key),
            ERROR_INVALID_HANDLE);
  // Registry paths ignore case.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\microsoft\\windows\\currentversion\\run", 0, KEY_WRITE, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The first close ends the handle, so closing it twice is reported and does not pass silently.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(AutostartRegistryTest, WritingAValueMakesADesktopEntryThatRunsItsData) {
  MakeAutostart();
  const HKEY key = Open();
  ASSERT_EQ(SetText(key, L"inst_abc", L"\"/home/user/Downloads/inst_abc\" -manual"), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(Autostart() / "inst_abc.desktop"), Entry("inst_abc", "\"/home/user/Downloads/inst_abc\" -manual"));
  RegCloseKey(key);
}

TEST_F(AutostartRegistryTest, ExecRunsTheSameArgumentsAsTheCommandLine) {
  MakeAutostart();
  const HKEY key = Open();
  struct Case {
    std::wstring data;
    std::string exec;
  };
  // The left column is the registry data, the right one the text after Exec=. In the third case
  // a$b first becomes a\$b by the quoting rule and then a\\$b in the file, which the C++ literal
  // spells with four backslashes. Quotes stay where the data has them, and the bare path gains
  // none.
  const Case cases[] = {
      {L"\"/opt/my dir/inst\" -manual", "\"/opt/my dir/inst\" -manual"},
      {L"/opt/inst -manual", "/opt/inst -manual"},
      // $ and \ take a backslash inside quotes, then the file doubles every backslash; % is doubled.
      {L"\"/opt/a$b/in%st\" -manual", "\"/opt/a\\\\$b/in%%st\" -manual"},
      {L"\"/opt/it's/inst\"", "\"/opt/it's/inst\""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetText(key, L"inst", c.data), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(Autostart() / "inst.desktop"), Entry("inst", c.exec));
  }
  RegCloseKey(key);
}

TEST_F(AutostartRegistryTest, WritingAgainOverwritesTheOneEntry) {
  MakeAutostart();
  const HKEY key = Open();
  ASSERT_EQ(SetText(key, L"inst", L"/a/inst -manual"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, L"inst", L"/b/inst -manual"), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(Autostart() / "inst.desktop"), Entry("inst", "/b/inst -manual"));
  // Counting the folder's files also rules out a second entry or a leftover temporary file beside
  // inst.desktop.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Autostart()), std::filesystem::directory_iterator()), 1);
  RegCloseKey(key);
}

TEST_F(AutostartRegistryTest, DeletingRemovesOnlyThatValue) {
  MakeAutostart();
  // Put there directly, not through the key, so that the deletion has a neighbour it must leave
  // untouched.
  desktop_tests::WriteFile(Autostart() / "other.desktop", Entry("other", "/usr/bin/other"));
  const HKEY key = Open();
  ASSERT_EQ(SetText(key, L"inst", L"/a/inst -manual"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"inst"), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(Autostart() / "inst.desktop"));
  // Deleting a value that is already gone is an error, not a quiet success.
  EXPECT_EQ(RegDeleteValueW(key, L"inst"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadFile(Autostart() / "other.desktop"), Entry("other", "/usr/bin/other"));
  RegCloseKey(key);
}

TEST_F(AutostartRegistryTest, OtherTypesAndNamesFailAndWriteNothing) {
  MakeAutostart();
  const HKEY key = Open();
  const DWORD number = 1;
  EXPECT_EQ(RegSetValueExW(key, L"inst", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_NOT_SUPPORTED);
  EXPECT_EQ(SetText(key, L"", L"/a/inst"), ERROR_INVALID_PARAMETER);
  // A value's name becomes its file name, so this one would put the entry in the folder above
  // autostart.
  EXPECT_EQ(SetText(key, L"../escape", L"/a/inst"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetText(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(12345)), L"inst", L"/a/inst"), ERROR_INVALID_HANDLE);
  // Data that is not whole wide characters.
  EXPECT_EQ(RegSetValueExW(key, L"inst", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"ab"), 3), ERROR_INVALID_PARAMETER);
  // Covers the five rejected writes above together: wrong type, empty name, name with a path,
  // unknown key and a partial character.
  EXPECT_TRUE(std::filesystem::is_empty(Autostart()));
  RegCloseKey(key);
}

}  // namespace
