// The title engine's own resampler for its one-byte-per-pixel images
// (overlay and mask shapes, their thumbnails, texture alpha): an exact area
// average on an axis that is reduced, linear interpolation between source
// pixels on an axis that is enlarged. Channels are resampled independently.
#pragma once

#include <cstdint>

// A plain pixel buffer: row 0 starts at data, rows are pitch bytes apart.
// x and y are carried for the callers and not used here.
struct PixelBufferDesc {
  uint8_t* data;
  int32_t pitch;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t bytesPerPixel;
};

// Resamples the whole source into the whole destination. The destination's
// bytes per pixel is the channel count of both sides; source pixels are
// stepped by the source's own bytes per pixel, which must hold that many
// channels. 0, or -1 with nothing written (a descriptor that does not
// describe its pixels, or no memory for the working buffers).
int32_t resampleImage(const PixelBufferDesc* source, const PixelBufferDesc* destination);

// resampleImage on two tightly packed one-byte-per-pixel buffers.
int32_t scaleImagePixels(const uint8_t* source, uint8_t* destination, int32_t sourceWidth, int32_t sourceHeight,
                         int32_t destinationWidth, int32_t destinationHeight);
