// _beginthreadex / _endthreadex: real POSIX threads, each with a handle that
// is signalled when the thread has ended.
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/linux/kernel_object.h"

namespace {

class ThreadObject final : public layer::KernelObject {
 public:
  DWORD Wait(DWORD ms) override {
    std::unique_lock lock(m_mutex);
    const auto ended = [this] { return m_ended; };
    if (ms == INFINITE) {
      m_changed.wait(lock, ended);
    } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), ended)) {
      return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0;
  }

  void Started(DWORD id) {
    std::lock_guard lock(m_mutex);
    m_id = id;
    m_changed.notify_all();
  }
  DWORD AwaitId() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_id != 0; });
    return m_id;
  }
  void Ended() {
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  DWORD m_id = 0;
  bool m_ended = false;
};

struct ThreadStart {
  unsigned (*start)(void*);
  void* arg;
  std::shared_ptr<ThreadObject> thread;
};

// Signals the thread's object when the thread ends, by return or by
// _endthreadex, whose unwinding runs this destructor too.
struct EndSignal {
  std::shared_ptr<ThreadObject> thread;
  ~EndSignal() { thread->Ended(); }
};

extern "C" void* RunThread(void* raw) {
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  const EndSignal signal{start->thread};
  start->thread->Started(GetCurrentThreadId());
  start->start(start->arg);
  return nullptr;
}

}  // namespace

uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned (*start)(void*), void* arg, unsigned initFlag,
                         unsigned* threadId) {
  if (!start || (initFlag & CREATE_SUSPENDED)) {
    // Suspended threads (and ResumeThread) are not part of this layer.
    errno = EINVAL;
    return 0;
  }
  auto thread = std::make_shared<ThreadObject>();
  auto* startInfo = new ThreadStart{start, arg, thread};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize) pthread_attr_setstacksize(&attributes, stackSize);
  pthread_t id;
  const int error = pthread_create(&id, &attributes, RunThread, startInfo);
  pthread_attr_destroy(&attributes);
  if (error) {
    delete startInfo;
    errno = error;
    return 0;
  }
  const DWORD tid = thread->AwaitId();
  if (threadId) *threadId = tid;
  return reinterpret_cast<uintptr_t>(layer::OpenHandle(std::move(thread)));
}

void _endthreadex(unsigned) {
  // The exit code has no reader here (there is no GetExitCodeThread).
  // Unwinds the thread's stack, destructors included, and ends it.
  pthread_exit(nullptr);
}
