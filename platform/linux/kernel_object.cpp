// The process's handle table, and the calls that work on any kernel object.
#include "platform/linux/kernel_object.h"

#include <mutex>
#include <unordered_map>

namespace layer {
namespace {

struct HandleEntry {
  std::shared_ptr<KernelObject> object;
  unsigned handles = 0;
};

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<HANDLE, HandleEntry> entries;
};

// Never destroyed: threads may still close handles while the process exits.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

KernelObject::~KernelObject() = default;

HANDLE OpenHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  HANDLE handle = object.get();
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  HandleEntry& entry = table.entries[handle];
  entry.object = std::move(object);
  ++entry.handles;
  return handle;
}

std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  const auto found = table.entries.find(handle);
  return found == table.entries.end() ? nullptr : found->second.object;
}

}  // namespace layer

BOOL CloseHandle(HANDLE handle) {
  // Closing the current process's pseudo-handle does nothing, as on Windows.
  if (handle == GetCurrentProcess()) return TRUE;
  std::shared_ptr<layer::KernelObject> last;  // released after the lock
  layer::HandleTable& table = layer::Table();
  {
    std::lock_guard lock(table.mutex);
    const auto found = table.entries.find(handle);
    if (found == table.entries.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--found->second.handles == 0) {
      last = std::move(found->second.object);
      table.entries.erase(found);
    }
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // The reference keeps the object alive should another thread close the handle meanwhile.
  const std::shared_ptr<layer::KernelObject> object = layer::ObjectFromHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}
