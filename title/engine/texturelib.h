// The texture library's calls the engine makes, found by name when first
// needed: the library is loaded by the host beside this one, and a character
// made without it keeps zeroed texture settings. Each entry has the type of the
// library's own declaration, so a call goes through a pointer of the function's
// real type.
#pragma once

#include <cstdint>

#include "txlib.h"

struct TextureLibrary {
  decltype(&txAllocPrefs) allocPrefs;
  decltype(&txSetPrefsFileName) setPrefsFileName;
  decltype(&txFreePrefs) freePrefs;
  decltype(&txSetColor) setColor;
  decltype(&txSetAlpha) setAlpha;
  decltype(&txAllocRequest) allocRequest;
  decltype(&txGetPrefs) getPrefs;
  decltype(&txFreeRequest) freeRequest;
  decltype(&txGetOpImage) getOpImage;
  decltype(&txGetOpImageFile) getOpImageFile;
  decltype(&txGetColor) getColor;
};

const TextureLibrary& textureLibrary();
