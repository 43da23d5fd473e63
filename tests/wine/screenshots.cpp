/*
 * Passes picture requests to the runner as files in a signals folder, and finds and hovers over
 * the shell's tray icon. HoverTrayIcon ties the tray functions together: pointer away, find the
 * tray, move to its icon, then poll FindVisibleTip. The rectangle helpers work in screen
 * coordinates, and WindowRect gives an empty rectangle for a null window, which TrayIconCentre
 * relies on.
 */
#include "tests/wine/screenshots.h"

#include <algorithm>
#include <string>

namespace driver {

bool RequestScreenshot(const std::wstring& signals, const std::wstring& name, RECT rect, milliseconds timeout) {
  const std::wstring request = signals + L"shoot-" + name;
  const std::wstring done = signals + L"shot-" + name;
  // An answer left by an earlier request of the same name would end the wait at once, so it goes
  // before the new request appears.
  DeleteIfThere(done);
  // The line holds left, top, width and height: a rectangle from (10, 20) to (110, 70) becomes "10
  // 20 100 50".
  const std::string line = std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                           std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top) +
                           "\n";
  // Written aside and renamed, so the runner never reads half a request.
  const std::wstring aside = request + L".part";
  const HANDLE file = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  if (!MoveFileExW(aside.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  const bool taken = WaitUntil([&] { return FileExists(done); }, timeout);
  // Withdrawn after a timeout as well, so an unanswered request does not stay in the folder.
  DeleteIfThere(request);
  return taken;
}

HWND FindShellTray() {
  // Wine's X11 driver keeps its own tray window when the desktop has no notification area.
  if (const HWND standalone = FindWindowW(L"__winex11_standalone_tray", nullptr)) return standalone;
  return FindWindowW(L"Shell_TrayWnd", nullptr);
}

POINT TrayIconCentre(HWND tray) {
  // The icons are the tray's child windows; without one, the client area's first square.
  RECT rect = WindowRect(GetWindow(tray, GW_CHILD));
  if (rect.right <= rect.left) {
    GetClientRect(tray, &rect);
    // Client coordinates start at 0, so both corners are mapped to the screen. A client area 200
    // wide and 24 high is then cut to its first 24 x 24 square, whose centre is 12 pixels in.
    MapWindowPoints(tray, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    rect.right = rect.left + std::min(rect.right - rect.left, rect.bottom - rect.top);
  }
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void MovePointerTo(POINT point) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  // Two moves: a tooltip control wants to see the pointer move within its tool.
  for (const int step : {-1, 0}) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Absolute mouse input runs from 0 to 65535 across the screen: on a width of 1920, pixel 1919
    // gives 65535. The first pass lands one pixel to the left, the second on the point itself.
    input.mi.dx = ((point.x + step) * 65535) / std::max(1, width - 1);
    input.mi.dy = (point.y * 65535) / std::max(1, height - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof(input));
    Sleep(200);
  }
}

namespace {

struct TipSearch {
  bool balloon;
  HWND found;
};

// Returning TRUE goes on to the next window; FALSE stops at the first match, which is left in the
// TipSearch.
BOOL CALLBACK FindTip(HWND window, LPARAM search) {
  auto* wanted = reinterpret_cast<TipSearch*>(search);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (lstrcmpiW(className, L"tooltips_class32") != 0 || !IsWindowVisible(window)) return TRUE;
  const bool balloon = (GetWindowLongW(window, GWL_STYLE) & 0x40 /* TTS_BALLOON */) != 0;
  if (balloon != wanted->balloon) return TRUE;
  wanted->found = window;
  return FALSE;
}

}  // namespace

HWND FindVisibleTip(bool balloon) {
  TipSearch search{balloon, nullptr};
  EnumWindows(FindTip, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND HoverTrayIcon(milliseconds timeout) {
  MovePointerAway();
  const HWND tray = FindShellTray();
  if (!tray) return nullptr;
  MovePointerTo(TrayIconCentre(tray));
  HWND tip = nullptr;
  WaitUntil([&] { return (tip = FindVisibleTip(false)) != nullptr; }, timeout);
  return tip;
}

void MovePointerAway() { MovePointerTo({GetSystemMetrics(SM_CXSCREEN) - 10, GetSystemMetrics(SM_CYSCREEN) - 10}); }

std::wstring ShownText(HWND window) {
  wchar_t text[1024] = {};
  DWORD_PTR length = 0;
  // The timeout of 2,000 ms and SMTO_ABORTIFHUNG keep a window that does not respond from blocking
  // the driver.
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &length))
    return {};
  // The length is capped at 1023, the most characters the buffer holds beside its null.
  return std::wstring(text, std::min<DWORD_PTR>(length, 1023));
}

RECT WindowRect(HWND window) {
  RECT rect = {};
  if (window) GetWindowRect(window, &rect);
  return rect;
}

RECT MessageTextRect(HWND dialog) {
  RECT rect = WindowRect(DialogTextControl(dialog));
  InflateRect(&rect, 2, 2);
  return rect;
}

RECT Around(const RECT& a, const RECT& b) {
  RECT both = {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
  const LONG margin = 8;
  // The margin is cut at the screen's edges: a left edge of 5 becomes 0, not -3.
  both.left = std::max<LONG>(0, both.left - margin);
  both.top = std::max<LONG>(0, both.top - margin);
  both.right = std::min<LONG>(GetSystemMetrics(SM_CXSCREEN), both.right + margin);
  both.bottom = std::min<LONG>(GetSystemMetrics(SM_CYSCREEN), both.bottom + margin);
  return both;
}

}  // namespace driver
