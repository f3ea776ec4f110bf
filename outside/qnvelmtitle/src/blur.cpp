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

// Divides the window sums of one pass by the window, rounded to nearest, by
// a multiplication: with 2^40 / width rounded up, the quotient is exact for
// every sum a window of 8-bit samples makes (width <= 65535).
struct WindowDivider {
  explicit WindowDivider(uint32_t width)
      : half(width / 2), factor((uint64_t(1) << 40) / width + 1) {}
  uint8_t operator()(uint32_t sum) const { return static_cast<uint8_t>((uint64_t(sum + half) * factor) >> 40); }
  uint32_t half;
  uint64_t factor;
};

// One box pass along a row of count pixels of C bytes each, from source
// into target (edges repeated), every channel in the same sweep.
template <int C>
void rowPass(const uint8_t* source, uint8_t* target, int count, int radius, const WindowDivider& divide) {
  auto at = [&](int i) { return static_cast<size_t>(std::clamp(i, 0, count - 1)) * C; };
  uint32_t sum[C] = {};
  for (int k = -radius; k <= radius; ++k)
    for (int c = 0; c < C; ++c) sum[c] += source[at(k) + size_t(c)];
  auto step = [&](int i, const uint8_t* entering, const uint8_t* leaving) {
    uint8_t* out = target + static_cast<size_t>(i) * C;
    for (int c = 0; c < C; ++c) {
      out[c] = divide(sum[c]);
      sum[c] += uint32_t(entering[c]) - uint32_t(leaving[c]);
    }
  };
  // Where the window's ends lie inside the row, they move without clamping.
  const int inner = std::min(count, radius);
  const int innerEnd = std::max(inner, count - radius - 1);
  int i = 0;
  for (; i < inner; ++i) step(i, source + at(i + radius + 1), source + at(i - radius));
  for (; i < innerEnd; ++i)
    step(i, source + static_cast<size_t>(i + radius + 1) * C, source + static_cast<size_t>(i - radius) * C);
  for (; i < count; ++i) step(i, source + at(i + radius + 1), source + at(i - radius));
}

void rowPass(const uint8_t* source, uint8_t* target, int count, int channels, int radius, const WindowDivider& divide) {
  switch (channels) {
    case 4: return rowPass<4>(source, target, count, radius, divide);
    case 3: return rowPass<3>(source, target, count, radius, divide);
    default: return rowPass<1>(source, target, count, radius, divide);
  }
}

// One box pass down the columns of rows rows of rowBytes bytes, from source
// into target, every column at once so that each row is read whole.
void columnPass(const uint8_t* source, uint8_t* target, size_t rowBytes, int rows, int radius,
                const WindowDivider& divide, std::vector<uint32_t>& sums) {
  auto row = [&](int i) { return source + static_cast<size_t>(std::clamp(i, 0, rows - 1)) * rowBytes; };
  std::fill(sums.begin(), sums.end(), 0u);
  uint32_t* sum = sums.data();
  for (int k = -radius; k <= radius; ++k) {
    const uint8_t* r = row(k);
    for (size_t x = 0; x < rowBytes; ++x) sum[x] += r[x];
  }
  for (int i = 0; i < rows; ++i) {
    uint8_t* out = target + static_cast<size_t>(i) * rowBytes;
    const uint8_t* entering = row(i + radius + 1);
    const uint8_t* leaving = row(i - radius);
    for (size_t x = 0; x < rowBytes; ++x) {
      out[x] = divide(sum[x]);
      sum[x] += uint32_t(entering[x]) - uint32_t(leaving[x]);
    }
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
    const WindowDivider divide(2u * static_cast<uint32_t>(radius) + 1u);
    std::vector<uint8_t> other(work.size());
    for (int pass = 0; pass < 2; ++pass) {
      for (int y = 0; y < height; ++y)
        rowPass(work.data() + rowBytes * static_cast<size_t>(y), other.data() + rowBytes * static_cast<size_t>(y), width,
                channels, radius, divide);
      work.swap(other);
    }
    std::vector<uint32_t> sums(rowBytes);
    for (int pass = 0; pass < 2; ++pass) {
      columnPass(work.data(), other.data(), rowBytes, height, radius, divide, sums);
      work.swap(other);
    }
  }
  for (int y = 0; y < height; ++y)
    std::memcpy(dst->data + static_cast<size_t>(dst->bytesPerRow) * y, work.data() + rowBytes * static_cast<size_t>(y),
                rowBytes);
  return 0;
}
