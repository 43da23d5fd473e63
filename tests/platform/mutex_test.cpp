// Named mutexes across real processes: a name is taken while any process
// holds it, and free again once the holder is gone, even killed outright.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/win32.h"

// Checks mutex names between this process and helpers started from the MUTEX_HOLDER program. The
// fixture points INST_LAYER_OBJECTS_DIR at a fresh folder before each test, and a spawned Holder
// inherits it through environ, so both sides look names up in the same place. A test reads the
// helper's one line to learn whether the name was taken at that moment. The variable must be set
// before a Holder is built, since a child gets its copy of the environment at the spawn.
extern char** environ;

namespace {

constexpr const wchar_t* kName = L"Global\\Tessaral_Layer_Test";
constexpr const char* kNarrowName = "Global\\Tessaral_Layer_Test";

// mutex_holder in its own process, its first line of output read back.
class Holder {
 public:
  // If the pipe or the spawn fails, m_pid stays or becomes -1 and nothing is thrown; the test
  // notices because Line() then returns an empty string.
  Holder(const char* name, const char* mode) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char* argv[] = {const_cast<char*>(MUTEX_HOLDER), const_cast<char*>(name), const_cast<char*>(mode), nullptr};
    if (posix_spawn(&m_pid, MUTEX_HOLDER, &actions, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end: while it stayed open, a child that died without
    // printing would give no end of file, and Line() would wait out its timeout.
    close(pipeFds[1]);
    m_output = pipeFds[0];
  }
  // Reaps the child before returning, so a temporary such as Holder(kNarrowName, "probe") is gone
  // by the end of its statement and cannot hold the name during the next check.
  ~Holder() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) close(m_output);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // The line it printed, waiting at most ten seconds.
  std::string Line() {
    // The loop stops at a newline, a timeout, end of file or an error, and returns what came so
    // far without the newline.
    std::string line;
    pollfd readable{m_output, POLLIN, 0};
    char c = 0;
    while (poll(&readable, 1, 10000) == 1 && read(m_output, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  void KillOutright() {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    // The destructor must not signal this pid again: once reaped, it may belong to another
    // process.
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_output = -1;
};

// Each test its own folder of lock files: its own "machine".
class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/layer-objects-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    m_dir = dir;
    setenv("INST_LAYER_OBJECTS_DIR", dir, 1);
  }
  void TearDown() override {
    unsetenv("INST_LAYER_OBJECTS_DIR");
    std::filesystem::remove_all(m_dir);
  }
  std::string m_dir;
};

TEST_F(NamedMutexTest, ASecondProcessFindsTheNameTakenUntilTheHolderIsKilled) {
  Holder holder(kNarrowName, "hold");
  ASSERT_EQ(holder.Line(), "new");

  SetLastError(0);
  const HANDLE mine = CreateMutexW(nullptr, TRUE, kName);
  EXPECT_TRUE(mine);
  // An existing name still gives a valid handle; only the last error tells the two outcomes apart,
  // so it is cleared before the call.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(CloseHandle(mine));
  // Closing this process's handle does not free the name while the holder keeps its own.
  EXPECT_EQ(Holder(kNarrowName, "probe").Line(), "exists");

  holder.KillOutright();
  SetLastError(ERROR_ALREADY_EXISTS);  // a stale value must not survive a fresh creation
  const HANDLE fresh = CreateMutexW(nullptr, TRUE, kName);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Holder(kNarrowName, "probe").Line(), "exists");

  // Closing the last handle frees the name too.
  EXPECT_TRUE(CloseHandle(fresh));
  EXPECT_EQ(Holder(kNarrowName, "probe").Line(), "new");
}

TEST_F(NamedMutexTest, NamesAreExactAndEachFolderIsItsOwnMachine) {
  const HANDLE mine = CreateMutexW(nullptr, TRUE, kName);
  ASSERT_TRUE(mine);
  EXPECT_EQ(Holder("Global\\tessaral_layer_test", "probe").Line(), "new");  // names are case-sensitive
  // Differs from kName only by a space and a slash where that has underscores, so replacing such
  // characters with one another in a lock file's name would make this "exists".
  EXPECT_EQ(Holder("Global\\Tessaral Layer/Test", "probe").Line(), "new");
  EXPECT_EQ(Holder(kNarrowName, "probe").Line(), "exists");

  char other[] = "/tmp/layer-objects-XXXXXX";
  ASSERT_TRUE(mkdtemp(other));
  setenv("INST_LAYER_OBJECTS_DIR", other, 1);
  // The name is still held through mine, but in the first folder, so a child looking in the other
  // one finds it free.
  EXPECT_EQ(Holder(kNarrowName, "probe").Line(), "new");
  setenv("INST_LAYER_OBJECTS_DIR", m_dir.c_str(), 1);
  std::filesystem::remove_all(other);
  CloseHandle(mine);
}

TEST_F(NamedMutexTest, OwnershipIsTheCreatorsUntilReleased) {
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, kName);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // recursive for its owner
  DWORD fromOther = 0;
  BOOL releasedByOther = TRUE;
  std::thread([&] {
    fromOther = WaitForSingleObject(mutex, 20);
    releasedByOther = ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(fromOther, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(releasedByOther);

  // Creation with TRUE took the mutex once and the wait above took it again, so two releases
  // succeed and the third finds no owner.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  std::thread([&] {
    // With a timeout of 0 this succeeds only if the mutex is already free, which shows that the
    // second release really gave it up.
    fromOther = WaitForSingleObject(mutex, 0);
    ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(fromOther, static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(mutex);
}

TEST_F(NamedMutexTest, ABackslashPastTheNamespaceIsRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, L"Global\\a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
