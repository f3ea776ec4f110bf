// vtBlurOpImage: the soft edges and shadows of titles. Every channel is blurred
// on its own with a box of 2r + 1 pixels run twice per direction (a triangle
// kernel reaching 2r pixels to each side), edges repeated.
#include <algorithm>
#include <cstring>
#include <vector>

#include "opbridgecommon.h"
#include "qnvelmtitle.h"

namespace {

// Channels of one pixel of the packed types the blur takes, or 0.
int channelsOf(uint32_t type) {
  switch (type) {
    case OP_IMAGE_YUVA:
    case OP_IMAGE_RGBA:
      return 4;
    case OP_IMAGE_YUV24:
      return 3;
    case OP_IMAGE_BYTE:
      return 1;
    default:
      return 0;
  }
}

// One box pass over count samples that lie step bytes apart, through line (a
// copy of the samples, so the pass can write in place).
void boxPass(uint8_t* samples, int count, size_t step, int radius, std::vector<uint8_t>& line) {
  for (int i = 0; i < count; ++i) line[static_cast<size_t>(i)] = samples[step * static_cast<size_t>(i)];
  auto sample = [&](int i) -> uint32_t { return line[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
  uint32_t width = 2u * static_cast<uint32_t>(radius) + 1u;
  uint32_t sum = 0;
  for (int k = -radius; k <= radius; ++k) sum += sample(k);
  for (int i = 0; i < count; ++i) {
    samples[step * static_cast<size_t>(i)] = static_cast<uint8_t>((sum + width / 2) / width);
    sum += sample(i + radius + 1);
    sum -= sample(i - radius);
  }
}

}  // namespace

int32_t vtBlurOpImage(const OpImage* src, OpImage* dst, int32_t radius, int32_t) {
  if (src == nullptr || dst == nullptr || src->data == nullptr || dst->data == nullptr) return -1;
  if (src->width != dst->width || src->height != dst->height || src->type != dst->type) return -1;
  int channels = channelsOf(src->type);
  int width = src->width, height = src->height;
  if (channels == 0 || width < 1 || height < 1) return -1;
  size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  if (src->bytesPerRow < rowBytes || dst->bytesPerRow < rowBytes) return -1;
  // Radii beyond the picture blur no further than the picture's own size does.
  radius = std::min(radius, std::max(width, height));

  std::vector<uint8_t> work(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(work.data() + rowBytes * static_cast<size_t>(y), src->data + static_cast<size_t>(src->bytesPerRow) * y,
                rowBytes);
  if (radius > 0) {
    std::vector<uint8_t> line(static_cast<size_t>(std::max(width, height)));
    for (int pass = 0; pass < 2; ++pass)
      for (int y = 0; y < height; ++y)
        for (int c = 0; c < channels; ++c)
          boxPass(work.data() + rowBytes * static_cast<size_t>(y) + c, width, static_cast<size_t>(channels), radius,
                  line);
    for (int pass = 0; pass < 2; ++pass)
      for (size_t column = 0; column < rowBytes; ++column)
        boxPass(work.data() + column, height, rowBytes, radius, line);
  }
  for (int y = 0; y < height; ++y)
    std::memcpy(dst->data + static_cast<size_t>(dst->bytesPerRow) * y, work.data() + rowBytes * static_cast<size_t>(y),
                rowBytes);
  return 0;
}
