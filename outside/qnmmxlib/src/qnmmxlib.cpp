// Conversions between the YUV picture layouts; the layouts are described in the header.
#include "qnmmxlib.h"

#include <cstring>

namespace {

// Converts pictures between packed and planar YUV layouts, one row or one pair of rows at a time.
// Each exported routine first hands its arguments to valid, which tests both sides against the
// rules of their layouts, and returns -1 before touching either buffer. The loops rely on those
// tests and make no bounds checks of their own. Planar pictures are addressed through planesOf,
// while YUVA pixels travel as 32-bit words through loadWord, storeWord and the channel helpers. No
// state is kept between calls.
enum class Layout { Yuva, Yuyv, Yuv8, Yuv420 };

// For Yuv420 this is the luma row alone, since chroma rows follow from half the stride. The width
// is widened before multiplying: 600,000,000 pixels of Yuva need 2,400,000,000 bytes, more than an
// int32_t holds.
int64_t rowBytes(Layout layout, int32_t width) {
  switch (layout) {
    case Layout::Yuva: return int64_t{width} * 4;
    case Layout::Yuyv: return int64_t{width} * 2;
    case Layout::Yuv8: return int64_t{width} * 3;
    case Layout::Yuv420: return width;
  }
  return 0;
}

// Both layouts share one U and V between two neighbouring pixels, and the loops walk them in
// pairs, so an odd width would leave a pixel without a partner.
bool needsEvenWidth(Layout layout) { return layout == Layout::Yuyv || layout == Layout::Yuv420; }

bool accepts(Layout layout, int32_t stride, int32_t width, int32_t height) {
  if (needsEvenWidth(layout) && (width & 1) != 0) return false;
  // An odd stride has no exact half for the chroma rows. With width 6, stride 7 is refused
  // although it is long enough; stride 8 passes and puts chroma rows 4 bytes apart.
  if (layout == Layout::Yuv420 && ((height & 1) != 0 || (stride & 1) != 0)) return false;
  // As valid has already required a positive width, this also turns away zero and negative
  // strides, so bottom-up pictures are not accepted.
  return stride >= rowBytes(layout, width);
}

// The size must suit both layouts at once: a Yuva source of odd height is fine towards Yuv8 but
// refused towards Yuv420.
bool valid(const void* src, const void* dst, Layout from, int32_t srcStride, Layout to, int32_t dstStride,
           int32_t width, int32_t height) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return false;
  return accepts(from, srcStride, width, height) && accepts(to, dstStride, width, height);
}

// The parameters are 32-bit unsigned so that shifting luma by 24 never reaches a sign bit. Y 0x10
// with U and V 0x80 gives 0x108080FF.
inline uint32_t yuvaWord(uint32_t y, uint32_t u, uint32_t v) { return y << 24 | u << 16 | v << 8 | 0xFFu; }
inline uint8_t lumaOf(uint32_t w) { return static_cast<uint8_t>(w >> 24); }
inline uint8_t uOf(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
inline uint8_t vOf(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
// Halves round up: 100 and 101 give 202 >> 1 = 101. The sum is formed in 32 bits, so two bytes
// cannot wrap it.
inline uint8_t mean2(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }
// Adding 2 before the shift rounds to nearest, halves up: 10, 10, 10 and 12 give 44 >> 2 = 11.
inline uint8_t mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return static_cast<uint8_t>((a + b + c + d + 2) >> 2);
}

// YUVA rows are read and written through memcpy so that buffers need no alignment.
inline uint32_t loadWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
inline void storeWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }


// Byte is const uint8_t for a source and uint8_t for a destination, so one template serves both.
// With stride 8 and height 4, U starts at byte 32, V at 40, and the picture ends at 48. It relies
// on the even stride and height that accepts demands.
template <typename Byte>
auto planesOf(Byte* base, int32_t stride, int32_t height) {
  struct P {
    Byte* y;
    Byte* u;
    Byte* v;
    int64_t lumaStride;
    int64_t chromaStride;
  } p;
  p.lumaStride = stride;
  p.chromaStride = stride / 2;
  p.y = base;
  p.u = base + int64_t{stride} * height;
  p.v = p.u + p.chromaStride * (height / 2);
  return p;
}

}  // namespace

