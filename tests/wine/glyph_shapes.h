// Tells drawn text from a row of empty boxes: a character the fonts cannot
// draw comes out as the same box every time, so a text whose characters are
// really drawn shows many more distinct shapes than one drawn as boxes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace driver {

// 32-bit pixels (0x00RRGGBB), row by row from the top.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> data;
};

// What lies on the screen in the rectangle now (empty when it cannot be read).
Pixels CaptureScreen(const RECT& rect);

struct GlyphShapes {
  int cells = 0;     // ink blobs between blank columns, line by line
  int distinct = 0;  // of those, how many differ in shape
};

// Ink is every pixel that differs clearly from the corner pixel (the
// background); text lines are separated by blank rows, cells within a line by
// blank columns.
GlyphShapes CountGlyphShapes(const Pixels& pixels);

// The characters of the text outside ASCII, each counted once: the least
// number of distinct shapes a drawing of the text has when every one of them
// is drawn, and more than a drawing in which they all are the same box.
int DistinctNonAsciiCharacters(const std::wstring& text);

}  // namespace driver
