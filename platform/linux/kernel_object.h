// The handle model of the layer's kernel objects: a HANDLE points at a
// KernelObject. Each handle holds one reference; CloseHandle drops it, and the
// object goes when its last handle and last other owner (a waiter, a thread
// that signals it) have let go.
#pragma once

#include <memory>

#include "platform/win32.h"

namespace layer {

struct KernelObject {
  virtual ~KernelObject();
  // Waits at most ms milliseconds (INFINITE: without limit) for the object to
  // be signalled: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
  virtual DWORD Wait(DWORD ms) = 0;
};

// A new handle to the object (the same value again if it already has one; then
// it takes one more CloseHandle to go).
HANDLE OpenHandle(std::shared_ptr<KernelObject> object);

// The object behind a live handle, or null (also for pseudo-handles).
std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> ObjectFromHandle(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(ObjectFromHandle(handle));
}

}  // namespace layer
