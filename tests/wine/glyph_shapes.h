// What is drawn in a window, to tell drawn text from the box a font draws for
// a character it lacks: every lacked character comes out as the same box,
// pixel for pixel, in windows of one kind, so a box is recognised by its
// exact picture.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/wine/driver_support.h"

namespace driver {

// 32-bit pixels (0x00RRGGBB), row by row from the top.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> data;

  bool operator==(const Pixels&) const = default;
};

// What lies on the screen in the rectangle now (empty when it cannot be read).
Pixels CaptureScreen(const RECT& rect);

// The picture's blobs: each connected group (8 neighbours) of pixels other
// than the background (the most frequent colour), as the part of the picture
// that bounds it. Blobs that touch the picture's edge are the window's frame,
// not text, and are left out.
std::vector<Pixels> Blobs(const Pixels& picture);

// How often the part appears in the picture, pixel for pixel.
int CountOccurrences(const Pixels& picture, const Pixels& part);

// The picture of the rectangle once the window has painted it: it holds a
// blob and two pictures in a row are the same. None within the timeout.
std::optional<Pixels> WaitForSteadyPicture(const RECT& rect, milliseconds timeout);

}  // namespace driver
