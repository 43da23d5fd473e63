// _beginthreadex / _endthreadex and the handles of kernel objects.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/win32.h"

namespace {

// Shared by the test and the thread it starts. It lives on the test's stack, so the test waits for
// the thread's handle before it returns.
struct ThreadProbe {
  std::promise<void> release;
  // Must be declared after `release`, since members are initialised in that order and this one
  // takes its future.
  std::shared_future<void> released{release.get_future().share()};
  std::atomic<DWORD> id{0};
  std::atomic<bool> pastEnd{false};
  std::atomic<bool> unwound{false};
};

// Its destructor is the evidence that a thread's stack was unwound.
struct SetOnUnwind {
  std::atomic<bool>& flag;
  ~SetOnUnwind() { flag = true; }
};

unsigned EndsItself(void* arg) {
  auto& probe = *static_cast<ThreadProbe*>(arg);
  const SetOnUnwind guard{probe.unwound};
  probe.id = GetCurrentThreadId();
  probe.released.wait();
  _endthreadex(7);
  probe.pastEnd = true;  // never reached
  return 0;
}

unsigned Returns(void* arg) {
  auto& probe = *static_cast<ThreadProbe*>(arg);
  probe.id = GetCurrentThreadId();
  probe.released.wait();
  return 3;
}

struct ThreadCase {
  const char* name;
  unsigned (*start)(void*);
};

class BeginThread : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(BeginThread, RunsARealThreadWhoseHandleIsSignalledWhenItEnds) {
  ThreadProbe probe;
  unsigned threadId = 0;
  const auto handle =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, GetParam().start, &probe, 0, &threadId));
  ASSERT_TRUE(handle);
  EXPECT_NE(threadId, 0u);
  EXPECT_NE(threadId, GetCurrentThreadId());

  // The thread cannot pass released.wait() before set_value() below, so this poll times out
  // however the threads are scheduled.
  EXPECT_EQ(WaitForSingleObject(handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // still running
  probe.release.set_value();
  EXPECT_EQ(WaitForSingleObject(handle, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(handle, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // stays signalled
  EXPECT_EQ(probe.id, threadId);

  // The thread's end does not close the handle: that takes one CloseHandle, after which the same
  // value is invalid for closing and waiting alike.
  EXPECT_TRUE(CloseHandle(handle));
  // Cleared so that the error read below can only be the second close's.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Endings, BeginThread,
                         ::testing::Values(ThreadCase{"Returns", Returns}, ThreadCase{"EndsItself", EndsItself}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(EndThread, EndsTheCallingThreadAndUnwindsItsStack) {
  ThreadProbe probe;
  // Released before the thread starts, so it goes straight on to _endthreadex; this test is about
  // how it ends, not about waiting.
  probe.release.set_value();
  const auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EndsItself, &probe, 0, nullptr));
  ASSERT_TRUE(handle);
  EXPECT_EQ(WaitForSingleObject(handle, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_FALSE(probe.pastEnd);
  EXPECT_TRUE(probe.unwound);
  CloseHandle(handle);
}

TEST(Handles, PseudoAndNullHandles) {
  EXPECT_TRUE(CloseHandle(GetCurrentProcess()));  // closing the pseudo-handle does nothing
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

}  // namespace
