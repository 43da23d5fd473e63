// CreateProcessW, WaitForSingleObject and GetExitCodeProcess with real
// children, and the layer's execute and elevation rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "sandbox.h"

namespace {

using desktop_tests::ReadFile;
using desktop_tests::WriteFile;

// Runs real child processes through the Windows process calls and checks start errors, arguments
// and exit codes. The fixture writes scripts without an execute bit into its sandbox, Start
// launches a command line and hands over the process handle, and WaitAndExitCode waits, reads the
// code and closes that handle, which must not be used afterwards. XDG_CACHE_HOME points into the
// same sandbox, so a test can look for leftover private copies there. Paths are widened byte by
// byte, which is right for ASCII text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class ProcessTest : public ::testing::Test {
 protected:
  // The sandbox member comes first, so the cache variable is restored before its folder goes away.
  ProcessTest() : m_cache("XDG_CACHE_HOME", (m_sandbox.Root() / "cache").string()) {}

  // A shell script as a download arrives: no execute bit.
  std::filesystem::path Script(const std::string& name, const std::string& body) {
    const std::filesystem::path path = m_sandbox.Root() / name;
    // The name may hold folders of its own, as "my dir/the tool" does.
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, "#!/bin/sh\n" + body);
    // Replaces the whole mode with 0600: the file can be read, but the system would refuse to
    // execute it in place.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
  }

  // Starts the command line; on failure returns null and the error.
  HANDLE Start(const std::wstring& commandLine, DWORD* error = nullptr) {
    // CreateProcessW takes a writable command line, so it gets a copy and not the caller's
    // constant string.
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION info{};
    // With no application name given, the program's path is found in the command line itself. That
    // is what makes the quoting and the blanks in these tests matter.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      // Read at once, before another call can replace the thread's last error.
      if (error != nullptr) *error = GetLastError();
      return nullptr;
    }
    EXPECT_NE(info.dwProcessId, 0u);
    // Closing the thread handle does not affect the child. The process handle passes to the
    // caller, who must close it.
    EXPECT_TRUE(CloseHandle(info.hThread));
    return info.hProcess;
  }

  static DWORD WaitAndExitCode(HANDLE process) {
    // The limit of 30 seconds keeps a hung child from blocking the suite for good.
    EXPECT_EQ(WaitForSingleObject(process, 30'000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    CloseHandle(process);
    return code;
  }

  std::wstring Quoted(const std::filesystem::path& path) const { return L"\"" + Wide(path.string()) + L"\""; }

  desktop_tests::Sandbox m_sandbox;
  desktop_tests::ScopedEnvironment m_cache;
};

TEST_F(ProcessTest, ExitCodesComeBackWhole) {
  struct Case {
    std::string body;
    DWORD expected;
  };
  // A Linux exit status holds 8 bits, so 255 is the largest it can carry. A number written to the
  // channel wins over the status: the fourth script exits with 0 but reports 10080, and the fifth
  // exits with 3 but reports -1, read back as 0xFFFFFFFF. A child killed by signal 9 gives 137.
  const Case cases[] = {
      {"exit 0\n", 0},
      {"exit 7\n", 7},
      {"exit 255\n", 255},
      // Codes wider than a Linux status travel through the layer's channel.
      {"echo 10080 >&$WIN32_LAYER_EXIT_CODE_FD\nexit 0\n", 10080},
      {"echo -1 >&$WIN32_LAYER_EXIT_CODE_FD\nexit 3\n", 0xFFFFFFFFu},
      {"kill -KILL $$\n", 128 + 9},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::filesystem::path script = Script("exit" + std::to_string(++n), c.body);
    HANDLE process = Start(Quoted(script));
    ASSERT_NE(process, nullptr) << c.body;
    EXPECT_EQ(WaitAndExitCode(process), c.expected) << c.body;
  }
}

TEST_F(ProcessTest, StillActiveWhileRunningAndSignalledAtItsEnd) {
  // The script polls for this file, so the test decides when the child ends. Its 600 rounds of
  // 0.05 seconds end it after about half a minute should the file never appear.
  const std::filesystem::path release = m_sandbox.Root() / "release";
  const std::filesystem::path script =
      Script("waiter", "i=0\nwhile [ ! -e '" + release.string() + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\nexit 4\n");
  HANDLE process = Start(Quoted(script));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  WriteFile(release, "");
  EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  // Waiting does not use up the signal of an ended process, so this wait and the one inside
  // WaitAndExitCode succeed as well.
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitAndExitCode(process), 4u);
}

TEST_F(ProcessTest, AMissingFileIsFileNotFound) {
  DWORD error = 0;
  EXPECT_EQ(Start(Quoted(m_sandbox.Root() / "no such file.exe"), &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProcessTest, ThePathIsTakenWholeWithItsSpacesAndTheArgumentsByWindowsRules) {
  const std::filesystem::path out = m_sandbox.Root() / "args";
  const std::filesystem::path script =
      Script("my dir/the tool", "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.string() + "'\n");
  // A decoy where an unquoted name would stop at the blank.
  Script("my", "exit 99\n");
  // The script writes its own name and then each argument on a line of its own. The quoted pair
  // must stay one argument, and \" must arrive as a plain quote.
  HANDLE process = Start(Quoted(script) + L" one \"two three\" fo\\\"ur");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitAndExitCode(process), 0u);
  EXPECT_EQ(ReadFile(out), script.string() + "\none\ntwo three\nfo\"ur\n");
}

TEST_F(ProcessTest, AnUnquotedPathWithSpacesFindsTheFirstNameThatExists) {
  // The name that stops at the blank in "sub dir" does not exist, so the search goes on to the
  // full path and leaves arg as an argument.
  const std::filesystem::path script = Script("sub dir/tool", "exit 6\n");
  HANDLE process = Start(Wide(script.string()) + L" arg");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitAndExitCode(process), 6u);
}

TEST_F(ProcessTest, AnElfBinaryWithoutExecuteBitRunsFromAPrivateCopy) {
  const std::filesystem::path shell = m_sandbox.Root() / "installer.exe";
  std::filesystem::copy_file("/bin/sh", shell);
  // copy_file carries the source's permissions over, so the execute bit has to be taken off again.
  std::filesystem::permissions(shell, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  HANDLE process = Start(Quoted(shell) + L" -c \"exit 5\"");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitAndExitCode(process), 5u);
  // The original keeps its mode; the copy is gone once the process has ended.
  EXPECT_EQ(std::filesystem::status(shell).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::filesystem::path copies = m_sandbox.Root() / "cache" / "win32-layer" / "exec";
  // Checked after the child has ended. The folder may be missing or empty; either way no copy is
  // left.
  EXPECT_TRUE(!std::filesystem::exists(copies) || std::filesystem::is_empty(copies));
}

TEST_F(ProcessTest, AnExecutableFileRunsDirectly) {
  const std::filesystem::path script = Script("direct", "exit 8\n");
  // Adds to the 0600 set by Script, giving 0700, so the file can be executed as it stands.
  std::filesystem::permissions(script, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  HANDLE process = Start(Quoted(script));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitAndExitCode(process), 8u);
}

TEST_F(ProcessTest, AFileThatIsNoProgramIsABadFormat) {
  const std::filesystem::path text = m_sandbox.Root() / "readme.txt";
  // Neither a #! line nor an ELF header, so there is nothing to run it with.
  WriteFile(text, "just text\n");
  DWORD error = 0;
  EXPECT_EQ(Start(Quoted(text), &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST_F(ProcessTest, AFileThatAsksForAdministratorIsRefusedWithElevationRequired) {
  // The script creates this file as soon as it runs, so its absence proves the refusal came before
  // the start.
  const std::filesystem::path ran = m_sandbox.Root() / "ran";
  const std::filesystem::path script =
      Script("setup.exe", "# <requestedExecutionLevel level=\"requireAdministrator\"/>\ntouch '" + ran.string() + "'\n");
  DWORD error = 0;
  EXPECT_EQ(Start(Quoted(script), &error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ELEVATION_REQUIRED));
  EXPECT_FALSE(std::filesystem::exists(ran));
  // The same file without the marker starts.
  const std::filesystem::path plain = Script("plain.exe", "# level=\"asInvoker\"\nexit 0\n");
  HANDLE process = Start(Quoted(plain));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitAndExitCode(process), 0u);
}

TEST_F(ProcessTest, BadHandlesFail) {
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x1234), &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
