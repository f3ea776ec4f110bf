// The texture library's picture decoder (PNG through libpng, JPEG through
// libjpeg) on any bytes: every input ends in an image or a clean null.
#include <cstddef>
#include <cstdint>

#include "opbridgecommon.h"
#include "txlib_test.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OpImage* image = txTestDecodeMemory(data, size);
  if (image != nullptr) {
    // Touch every row the record claims, so a short buffer shows.
    volatile uint8_t sink = 0;
    size_t rowBytes = static_cast<size_t>(image->width) * image->bytesPerPixel;
    for (int y = 0; y < image->height; ++y)
      for (size_t x = 0; x < rowBytes; ++x) sink = sink ^ image->data[static_cast<size_t>(image->bytesPerRow) * y + x];
    opFreeImage(image);
  }
  return 0;
}
