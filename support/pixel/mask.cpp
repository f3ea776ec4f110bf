// Writing a prepared picture where it is not transparent, optionally on
// doubled rows (field pictures shown on a frame screen).
#include "pixelcore.h"

using namespace vgc;

namespace {

// Converts between chroma-first units (format 1) and luma-first units (format 2): 0x1234 becomes
// 0x3412.
inline uint16_t swapBytes(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

// Packed 4:2:2 at an odd destination column: the pair's chroma order is the
// other way round there, so two written neighbours exchange their chroma.
void packedRowAtOddColumn(const uint8_t* in, uint8_t* out, int w, bool lumaFirst) {
  // The swap happens at the store, so the code below can treat the low byte as chroma and the high
  // byte as luma for both destination orders.
  auto put = [&](int i, uint16_t unit) { store16(out + 2 * static_cast<size_t>(i), lumaFirst ? swapBytes(unit) : unit); };
  int i = 0;
  for (; i + 1 < w; i += 2) {
    uint16_t a = load16(in + 2 * static_cast<size_t>(i));
    uint16_t b = load16(in + 2 * static_cast<size_t>(i) + 2);
    // A unit of 0 is transparent and leaves the destination pixel as it was. The test uses the
    // source units, before any chroma is exchanged.
    const bool writeA = a != 0, writeB = b != 0;
    // With 0x5040 and 0x60C0 the stores are 0x50C0 and 0x6040: each pixel keeps its luma and V now
    // comes first. If one of the two is transparent, the other is stored with its own chroma byte,
    // because a skipped unit has no chroma to give.
    if (writeA && writeB) {
      const uint16_t chromaA = a & 0xFF, chromaB = b & 0xFF;
      a = static_cast<uint16_t>((a & 0xFF00) | chromaB);
      b = static_cast<uint16_t>((b & 0xFF00) | chromaA);
    }
    if (writeA) put(i, a);
    if (writeB) put(i + 1, b);
  }
  if (i < w) {
    const uint16_t a = load16(in + 2 * static_cast<size_t>(i));
    if (a != 0) put(i, a);
  }
}

}  // namespace

void vgcWriteRectMask(const uint8_t* src, int32_t srcType, uint32_t srcStride, uint8_t* dst, int32_t dstFormat,
                      uint32_t dstStride, int32_t x, int32_t y, int32_t w, int32_t h, int32_t mode) {
  if (src == nullptr || dst == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  const int pair = srcType << 8 | dstFormat;
  const bool doubled = mode == 1;
  bool supported;
  if (doubled) {
    // Row doubling exists only for the 16-bit pairs; mode 1 with a 32-bit source or destination is
    // logged and rejected.
    supported = pair == (4 << 8 | 3) || pair == (3 << 8 | 1) || pair == (3 << 8 | 2);
  } else {
    switch (pair) {
      case 4 << 8 | 3: case 4 << 8 | 10: case 3 << 8 | 1: case 3 << 8 | 2: case 3 << 8 | 10: case 8 << 8 | 10:
      case 7 << 8 | 10: case 7 << 8 | 4:
        supported = true;
        break;
      default:
        supported = false;
    }
  }
  if (!supported) {
    VGC_WARN(kRectSource);
    return;
  }
  // Nothing is clipped to the destination. The caller must keep the rectangle inside it, counting
  // 2 * rh rows when doubling.
  const int rx = asI16(x), ry = asI16(y), rw = asI16(w), rh = asI16(h);
  const size_t ss = asU16(srcStride);
  size_t ds = asU16(dstStride);
  if (rw <= 0 || rh <= 0) return;
  const bool wide = dstFormat == 4 || dstFormat == 10;
  // Dividing the stride by 4 first rounds it down to whole pixels, matching the mask applied to ds
  // below. A stride of 1282 counts as 320 pixels, or 1280 bytes, per row.
  uint8_t* first = wide ? dst + 4 * (static_cast<size_t>(rx) + static_cast<size_t>(ry) * (ds / 4))
                        : dst + static_cast<size_t>(ry) * ds + 2 * static_cast<size_t>(rx);
  // 32-bit pictures count their stride in whole words, on every row.
  if (wide) ds &= ~size_t{3};

  for (int r = 0; r < rh; ++r) {
    const uint8_t* in = src + static_cast<size_t>(r) * ss;
    if (doubled) {
      for (int copy = 0; copy < 2; ++copy) {
        // Source row r goes to rows 2r and 2r + 1 below the start, so row 3 fills rows 6 and 7.
        uint8_t* out = first + static_cast<size_t>(2 * r + copy) * ds;
        for (int i = 0; i < rw; ++i) {
          const uint16_t p = load16(in + 2 * static_cast<size_t>(i));
          // The transparent value depends on the source: the key constant for RGB565, zero for
          // packed pixels.
          const uint16_t skip = srcType == 4 ? kKey565 : 0;
          if (p != skip) store16(out + 2 * static_cast<size_t>(i), dstFormat == 2 ? swapBytes(p) : p);
        }
      }
      continue;
    }
    uint8_t* out = first + static_cast<size_t>(r) * ds;
    switch (pair) {
      case 4 << 8 | 3:
        for (int i = 0; i < rw; ++i) {
          const uint16_t p = load16(in + 2 * static_cast<size_t>(i));
          if (p != kKey565) store16(out + 2 * static_cast<size_t>(i), p);
        }
        break;
      case 4 << 8 | 10:
        // Every pixel is stored here, transparent ones included, so the old destination content
        // does not show through.
        for (int i = 0; i < rw; ++i)
          store32(out + 4 * static_cast<size_t>(i), rotr8(rgba565WithMarkers(load16(in + 2 * static_cast<size_t>(i)))));
        break;
      case 3 << 8 | 1:
      case 3 << 8 | 2: {
        const bool lumaFirst = dstFormat == 2;
        // An even start column has the same U and V order as the source, so units can be copied
        // one by one.
        if (rx & 1) {
          packedRowAtOddColumn(in, out, rw, lumaFirst);
        } else {
          for (int i = 0; i < rw; ++i) {
            const uint16_t p = load16(in + 2 * static_cast<size_t>(i));
            if (p != 0) store16(out + 2 * static_cast<size_t>(i), lumaFirst ? swapBytes(p) : p);
          }
        }
        break;
      }
      case 3 << 8 | 10:
        forEachPackedPixel(in, rw, [&](int i, uint32_t yy, uint32_t u, uint32_t v) {
          store32(out + 4 * static_cast<size_t>(i), rotr8(fullYUVA2RGBA(yuvaWord(yy, u, v, 255))));
        });
        break;
      case 8 << 8 | 10:
        for (int i = 0; i < rw; ++i) {
          // The whole word is compared, so a pixel with the key's colour but another alpha is
          // still written.
          const uint32_t p = load32(in + 4 * static_cast<size_t>(i));
          if (p != kKeyARGB) store32(out + 4 * static_cast<size_t>(i), p);
        }
        break;
      case 7 << 8 | 10:
        for (int i = 0; i < rw; ++i) {
          const uint32_t p = load32(in + 4 * static_cast<size_t>(i));
          // Holes are stored as 0, which erases the destination pixel instead of leaving it. An
          // alpha of 0 counts as a hole whatever the colour is.
          const bool hole = p == 0xFF010101u || p == 0xFF010202u || (p >> 24) == 0;
          store32(out + 4 * static_cast<size_t>(i), hole ? 0 : rotr8(fullYUVA2RGBA(rotl8(p))));
        }
        break;
      // Unsupported pairs returned earlier, so only this one gets here. The two marker words leave
      // the destination alone, while pixels with alpha 0 overwrite it with 0.
      default:  // 7 onto 4
        for (int i = 0; i < rw; ++i) {
          const uint32_t p = load32(in + 4 * static_cast<size_t>(i));
          if (p == 0xFF010101u || p == 0xFF010202u) continue;
          store32(out + 4 * static_cast<size_t>(i), (p >> 24) == 0 ? 0 : p);
        }
        break;
    }
  }
}
