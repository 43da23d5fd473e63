// The user atom table: window class names and registered message names share
// it, as on Windows, so one name always gives the same number.
#include <cwctype>

#include "platform/linux/user32_state.h"

namespace layer {

namespace {
// The first number the table hands out; below it are the system's messages.
constexpr ATOM kFirstAtom = 0xC000;
}  // namespace

ATOM AddAtomLocked(const std::wstring& name) {
  std::wstring folded = name;
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  User32State& state = State();
  const auto found = state.atoms.find(folded);
  if (found != state.atoms.end()) return found->second;
  if (state.lastAtom == 0xFFFF) return 0;  // the table is full
  const ATOM atom = state.lastAtom == 0 ? kFirstAtom : static_cast<ATOM>(state.lastAtom + 1);
  state.lastAtom = atom;
  state.atoms.emplace(std::move(folded), atom);
  return atom;
}

}  // namespace layer

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  layer::User32State& state = layer::State();
  std::lock_guard lock(state.mutex);
  return layer::AddAtomLocked(name);
}
