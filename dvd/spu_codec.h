// The 2-bit menu overlay and its sub-picture unit coder.
#pragma once
#include <cstdint>

#include "qndvdvideo.h"

// A drawing surface of one byte a pixel holding colour index 0 to 3: 0 the
// background, 1 and 2 arrow outline and fill, 3 button frames.
struct SpuBitmap {
  uint32_t width;
  uint32_t height;
  uint32_t stride;  // always the width
  uint8_t* pixels;
};

// Every unit is coded into a zero-filled buffer of this size; a unit may use
// at most SPU_MAX_UNIT bytes of it, so a lone unit is also a chain of one.
constexpr uint32_t SPU_BUFFER_BYTES = 53222;
constexpr uint32_t SPU_MAX_UNIT = 53220;

SpuBitmap* spuNewBitmap(int width, int height);
void spuFreeBitmap(SpuBitmap* bitmap);
void spuFillRect(SpuBitmap* bitmap, int x, int y, int width, int height, uint8_t value);
void spuDrawFrame(SpuBitmap* bitmap, int x, int y, int width, int height, int thickness);
// A new SPU_BUFFER_BYTES buffer released with free(), or nullptr.
uint8_t* spuEncodeBitmap(const DvdContext* disc, const uint8_t* pixels, int width, int height);
// A chain of both units and a zero size word; both inputs are released.
uint8_t* spuJoinUnits(uint8_t* first, uint8_t* second);
int spuCountUnits(const uint8_t* chain);
