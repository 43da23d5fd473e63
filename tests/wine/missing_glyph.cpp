#include "tests/wine/missing_glyph.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "tests/wine/driver_support.h"
#include "tests/wine/glyph_shapes.h"
#include "tests/wine/screenshots.h"

namespace driver {

namespace {

// Unassigned in Unicode: no font has a glyph for it.
constexpr wchar_t kLackedCodePoint = 0x0378;
constexpr int kCopies = 5;
constexpr wchar_t kProbeCaption[] = L"inst_wine_driver: missing glyph";

// Copies apart, so each is a blob of its own.
std::wstring LackedText() {
  std::wstring text;
  for (int i = 0; i < kCopies; ++i) text += std::wstring(1, kLackedCodePoint) + L" ";
  return text;
}

// The blobs drawn once per copy of the lacked code point (a frame or a close
// button is drawn once, so it is no box).
Shapes Repeated(const std::optional<Pixels>& picture) {
  Shapes box;
  if (!picture) return box;
  const std::vector<Pixels> blobs = Blobs(*picture);
  // The first count wants at least kCopies equal blobs, so text drawn twice still passes. The
  // second adds each shape once: five equal boxes give one entry.
  for (const Pixels& blob : blobs)
    if (std::count(blobs.begin(), blobs.end(), blob) >= kCopies && std::count(box.begin(), box.end(), blob) == 0)
      box.push_back(blob);
  return box;
}

Shapes LearnFromWindow(const RECT& rect) { return Repeated(WaitForSteadyPicture(rect, 5s)); }

}  // namespace

Shapes LearnMessageBoxMissingGlyph() {
  const std::wstring text = LackedText();
  // MessageBoxW returns only when the box closes, so it runs on a thread of its own while this one
  // looks for the box. The text is captured by copy because a detached thread can outlive this
  // function.
  std::thread asker([text] { MessageBoxW(nullptr, text.c_str(), kProbeCaption, MB_OK); });
  HWND box = nullptr;
  WaitUntil([&] { return (box = FindDialog(kProbeCaption)) != nullptr && IsWindowVisible(box); }, 20s);
  Shapes shapes;
  if (box) {
    shapes = LearnFromWindow(MessageTextRect(box));
    // The same command as a click on OK: it ends the box, so MessageBoxW returns and join can
    // finish. The picture has to be taken before this.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    asker.join();
  } else {
    asker.detach();  // a box that never showed cannot be closed
  }
  return shapes;
}

MissingGlyph LearnMissingGlyphs() {
  MissingGlyph glyph;
  glyph.messageBox = LearnMessageBoxMissingGlyph();

  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"inst_wine_driver_probe";
  RegisterClassW(&windowClass);
  const HWND owner = CreateWindowW(windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                                   windowClass.hInstance, nullptr);
  NOTIFYICONDATAW icon = {};
  icon.cbSize = sizeof(icon);
  icon.hWnd = owner;
  icon.uID = 1;
  icon.uFlags = NIF_ICON | NIF_TIP;
  icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  const std::wstring text = LackedText();
  // The text is ten characters, five copies each with a space, so it fits szTip, szInfo and
  // szInfoTitle uncut.
  lstrcpynW(icon.szTip, text.c_str(), ARRAYSIZE(icon.szTip));
  if (Shell_NotifyIconW(NIM_ADD, &icon)) {
    WaitUntil([] { return FindShellTray() != nullptr; }, 10s);
    if (const HWND tip = HoverTrayIcon(5s)) glyph.tooltip = LearnFromWindow(WindowRect(tip));
    MovePointerAway();
    // NIM_MODIFY changes only what uFlags names, so the icon and its tip stay as they were added.
    icon.uFlags = NIF_INFO;
    lstrcpynW(icon.szInfo, text.c_str(), ARRAYSIZE(icon.szInfo));
    lstrcpynW(icon.szInfoTitle, text.c_str(), ARRAYSIZE(icon.szInfoTitle));
    Shell_NotifyIconW(NIM_MODIFY, &icon);
    HWND balloon = nullptr;
    if (WaitUntil([&] { return (balloon = FindVisibleTip(true)) != nullptr; }, 10s))
      glyph.balloon = LearnFromWindow(WindowRect(balloon));
    Shell_NotifyIconW(NIM_DELETE, &icon);
    // FindVisibleTip takes any visible balloon, so a later search could find this one if it were
    // still up.
    WaitUntil([] { return FindVisibleTip(true) == nullptr; }, 10s);
  }
  DestroyWindow(owner);
  return glyph;
}

int CountBoxes(const Pixels& picture, const Shapes& box) {
  int boxes = 0;
  for (const Pixels& shape : box) boxes += CountOccurrences(picture, shape);
  return boxes;
}

}  // namespace driver