int qnmmxYUV420toYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                      int32_t height) {
  if (!valid(src, dst, Layout::Yuv420, srcStride, Layout::Yuva, dstStride, width, height)) return -1;
  auto in = planesOf(static_cast<const uint8_t*>(src), srcStride, height);
  auto* out = static_cast<uint8_t*>(dst);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* y = in.y + row * in.lumaStride;
    // Halving the row number makes rows 0 and 1 read the same chroma row, which is how chroma is
    // widened vertically.
    const uint8_t* u = in.u + (row / 2) * in.chromaStride;
    const uint8_t* v = in.v + (row / 2) * in.chromaStride;
    uint8_t* o = out + int64_t{row} * dstStride;
    for (int32_t x = 0; x < width; ++x) storeWord(o + 4 * x, yuvaWord(y[x], u[x / 2], v[x / 2]));
  }
  return 0;
}

int qnmmxYUV420toYUYV(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                      int32_t height) {
  if (!valid(src, dst, Layout::Yuv420, srcStride, Layout::Yuyv, dstStride, width, height)) return -1;
  auto in = planesOf(static_cast<const uint8_t*>(src), srcStride, height);
  auto* out = static_cast<uint8_t*>(dst);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* y = in.y + row * in.lumaStride;
    const uint8_t* u = in.u + (row / 2) * in.chromaStride;
    const uint8_t* v = in.v + (row / 2) * in.chromaStride;
    uint8_t* o = out + int64_t{row} * dstStride;
    // Both layouts have one chroma sample per pixel pair, so only the vertical direction needs
    // repeating, through row / 2 above.
    for (int32_t pair = 0; pair < width / 2; ++pair) {
      o[4 * pair + 0] = y[2 * pair];
      o[4 * pair + 1] = u[pair];
      o[4 * pair + 2] = y[2 * pair + 1];
      o[4 * pair + 3] = v[pair];
    }
  }
  return 0;
}

int qnmmxYUV8toYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                    int32_t height) {
  if (!valid(src, dst, Layout::Yuv8, srcStride, Layout::Yuva, dstStride, width, height)) return -1;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = static_cast<const uint8_t*>(src) + int64_t{row} * srcStride;
    uint8_t* o = static_cast<uint8_t*>(dst) + int64_t{row} * dstStride;
    // The source stores V, U, Y, so luma is the third byte of each pixel.
    for (int32_t x = 0; x < width; ++x) storeWord(o + 4 * x, yuvaWord(s[3 * x + 2], s[3 * x + 1], s[3 * x]));
  }
  return 0;
}

int qnmmxYUVAtoYUV420(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                      int32_t height) {
  if (!valid(src, dst, Layout::Yuva, srcStride, Layout::Yuv420, dstStride, width, height)) return -1;
  auto out = planesOf(static_cast<uint8_t*>(dst), dstStride, height);
  // Two rows are consumed per step because they share one chroma row; the even height checked by
  // valid guarantees that the bottom row exists.
  for (int32_t row = 0; row < height; row += 2) {
    const uint8_t* top = static_cast<const uint8_t*>(src) + int64_t{row} * srcStride;
    const uint8_t* bottom = top + srcStride;
    uint8_t* y0 = out.y + row * out.lumaStride;
    uint8_t* y1 = y0 + out.lumaStride;
    uint8_t* u = out.u + (row / 2) * out.chromaStride;
    uint8_t* v = out.v + (row / 2) * out.chromaStride;
    for (int32_t x = 0; x < width; x += 2) {
      // a and b are the upper pixels of a 2 x 2 block, c and d the lower ones. Each keeps its own
      // luma, while chroma is averaged over all four.
      uint32_t a = loadWord(top + 4 * x), b = loadWord(top + 4 * x + 4);
      uint32_t c = loadWord(bottom + 4 * x), d = loadWord(bottom + 4 * x + 4);
      y0[x] = lumaOf(a);
      y0[x + 1] = lumaOf(b);
      y1[x] = lumaOf(c);
      y1[x + 1] = lumaOf(d);
      u[x / 2] = mean4(uOf(a), uOf(b), uOf(c), uOf(d));
      v[x / 2] = mean4(vOf(a), vOf(b), vOf(c), vOf(d));
    }
  }
  return 0;
}

