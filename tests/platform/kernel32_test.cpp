// Small kernel32 calls: the temporary folder, the module file name and
// handles, IsWow64Process through GetProcAddress, the last error, the exchange.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace {

// Sets or clears TMPDIR for one test and puts the old value back.
class ScopedTmpdir {
 public:
  // Null clears the variable. The old value is copied first, as setenv and unsetenv may invalidate
  // the pointer getenv returned.
  explicit ScopedTmpdir(const char* value) {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    if (value) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ~ScopedTmpdir() {
    // An optional tells a variable that was unset from one that was empty, so either is put back
    // as it was.
    if (m_old) {
      setenv("TMPDIR", m_old->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // A copy would restore the variable a second time.
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> m_old;
};

struct TempPathCase {
  const char* tmpdir;  // null: unset
  const wchar_t* expected;
};

class TempPath : public ::testing::TestWithParam<TempPathCase> {};

TEST_P(TempPath, IsTmpdirOrTmpWithATrailingSeparator) {
  const ScopedTmpdir tmpdir(GetParam().tmpdir);
  const std::wstring expected = GetParam().expected;
  wchar_t buffer[MAX_PATH + 1];
  // On success the length is returned without the NUL.
  EXPECT_EQ(GetTempPathW(MAX_PATH + 1, buffer), expected.size());
  EXPECT_EQ(std::wstring(buffer), expected);
}

// Unset and empty both fall back to /tmp, a separator is added only where it is lacking, and the
// two UTF-8 bytes C3 A9 become the one character U+00E9.
INSTANTIATE_TEST_SUITE_P(Tmpdir, TempPath,
                         ::testing::Values(TempPathCase{nullptr, L"/tmp/"}, TempPathCase{"", L"/tmp/"},
                                           TempPathCase{"/var/scratch", L"/var/scratch/"},
                                           TempPathCase{"/var/scratch/", L"/var/scratch/"},
                                           TempPathCase{"/t\xC3\xA9mp", L"/t\u00E9mp/"}));

TEST(TempPath, TooSmallABufferGetsTheSizeWithItsNulAndIsLeftAlone) {
  const ScopedTmpdir tmpdir("/var/scratch");  // "/var/scratch/": 13 characters
  EXPECT_EQ(GetTempPathW(0, nullptr), 14u);
  wchar_t buffer[14];
  // A marker, so that a refused call that wrote into the buffer anyway would show.
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  EXPECT_EQ(GetTempPathW(13, buffer), 14u);  // room for the text but not the NUL
  EXPECT_EQ(buffer[0], L'#');
  // 14 is 13 characters and the NUL: a result below the size given means the path was written, a
  // larger one is the size needed.
  EXPECT_EQ(GetTempPathW(14, buffer), 13u);
  EXPECT_EQ(std::wstring(buffer), L"/var/scratch/");
}

std::wstring ExecutablePath() {
  wchar_t buffer[4096];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
  return std::wstring(buffer, length);
}

TEST(ModuleFileName, IsTheRealPathOfTheExecutable) {
  const std::wstring path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), L'/');
  // Compares the files the two paths lead to, so the text may differ from the link in /proc.
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(path), "/proc/self/exe"));
  wchar_t buffer[4096];
  // The executable's own module handle and null name the same module.
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), buffer, 4096), path.size());
}

TEST(ModuleFileName, TruncatesToSizeMinusOneWithANul) {
  const std::wstring path = ExecutablePath();
  const auto length = static_cast<DWORD>(path.size());
  struct Case {
    DWORD size;
    DWORD result;
    std::wstring text;
    DWORD error;
  };
  // Sizes length + 1 and length both return length; only the error tells the cut text from the
  // whole one. Size 5 holds 4 characters and the NUL and returns 5.
  const std::vector<Case> cases = {
      {length + 1, length, path, 0},
      {length, length, path.substr(0, length - 1), ERROR_INSUFFICIENT_BUFFER},
      {5, 5, path.substr(0, 4), ERROR_INSUFFICIENT_BUFFER},
      {1, 1, L"", ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    // One element more than the call is told of, to catch a write past the end.
    std::vector<wchar_t> buffer(c.size + 1, L'#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result) << "size " << c.size;
    EXPECT_EQ(std::wstring(buffer.data()), c.text) << "size " << c.size;
    EXPECT_EQ(buffer[c.size], L'#') << "size " << c.size;  // nothing past the buffer
    EXPECT_EQ(GetLastError(), c.error) << "size " << c.size;
  }
  EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 0), 0u);
}

TEST(Modules, Kernel32GivesIsWow64ProcessAndNothingElse) {
  const HMODULE exe = GetModuleHandleW(nullptr);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  ASSERT_TRUE(exe);
  ASSERT_TRUE(kernel32);
  EXPECT_NE(exe, kernel32);
  // Neither case nor the .DLL ending matters to the lookup.
  EXPECT_EQ(GetModuleHandleW(L"KERNEL32.DLL"), kernel32);
  EXPECT_EQ(GetModuleHandleW(L"nosuchmodule"), nullptr);

  using IsWow64ProcessFn = BOOL (*)(HANDLE, PBOOL);
  const auto isWow64 =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "IsWow64Process")));
  ASSERT_TRUE(isWow64);
  // Starts as TRUE so that a FALSE below must have been written by the call.
  BOOL wow64 = TRUE;
  EXPECT_TRUE(isWow64(GetCurrentProcess(), &wow64));
  if (sizeof(void*) == 8) {
    EXPECT_FALSE(wow64);  // a 64-bit process is never emulated
  }

  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchFunction"), nullptr);
  // Exports belong to their module: the name found in kernel32 is not found through the
  // executable.
  EXPECT_EQ(GetProcAddress(exe, "IsWow64Process"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(LastError, BelongsToEachThread) {
  SetLastError(ERROR_ALREADY_EXISTS);
  // Starts at 1 so that the 0 expected below is what the new thread really read.
  DWORD seenByOther = 1;
  std::thread([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  }).join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST(InterlockedExchange, StoresTheNewValueAndReturnsTheOld) {
  volatile LONG value = 3;
  EXPECT_EQ(InterlockedExchange(&value, 9), 3);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(InterlockedExchange(&value, -1), 9);
  EXPECT_EQ(value, -1);
}

}  // namespace
