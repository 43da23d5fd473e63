// The box a font draws for a character it lacks, as it looks in each kind of
// window the program shows: the driver draws a code point that no font has,
// in a message box and through a tray icon of its own, and keeps the blobs
// that come out once per copy drawn.
#pragma once

#include <vector>

#include "tests/wine/glyph_shapes.h"

namespace driver {

// The pictures of the box (a balloon's bold title draws another one).
using Shapes = std::vector<Pixels>;

struct MissingGlyph {
  Shapes messageBox;  // the text of a message box
  Shapes tooltip;     // the shell's tooltip of a tray icon
  Shapes balloon;     // the shell's balloon, title and text
};

// The message box's box only: the driver's own message box.
Shapes LearnMessageBoxMissingGlyph();
// The shell's too: a tray icon of the driver's own, its tooltip and a
// balloon, gone again before the program adds its icon.
MissingGlyph LearnMissingGlyphs();

// How many boxes the picture shows.
int CountBoxes(const Pixels& picture, const Shapes& box);

}  // namespace driver
