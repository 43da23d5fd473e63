/*
 * Copies a screen rectangle into memory and splits it into connected shapes that can be compared
 * pixel for pixel. CaptureScreen supplies the pixels with their unused byte cleared, which the
 * exact comparisons rely on. Blobs takes the most frequent colour as background and cuts out each
 * group that stands clear of the edge. WaitForSteadyPicture joins the two, capturing repeatedly
 * until the content has settled.
 */
#include "tests/wine/glyph_shapes.h"

#include <algorithm>
#include <map>
#include <utility>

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
      // GDI may batch its calls; the flush makes the copy complete before the bitmap's memory is
      // read directly.
      GdiFlush();
      const auto* first = static_cast<const uint32_t*>(bits);
      pixels.width = width;
      pixels.height = height;
      // The bitmap owns the memory behind bits, so the pixels are copied out before it is deleted.
      // Rows of 32-bit pixels have no padding, so one run covers them all.
      pixels.data.assign(first, first + static_cast<size_t>(width) * height);
    }
    // A bitmap must not be deleted while it is selected into a device context.
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // GDI leaves the top byte undefined in this format; clearing it keeps equal colours equal.
  for (auto& pixel : pixels.data) pixel &= 0xFFFFFFu;
  return pixels;
}

namespace {

uint32_t MostFrequent(const std::vector<uint32_t>& data) {
  std::map<uint32_t, int> counts;
  std::pair<uint32_t, int> best{0, 0};
  // In a tie, the colour that reached the count first wins: for A, B, B, A the answer is B.
  for (const uint32_t pixel : data)
    if (++counts[pixel] > best.second) best = {pixel, counts[pixel]};
  return best.first;
}

Pixels Part(const Pixels& picture, int left, int top, int width, int height) {
  Pixels part{width, height, {}};
  for (int y = top; y < top + height; ++y) {
    // The requested rectangle must lie inside the picture; nothing is clipped here.
    const auto row = picture.data.begin() + static_cast<ptrdiff_t>(y) * picture.width + left;
    part.data.insert(part.data.end(), row, row + width);
  }
  return part;
}

}  // namespace

std::vector<Pixels> Blobs(const Pixels& picture) {
  std::vector<Pixels> blobs;
  if (picture.data.empty()) return blobs;
  const uint32_t background = MostFrequent(picture.data);
  const int width = picture.width;
  const int height = picture.height;
  std::vector<char> seen(picture.data.size());
  for (size_t start = 0; start < picture.data.size(); ++start) {
    if (picture.data[start] == background || seen[start]) continue;
    seen[start] = 1;
    std::vector<size_t> blob{start};
    int left = width, top = height, right = -1, bottom = -1;
    // The vector doubles as the queue of a flood fill. It grows inside the loop, so it is walked
    // by index: push_back may invalidate iterators.
    for (size_t next = 0; next < blob.size(); ++next) {
      const int x = static_cast<int>(blob[next] % width);
      const int y = static_cast<int>(blob[next] / width);
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
          const size_t i = static_cast<size_t>(ny) * width + nx;
          if (picture.data[i] != background && !seen[i]) {
            // Marking a pixel when it is queued, not when it is visited, keeps it from being
            // queued again by another neighbour.
            seen[i] = 1;
            blob.push_back(i);
          }
        }
    }
    // In a picture 10 wide, a blob must lie within columns 1 to 8 to be kept. The cut-out is the
    // whole bounding box, including background and whatever of another blob reaches into it.
    if (left > 0 && top > 0 && right < width - 1 && bottom < height - 1)
      blobs.push_back(Part(picture, left, top, right - left + 1, bottom - top + 1));
  }
  return blobs;
}

// Each position is tried, so overlapping matches count separately: a plain part 2 wide is found 3
// times in a row of 4 such pixels. A part larger than the picture gives 0.
int CountOccurrences(const Pixels& picture, const Pixels& part) {
  int count = 0;
  for (int top = 0; top + part.height <= picture.height; ++top)
    for (int left = 0; left + part.width <= picture.width; ++left) {
      bool same = true;
      for (int y = 0; same && y < part.height; ++y)
        same = std::equal(part.data.begin() + static_cast<ptrdiff_t>(y) * part.width,
                          part.data.begin() + static_cast<ptrdiff_t>(y + 1) * part.width,
                          picture.data.begin() + static_cast<ptrdiff_t>(top + y) * picture.width + left);
      count += same;
    }
  return count;
}

std::optional<Pixels> WaitForSteadyPicture(const RECT& rect, milliseconds timeout) {
  Pixels last;
  std::optional<Pixels> steady;
  WaitUntil(
      [&] {
        Pixels now = CaptureScreen(rect);
        // The first capture meets an empty last and cannot match, so at least two are needed. The
        // blob test keeps a window that is still blank, though unchanging, from passing as
        // painted.
        if (!now.data.empty() && now == last && !Blobs(now).empty()) steady = std::move(now);
        else last = std::move(now);
        return steady.has_value();
      },
      timeout);
  return steady;
}

}  // namespace driver
