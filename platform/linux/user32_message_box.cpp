// MessageBoxW: a modal question on the calling thread, answered through the desktop.
#include <algorithm>

#include "platform/linux/desktop.h"

namespace {

// The buttons of each box type, in the order Windows shows them.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      return {IDOK};
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {};
  }
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  layer::MessageBoxRequest request;
  request.owner = owner;
  request.text = text != nullptr ? text : L"";
  // Windows' caption for a box without one.
  request.caption = caption != nullptr ? caption : L"Error";
  request.type = type;
  request.buttons = ButtonsOf(type);
  if (request.buttons.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int answer = layer::CurrentDesktop().AskMessageBox(request);
  // A desktop never answers with a button the box does not have.
  const bool valid = std::find(request.buttons.begin(), request.buttons.end(), answer) != request.buttons.end();
  return valid ? answer : request.buttons.back();
}
