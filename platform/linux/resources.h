// The executable's resources as the layer sees them: on Windows the linker puts
// them into the program file; here the program's res library defines this
// table, and LoadStringW / LoadImageW read it.
#pragma once

#include <cstddef>

struct LayerStringResource {
  unsigned id;
  const wchar_t* text;
};

struct LayerResources {
  const LayerStringResource* strings;
  size_t stringCount;
  const unsigned* iconIds;
  size_t iconCount;
};

extern const LayerResources g_LayerResources;
