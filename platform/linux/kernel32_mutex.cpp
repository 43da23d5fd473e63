// Named mutexes. A name is taken while any process holds a handle to it: each
// holder keeps a shared flock on the name's lock file, which the kernel drops
// when the holder dies, however it dies. Ownership (the wait and ReleaseMutex)
// is an exclusive flock on a second file. Both files stay behind, empty:
// removing a lock file races with its next user.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/kernel_object.h"
#include "platform/linux/text_conversion.h"

namespace {

// The machine-wide folder of the lock files; a test may give each run its own.
constexpr const char* kObjectsDirVariable = "INST_LAYER_OBJECTS_DIR";
constexpr const char* kDefaultObjectsDir = "/tmp/.inst-layer-objects";
constexpr auto kOwnershipPoll = std::chrono::milliseconds(2);

std::string ObjectsDir() {
  const char* dir = std::getenv(kObjectsDirVariable);
  const std::string path = dir && *dir ? dir : kDefaultObjectsDir;
  // Sticky and open to all, like /tmp: every user of the machine shares the names.
  if (mkdir(path.c_str(), 01777) == 0) chmod(path.c_str(), 01777);
  return path;
}

// The file name of an object name: "Global\" names are machine-wide, any other
// name is the user's own. Bytes other than letters, digits, '_', '-' and '.'
// are escaped, so every name maps to one plain file name.
bool LockFileName(std::wstring_view name, std::string& fileName) {
  constexpr std::wstring_view kGlobal = L"Global\\";
  constexpr std::wstring_view kLocal = L"Local\\";
  std::string prefix = "local-" + std::to_string(getuid()) + "-";
  if (name.starts_with(kGlobal)) {
    name.remove_prefix(kGlobal.size());
    prefix = "global-";
  } else if (name.starts_with(kLocal)) {
    name.remove_prefix(kLocal.size());
  }
  // Beyond the namespace prefix a backslash would name a folder of objects.
  if (name.find(L'\\') != std::wstring_view::npos) return false;
  fileName = prefix;
  for (const char c : layer::NarrowUtf8(name)) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        c == '_' || c == '-' || c == '.') {
      fileName += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      fileName += '%';
      fileName += kHex[byte >> 4];
      fileName += kHex[byte & 0xF];
    }
  }
  return true;
}

int OpenLockFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // made by another user
  return fd;
}

class MutexObject final : public layer::KernelObject {
 public:
  MutexObject(int nameFd, int ownerFd) : m_nameFd(nameFd), m_ownerFd(ownerFd) {}
  ~MutexObject() override {
    if (m_nameFd >= 0) close(m_nameFd);
    if (m_ownerFd >= 0) close(m_ownerFd);
  }
  MutexObject(const MutexObject&) = delete;
  MutexObject& operator=(const MutexObject&) = delete;

  // Takes ownership; the owning thread may take it again, and must release it as often.
  DWORD Wait(DWORD ms) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (TryAcquire()) return WAIT_OBJECT_0;
      if (ms != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
      std::this_thread::sleep_for(kOwnershipPoll);
    }
  }

  bool TryAcquire() {
    std::lock_guard lock(m_mutex);
    const DWORD self = GetCurrentThreadId();
    if (m_owner == self) {
      ++m_recursion;
      return true;
    }
    if (m_owner != 0) return false;
    if (m_ownerFd >= 0 && flock(m_ownerFd, LOCK_EX | LOCK_NB) != 0) return false;
    m_owner = self;
    m_recursion = 1;
    return true;
  }

  bool Release() {
    std::lock_guard lock(m_mutex);
    if (m_owner != GetCurrentThreadId()) return false;
    if (--m_recursion == 0) {
      m_owner = 0;
      if (m_ownerFd >= 0) flock(m_ownerFd, LOCK_UN);
    }
    return true;
  }

 private:
  const int m_nameFd;   // shared lock: the name is in use
  const int m_ownerFd;  // exclusive lock: the mutex is owned
  std::mutex m_mutex;
  DWORD m_owner = 0;
  unsigned m_recursion = 0;
};

// Opens or creates the named object's files; sets existed when another handle
// (in any process) already held the name.
bool OpenNamed(LPCWSTR name, int& nameFd, int& ownerFd, bool& existed) {
  std::string fileName;
  if (!LockFileName(name, fileName)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const std::string dir = ObjectsDir();
  // Creators take turns here, so testing the name and joining it are one step.
  const int guard = OpenLockFile(dir + "/.create-guard");
  nameFd = OpenLockFile(dir + "/" + fileName + ".lock");
  ownerFd = OpenLockFile(dir + "/" + fileName + ".owner");
  if (guard < 0 || nameFd < 0 || ownerFd < 0 || flock(guard, LOCK_EX) != 0) {
    for (const int fd : {guard, nameFd, ownerFd}) {
      if (fd >= 0) close(fd);
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  existed = flock(nameFd, LOCK_EX | LOCK_NB) != 0;
  flock(nameFd, LOCK_SH);  // from exclusive or from nothing; no other creator runs meanwhile
  close(guard);            // and with it the guard's lock
  return true;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  int nameFd = -1;
  int ownerFd = -1;
  bool existed = false;
  if (name && *name && !OpenNamed(name, nameFd, ownerFd, existed)) return nullptr;
  const auto mutex = std::make_shared<MutexObject>(nameFd, ownerFd);
  // Initial ownership is only for the one who creates the mutex.
  if (initialOwner && !existed) mutex->TryAcquire();
  const HANDLE handle = layer::OpenHandle(mutex);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
  const auto mutex = layer::ObjectFromHandle<MutexObject>(handle);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!mutex->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
