// Test helpers for image records: an owning handle and access to 32-bit words.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "opbridgecommon.h"

namespace imagetest {

struct ImageDeleter {
  void operator()(OpImage* image) const { opFreeImage(image); }
};
using Image = std::unique_ptr<OpImage, ImageDeleter>;

inline uint32_t word(const OpImage& image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image.data + static_cast<size_t>(image.bytesPerRow) * y + 4 * x, 4);
  return v;
}

inline void setWord(OpImage& image, int x, int y, uint32_t v) {
  std::memcpy(image.data + static_cast<size_t>(image.bytesPerRow) * y + 4 * x, &v, 4);
}

}  // namespace imagetest
