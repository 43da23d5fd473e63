#include "tests/wine/glyph_shapes.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace driver {

Pixels CaptureScreen(const RECT& rect) {
  Pixels pixels;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return pixels;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    const HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY)) {
      GdiFlush();
      const auto* first = static_cast<const uint32_t*>(bits);
      pixels.width = width;
      pixels.height = height;
      pixels.data.assign(first, first + static_cast<size_t>(width) * height);
    }
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (auto& pixel : pixels.data) pixel &= 0xFFFFFFu;
  return pixels;
}

namespace {

int Luminance(uint32_t pixel) {
  return (299 * ((pixel >> 16) & 0xFF) + 587 * ((pixel >> 8) & 0xFF) + 114 * (pixel & 0xFF)) / 1000;
}

}  // namespace

GlyphShapes CountGlyphShapes(const Pixels& pixels) {
  GlyphShapes shapes;
  if (pixels.data.empty()) return shapes;
  const int background = Luminance(pixels.data[0]);
  auto ink = [&](int x, int y) {
    return std::abs(Luminance(pixels.data[static_cast<size_t>(y) * pixels.width + x]) - background) > 96;
  };
  auto rowHasInk = [&](int y) {
    for (int x = 0; x < pixels.width; ++x)
      if (ink(x, y)) return true;
    return false;
  };
  std::set<std::string> seen;
  for (int top = 0; top < pixels.height;) {
    if (!rowHasInk(top)) {
      ++top;
      continue;
    }
    int bottom = top;
    while (bottom < pixels.height && rowHasInk(bottom)) ++bottom;
    auto columnHasInk = [&](int x) {
      for (int y = top; y < bottom; ++y)
        if (ink(x, y)) return true;
      return false;
    };
    for (int left = 0; left < pixels.width;) {
      if (!columnHasInk(left)) {
        ++left;
        continue;
      }
      int right = left;
      while (right < pixels.width && columnHasInk(right)) ++right;
      // The cell's shape: its size and its ink, cut to the rows it inks.
      int first = bottom;
      int last = top;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
          if (ink(x, y)) {
            first = std::min(first, y);
            last = std::max(last, y);
          }
      std::string shape = std::to_string(right - left) + "x" + std::to_string(last - first + 1) + ":";
      for (int y = first; y <= last; ++y)
        for (int x = left; x < right; ++x) shape += ink(x, y) ? '#' : '.';
      seen.insert(shape);
      ++shapes.cells;
      left = right;
    }
    top = bottom;
  }
  shapes.distinct = static_cast<int>(seen.size());
  return shapes;
}

int DistinctNonAsciiCharacters(const std::wstring& text) {
  std::set<wchar_t> characters;
  for (const wchar_t c : text)
    if (c > 0x7F) characters.insert(c);
  return static_cast<int>(characters.size());
}

}  // namespace driver
