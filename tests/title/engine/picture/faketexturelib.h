// The texture library as the engine finds it by name, standing in for the
// real one in these tests: library textures are made from their settings
// bytes, files are looked up in a table the test fills, and every load is
// counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "opbridgecommon.h"
#include "records.h"

namespace faketx {

// Settings byte 0 says what the library gives: 0 nothing, 1 a YUVA picture,
// 3 a one-byte picture; bytes 1-2 and 3-4 hold its width and height, byte 5
// seeds its pixels.
TextureSettings librarySettings(uint8_t kind, int width, int height, uint8_t seed);

// The pixel a library picture of that seed has at (x, y).
uint32_t libraryPixel(uint8_t seed, int x, int y);

// Pictures by path (owned here, each load hands out a copy).
void addFile(const std::string& path, OpImage* picture);
void clearFiles();

struct Counts {
  int library = 0;
  int file = 0;
  int32_t lastWhich = 0;
  uint32_t lastForm = 0;
};
Counts& counts();

}  // namespace faketx

// Frees every entry of a document's texture cache.
void clearTextureCache(TitleDocument* doc);