int qnmmxYUVAtoYUV8(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                    int32_t height) {
  if (!valid(src, dst, Layout::Yuva, srcStride, Layout::Yuv8, dstStride, width, height)) return -1;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = static_cast<const uint8_t*>(src) + int64_t{row} * srcStride;
    uint8_t* o = static_cast<uint8_t*>(dst) + int64_t{row} * dstStride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t w = loadWord(s + 4 * x);
      o[3 * x + 0] = vOf(w);
      o[3 * x + 1] = uOf(w);
      o[3 * x + 2] = lumaOf(w);
    }
  }
  return 0;
}

int qnmmxYUVAtoYUYV(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                    int32_t height) {
  if (!valid(src, dst, Layout::Yuva, srcStride, Layout::Yuyv, dstStride, width, height)) return -1;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = static_cast<const uint8_t*>(src) + int64_t{row} * srcStride;
    uint8_t* o = static_cast<uint8_t*>(dst) + int64_t{row} * dstStride;
    for (int32_t x = 0; x < width; x += 2) {
      uint32_t a = loadWord(s + 4 * x), b = loadWord(s + 4 * x + 4);
      // x counts pixels and moves by two, so 2 * x is the start of a four-byte group: x = 2 fills
      // bytes 4 to 7.
      o[2 * x + 0] = lumaOf(a);
      o[2 * x + 1] = mean2(uOf(a), uOf(b));
      o[2 * x + 2] = lumaOf(b);
      o[2 * x + 3] = mean2(vOf(a), vOf(b));
    }
  }
  return 0;
}

int qnmmxYUYVtoYUV420(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                      int32_t height) {
  if (!valid(src, dst, Layout::Yuyv, srcStride, Layout::Yuv420, dstStride, width, height)) return -1;
  auto out = planesOf(static_cast<uint8_t*>(dst), dstStride, height);
  for (int32_t row = 0; row < height; row += 2) {
    const uint8_t* top = static_cast<const uint8_t*>(src) + int64_t{row} * srcStride;
    const uint8_t* bottom = top + srcStride;
    uint8_t* y0 = out.y + row * out.lumaStride;
    uint8_t* y1 = y0 + out.lumaStride;
    uint8_t* u = out.u + (row / 2) * out.chromaStride;
    uint8_t* v = out.v + (row / 2) * out.chromaStride;
    for (int32_t pair = 0; pair < width / 2; ++pair) {
      y0[2 * pair] = top[4 * pair];
      y0[2 * pair + 1] = top[4 * pair + 2];
      y1[2 * pair] = bottom[4 * pair];
      y1[2 * pair + 1] = bottom[4 * pair + 2];
      // YUYV chroma is already shared across the pair, so only the two rows remain to be averaged.
      u[pair] = mean2(top[4 * pair + 1], bottom[4 * pair + 1]);
      v[pair] = mean2(top[4 * pair + 3], bottom[4 * pair + 3]);
    }
  }
  return 0;
}

int qnmmxYUYVtoYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                    int32_t height) {
  if (!valid(src, dst, Layout::Yuyv, srcStride, Layout::Yuva, dstStride, width, height)) return -1;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = static_cast<const uint8_t*>(src) + int64_t{row} * srcStride;
    uint8_t* o = static_cast<uint8_t*>(dst) + int64_t{row} * dstStride;
    for (int32_t pair = 0; pair < width / 2; ++pair) {
      // Each four-byte group becomes two words with the same chroma: pair 1 reads bytes 4 to 7 and
      // writes bytes 8 to 15.
      uint32_t u = s[4 * pair + 1], v = s[4 * pair + 3];
      storeWord(o + 8 * pair, yuvaWord(s[4 * pair], u, v));
      storeWord(o + 8 * pair + 4, yuvaWord(s[4 * pair + 2], u, v));
    }
  }
  return 0;
}
