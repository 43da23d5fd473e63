// Window classes and windows: registration, creation with a synchronous
// WM_CREATE, destruction with WM_DESTROY, and the default window procedure.
#include <algorithm>
#include <cwctype>

#include "platform/linux/user32_state.h"
#include "platform/linux/window_registry.h"

namespace {

// The class registered under a name or an atom (MAKEINTRESOURCEW), or null. Needs the lock.
const layer::WindowClass* FindClassLocked(LPCWSTR className) {
  if (!className) return nullptr;
  layer::User32State& state = layer::State();
  ATOM atom = 0;
  if (IS_INTRESOURCE(className)) {
    atom = LOWORD(reinterpret_cast<ULONG_PTR>(className));
  } else {
    std::wstring folded = className;
    for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    const auto found = state.atoms.find(folded);
    if (found == state.atoms.end()) return nullptr;
    atom = found->second;
  }
  const auto found = state.classes.find(atom);
  return found == state.classes.end() ? nullptr : &found->second;
}

// Handles are never reused, so a stale one stays invalid.
HWND NewWindowHandleLocked() {
  layer::User32State& state = layer::State();
  ++state.lastWindow;
  return reinterpret_cast<HWND>(0x10000 + 2 * state.lastWindow);
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpfnWndProc || !wc->lpszClassName ||
      (!IS_INTRESOURCE(wc->lpszClassName) && !*wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (IS_INTRESOURCE(wc->lpszClassName)) {
    // Classes by atom alone are not part of this layer.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  layer::User32State& state = layer::State();
  std::lock_guard lock(state.mutex);
  if (FindClassLocked(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  const ATOM atom = layer::AddAtomLocked(wc->lpszClassName);
  if (!atom) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  state.classes.emplace(atom, layer::WindowClass{atom, wc->lpfnWndProc});
  return atom;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  layer::User32State& state = layer::State();
  std::unique_lock lock(state.mutex);
  const layer::WindowClass* windowClass = FindClassLocked(className);
  if (!windowClass) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (parent && !layer::FindWindowLocked(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const HWND hwnd = NewWindowHandleLocked();
  const WNDPROC proc = windowClass->proc;
  state.windows.emplace(hwnd,
                        std::make_shared<layer::Window>(layer::Window{hwnd, proc, parent, layer::CurrentQueueLocked()}));
  lock.unlock();

  CREATESTRUCTW create{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                       windowName, className, exStyle};
  if (proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    // The procedure refused: the window is destroyed and creation fails.
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A procedure that destroyed its window during WM_CREATE also fails the creation.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  layer::User32State& state = layer::State();
  std::unique_lock lock(state.mutex);
  const auto window = layer::FindWindowLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const std::shared_ptr<layer::MessageQueue> queue = layer::CurrentQueueLocked();
  if (window->queue != queue) {
    // Only the window's own thread may destroy it.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (window->destroying) return FALSE;
  window->destroying = true;
  lock.unlock();

  // Still a window while it handles WM_DESTROY.
  window->proc(hwnd, WM_DESTROY, 0, 0);

  lock.lock();
  state.windows.erase(hwnd);
  std::erase_if(queue->timers, [hwnd](const layer::Timer& timer) { return timer.hwnd == hwnd; });
  std::erase_if(queue->posted, [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
  // Whoever is still sending to it gets 0 instead of waiting forever.
  std::erase_if(queue->sent, [hwnd](const std::shared_ptr<layer::SentMessage>& sent) {
    if (sent->hwnd != hwnd) return false;
    layer::AbandonSentMessage(*sent);
    return true;
  });
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  layer::User32State& state = layer::State();
  std::lock_guard lock(state.mutex);
  return layer::FindWindowLocked(hwnd) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_QUERYENDSESSION:
      // The default answer lets the session end.
      return TRUE;
    default:
      return 0;
  }
}

namespace layer {

std::vector<HWND> TopLevelWindows() {
  User32State& state = State();
  std::lock_guard lock(state.mutex);
  std::vector<HWND> windows;
  for (const auto& [hwnd, window] : state.windows) {
    if (!window->parent && !window->destroying) windows.push_back(hwnd);
  }
  return windows;
}

}  // namespace layer
