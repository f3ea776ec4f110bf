// Rectangle copies: plain row copies with overlap handling, copies with a
// format change, and copies with a colour conversion into a destination
// rectangle.
#include <new>
#include <vector>

#include "pixelcore.h"

using namespace vgc;

namespace {

// Ordering pointers into different buffers with < is unspecified in C++, so the overlap test
// compares integer addresses instead.
uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Rows run forward unless the destination starts inside the source's extent;
// then from the last row up, so an overlapping rectangle is read before it is
// overwritten. Within one row memmove takes care of the overlap.
bool copyForward(const void* src, const void* dst, const void* srcEnd) {
  // With a source at 1000 to 1400, a destination at 900 or 1400 runs forward and one at 1100 runs
  // backward. Equal addresses also count as backward, where either order would do.
  return address(dst) < address(src) || address(dst) >= address(srcEnd);
}

// Both strides count pixels, not bytes, since they are added to Pixel pointers. The callers have
// already ruled out null pointers and empty sizes, which the h - 1 below relies on.
template <typename Pixel>
void copyRows(const Pixel* src, int32_t srcStride, Pixel* dst, int32_t dstStride, int w, int h) {
  const size_t rowBytes = static_cast<size_t>(w) * sizeof(Pixel);
  // Rectangles as wide as their rows are one run of bytes.
  if (srcStride == w && dstStride == w) {
    std::memmove(dst, src, rowBytes * static_cast<size_t>(h));
    return;
  }
  // The end lies just past the last pixel of the last row, not a full stride further, so a
  // destination starting in the padding after it still counts as separate.
  const Pixel* srcEnd = src + static_cast<std::ptrdiff_t>(h - 1) * srcStride + w;
  if (copyForward(src, dst, srcEnd)) {
    for (int r = 0; r < h; ++r)
      std::memmove(dst + static_cast<std::ptrdiff_t>(r) * dstStride, src + static_cast<std::ptrdiff_t>(r) * srcStride, rowBytes);
  } else {
    for (int r = h - 1; r >= 0; --r)
      std::memmove(dst + static_cast<std::ptrdiff_t>(r) * dstStride, src + static_cast<std::ptrdiff_t>(r) * srcStride, rowBytes);
  }
}

// Source row r lands in destination rows 2r and 2r + 1, so the destination needs room for 2h rows.
// Rows run forward only: rows 0 and 1 are written before source row 1 is read, so the two
// rectangles must not share memory.
template <typename Pixel>
void doubleRows(const Pixel* src, int32_t srcStride, Pixel* dst, int32_t dstStride, int w, int h, bool swap) {
  for (int r = 0; r < h; ++r) {
    const Pixel* in = src + static_cast<std::ptrdiff_t>(r) * srcStride;
    Pixel* out0 = dst + static_cast<std::ptrdiff_t>(2 * r) * dstStride;
    Pixel* out1 = out0 + dstStride;
    if (swap) {
      for (int i = 0; i < w; ++i) {
        // The swap handles 16 bits, turning 0x1234 into 0x3412, and so fits 16-bit pixels only;
        // the 32-bit caller passes swap as false.
        const Pixel p = static_cast<Pixel>(__builtin_bswap16(in[i]));
        out0[i] = p;
        out1[i] = p;
      }
    } else {
      std::memmove(out0, in, static_cast<size_t>(w) * sizeof(Pixel));
      std::memmove(out1, in, static_cast<size_t>(w) * sizeof(Pixel));
    }
  }
}

// The staging row of vgcCopyRect: on the stack up to its usual size, on the
// heap for wider rows, and never shared between calls.
class StagingRow {
 public:
  explicit StagingRow(size_t bytes) {
    // At two bytes per pixel the local array serves rows of up to 4000 pixels. data_ then points
    // into this very object, so it must stay where it was built: a copy would still point at the
    // first one's array.
    if (bytes <= sizeof local_) {
      data_ = local_;
      return;
    }
    try {
      heap_.resize(bytes);
      data_ = heap_.data();
    } catch (const std::bad_alloc&) {
      // A failed allocation becomes a null data(), which the user has to test before staging a
      // row; no exception leaves the constructor.
      data_ = nullptr;
    }
  }
  uint8_t* data() const { return data_; }

 private:
  alignas(16) uint8_t local_[8000];
  std::vector<uint8_t> heap_;
  uint8_t* data_ = nullptr;
};

// 4:2:2 pairs into AYUV words, each source row staged first so that a
// destination over the source (it is twice as wide) reads unchanged pixels.
void packedToAYUV(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, bool skipEmpty) {
  const size_t rowBytes = 2 * static_cast<size_t>(w);
  StagingRow staging(rowBytes);
  if (staging.data() == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  const uint8_t* srcEnd = src + static_cast<std::ptrdiff_t>(h - 1) * srcStride + rowBytes;
  // One order is chosen for the whole rectangle. Staging protects a row from its own wider output,
  // while the row order protects the source rows still to be read.
  const bool forward = copyForward(src, dst, srcEnd);
  for (int n = 0; n < h; ++n) {
    const int r = forward ? n : h - 1 - n;
    std::memcpy(staging.data(), src + static_cast<std::ptrdiff_t>(r) * srcStride, rowBytes);
    uint8_t* out = dst + static_cast<std::ptrdiff_t>(r) * dstStride;
    const uint8_t* row = staging.data();
    for (int i = 0; i + 1 < w; i += 2) {
      const uint8_t* p = row + 2 * i;
      // An all-zero pair is a hole in the picture laid over the destination.
      if (skipEmpty && load32(p) == 0) continue;
      // Both pixels of a pair share U and V and become opaque. The bytes {100, 50, 150, 60} give
      // 0xFF326496 and 0xFF3C6496.
      store32(out + 4 * static_cast<size_t>(i), 0xFF000000u | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 8 | p[2]);
      store32(out + 4 * static_cast<size_t>(i) + 4, 0xFF000000u | uint32_t{p[3]} << 16 | uint32_t{p[0]} << 8 | p[2]);
    }
    if (w & 1) {
      const uint8_t* p = row + 2 * (w - 1);
      // The last pixel of an odd row has only two bytes, U and Y, so the test reads 16 bits; 32
      // would run past the staged row. As this is the row's last step, continue moves on to the
      // next row.
      if (skipEmpty && load16(p) == 0) continue;
      const uint32_t v = w > 1 ? p[-2] : 128;
      store32(out + 4 * static_cast<size_t>(w - 1), 0xFF000000u | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 8 | v);
    }
  }
}

}  // namespace

void vgcCopyRect32(const uint32_t* src, int32_t srcStride, uint32_t* dst, int32_t dstStride, int32_t w, int32_t h,
                   int32_t mode) {
  if (src == nullptr || dst == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  // Only the low 16 bits count, as a signed number: 65537 becomes 1, and 40000 becomes -25536 and
  // is dropped as empty. The strides keep their full width here, unlike in vgcCopyRect.
  w = asI16(w), h = asI16(h);
  if (w <= 0 || h <= 0) return;
  switch (mode) {
    case 0:
      copyRows(src, srcStride, dst, dstStride, w, h);
      return;
    case 1:
      doubleRows(src, srcStride, dst, dstStride, w, h, false);
      return;
    default:
      VGC_WARN(kRectSource);
      return;
  }
}

void vgcCopyRect16(const uint16_t* src, int32_t srcStride, uint16_t* dst, int32_t dstStride, int32_t w, int32_t h,
                   int32_t mode) {
  if (src == nullptr || dst == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  w = asI16(w), h = asI16(h);
  if (w <= 0 || h <= 0) return;
  // The mode numbers differ from those of vgcCopyRect32: 1 swaps bytes at the same height, and row
  // doubling is 2, or 3 with the swap.
  switch (mode) {
    case 0:
      copyRows(src, srcStride, dst, dstStride, w, h);
      return;
    case 1:
      for (int r = 0; r < h; ++r) {
        const uint16_t* in = src + static_cast<std::ptrdiff_t>(r) * srcStride;
        uint16_t* out = dst + static_cast<std::ptrdiff_t>(r) * dstStride;
        for (int i = 0; i < w; ++i) out[i] = __builtin_bswap16(in[i]);
      }
      return;
    case 2:
      doubleRows(src, srcStride, dst, dstStride, w, h, false);
      return;
    case 3:
      doubleRows(src, srcStride, dst, dstStride, w, h, true);
      return;
    default:
      VGC_WARN(kRectSource);
      return;
  }
}

void vgcCopyRect(const void* srcVoid, int32_t srcFormat, int32_t srcStride, void* dstVoid, int32_t dstFormat,
                 int32_t dstStride, int32_t w, int32_t h, uint32_t flags) {
  const auto* src = static_cast<const uint8_t*>(srcVoid);
  auto* dst = static_cast<uint8_t*>(dstVoid);
  if (src == nullptr || dst == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  const int rw = asI16(w), rh = asI16(h);
  // Strides are byte counts from 0 to 65535 here. A negative one does not walk upwards: -2 turns
  // into 65534.
  const int ss = static_cast<int>(asU16(static_cast<uint32_t>(srcStride)));
  const int ds = static_cast<int>(asU16(static_cast<uint32_t>(dstStride)));
  if (rw <= 0 || rh <= 0) return;
  // Source and destination codes share one switch key, the source above the low eight bits: 3 to 4
  // gives 0x304.
  const int pair = srcFormat << 8 | dstFormat;
  auto srcRow = [&](int r) { return src + static_cast<std::ptrdiff_t>(r) * ss; };
  auto dstRow = [&](int r) { return dst + static_cast<std::ptrdiff_t>(r) * ds; };
  // Every row's w 16-bit units unchanged.
  auto copyUnits = [&] {
    const uint8_t* srcEnd = srcRow(rh - 1) + 2 * static_cast<size_t>(rw);
    const bool forward = copyForward(src, dst, srcEnd);
    for (int n = 0; n < rh; ++n) {
      const int r = forward ? n : rh - 1 - n;
      std::memmove(dstRow(r), srcRow(r), 2 * static_cast<size_t>(rw));
    }
  };

  // This pair comes before the general test of flag bit 0 because the bit means something else for
  // it: leave the destination alone under all-zero pairs.
  if (pair == (3 << 8 | 4)) {
    packedToAYUV(src, ss, dst, ds, rw, rh, (flags & 1) != 0);
    return;
  }
  // For the other pairs bit 0 asks for a raw copy of two bytes per pixel, and the table below is
  // not consulted. The two pairs with a three-byte source are refused.
  if (flags & 1) {
    if (pair == (9 << 8 | 1) || pair == (10 << 8 | 3)) {
      VGC_WARN(kRectSource);
      return;
    }
    copyUnits();
    return;
  }
  switch (pair) {
    case 3 << 8 | 1:
    case 4 << 8 | 3:
      copyUnits();
      return;
    case 7 << 8 | 1:
      // Chroma is picked, not averaged: 0xFF326496 and 0xFF3C6698 give the bytes 0x64, 0x32, 0x98,
      // 0x3C. With an odd width the last pixel stores U and Y, and no V follows.
      for (int r = 0; r < rh; ++r) {
        const uint8_t* in = srcRow(r);
        uint8_t* out = dstRow(r);
        for (int i = 0; i < rw; ++i) {
          const uint32_t p = load32(in + 4 * static_cast<size_t>(i));
          // AYUV bytes are V, U, Y, alpha: the even pixel gives U, the odd one V.
          out[2 * i] = static_cast<uint8_t>((i & 1) ? p : p >> 8);
          out[2 * i + 1] = static_cast<uint8_t>(p >> 16);
        }
      }
      return;
    case 7 << 8 | 10:
      // The conversion wants alpha in the low byte, so each word is rotated left before it and
      // right after it. It is the full-range formula whatever flag bit 2 says, unlike in
      // vgcCopyAndConvertRect.
      for (int r = 0; r < rh; ++r) {
        const uint8_t* in = srcRow(r);
        uint8_t* out = dstRow(r);
        for (int i = 0; i < rw; ++i)
          store32(out + 4 * static_cast<size_t>(i), rotr8(fullYUVA2RGBA(rotl8(load32(in + 4 * static_cast<size_t>(i))))));
      }
      return;
    case 8 << 8 | 3:
      for (int r = 0; r < rh; ++r) {
        const uint8_t* in = srcRow(r);
        uint8_t* out = dstRow(r);
        // Alpha is ignored and every pixel is written: 0xFFFF8040 becomes 0xFC08.
        // vgcCopyAndConvertRect treats the same pair differently and skips pixels with zero alpha.
        for (int i = 0; i < rw; ++i) store16(out + 2 * static_cast<size_t>(i), argbTo565(load32(in + 4 * static_cast<size_t>(i))));
      }
      return;
    case 9 << 8 | 1:
      for (int r = 0; r < rh; ++r) {
        const uint8_t* in = srcRow(r);
        uint8_t* out = dstRow(r);
        int i = 0;
        // 24-bit YUV bytes are V, U, Y; each pair shares the mean of its chroma.
        for (; i + 1 < rw; i += 2) {
          const uint8_t* p = in + 3 * static_cast<size_t>(i);
          // The bytes are added as int, so the sum cannot wrap, and the mean rounds down: 101 and
          // 104 give 102.
          out[2 * i] = static_cast<uint8_t>((p[1] + p[4]) / 2);
          out[2 * i + 1] = p[2];
          out[2 * i + 2] = static_cast<uint8_t>((p[0] + p[3]) / 2);
          out[2 * i + 3] = p[5];
        }
        if (i < rw) {
          const uint8_t* p = in + 3 * static_cast<size_t>(i);
          // A last pixel without a partner averages its U with that of the pixel before it, found
          // two bytes back, or with itself in a row of one.
          const int before = i > 0 ? p[-2] : p[1];
          out[2 * i] = static_cast<uint8_t>((before + p[1]) / 2);
          out[2 * i + 1] = p[2];
        }
      }
      return;
    case 10 << 8 | 3:
      for (int r = 0; r < rh; ++r) {
        const uint8_t* in = srcRow(r);
        uint8_t* out = dstRow(r);
        for (int i = 0; i < rw; ++i) {
          const uint8_t* p = in + 3 * static_cast<size_t>(i);
          store16(out + 2 * static_cast<size_t>(i), pack565(p[2] >> 3, p[1] >> 2, p[0] >> 3));
        }
      }
      return;
    default:
      VGC_WARN(kRectSource);
      return;
  }
}

// x and y move the destination only; src already points at the first pixel to read. Nothing is
// clipped against the buffer, and rows are converted directly without staging, so the caller keeps
// the rectangle inside the destination and the two buffers apart.
void vgcCopyAndConvertRect(const void* srcVoid, int32_t srcType, int32_t srcStride, void* dstVoid, int32_t dstFormat,
                           int32_t dstStride, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags) {
  const auto* src = static_cast<const uint8_t*>(srcVoid);
  auto* dst = static_cast<uint8_t*>(dstVoid);
  if (src == nullptr || dst == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  const int rx = asI16(x), ry = asI16(y), rw = asI16(w), rh = asI16(h);
  const size_t ss = asU16(static_cast<uint32_t>(srcStride));
  const size_t ds = asU16(static_cast<uint32_t>(dstStride));
  const int dstBytes = dstFormat == 3 ? 2 : 4;
  const int pair = srcType << 8 | dstFormat;
  // Pairs are checked once before any row, so an unsupported one warns a single time and writes
  // nothing, even for an empty rectangle. A pair added to the row switch must be listed here too.
  switch (pair) {
    case 3 << 8 | 3: case 3 << 8 | 10: case 3 << 8 | 4: case 3 << 8 | 9: case 4 << 8 | 10: case 5 << 8 | 10:
    case 6 << 8 | 4: case 6 << 8 | 10: case 7 << 8 | 9: case 8 << 8 | 3: case 9 << 8 | 4: case 9 << 8 | 3:
    case 9 << 8 | 8: case 9 << 8 | 10:
      break;
    default:
      VGC_WARN(kRectSource);
      return;
  }
  if (rw <= 0 || rh <= 0) return;
  for (int r = 0; r < rh; ++r) {
    const uint8_t* in = src + static_cast<size_t>(r) * ss;
    uint8_t* out = dst + static_cast<size_t>(ry + r) * ds + static_cast<size_t>(rx) * dstBytes;
    auto put32 = [&](int i, uint32_t v) { store32(out + 4 * static_cast<size_t>(i), v); };
    auto put16 = [&](int i, uint16_t v) { store16(out + 2 * static_cast<size_t>(i), v); };
    switch (pair) {
      case 3 << 8 | 3:
        convertPackedRow(in, rw, flags, [&](int i, uint32_t rgba) { put16(i, rgbaTo565(rgba)); });
        break;
      case 3 << 8 | 10:
        convertPackedRow(in, rw, flags, [&](int i, uint32_t rgba) { put32(i, rotr8(rgba)); });
        break;
      case 3 << 8 | 4:
        // This widens the chroma without any colour conversion, so the flags play no part.
        forEachPackedPixel(in, rw, [&](int i, uint32_t yy, uint32_t u, uint32_t v) {
          put32(i, 0xFF000000u | yy << 16 | u << 8 | v);
        });
        break;
      case 3 << 8 | 9:
        forEachPackedPixel(in, rw, [&](int i, uint32_t yy, uint32_t u, uint32_t v) { put32(i, yuvaWord(yy, u, v, 255)); });
        break;
      case 4 << 8 | 10:
        for (int i = 0; i < rw; ++i) {
          const uint16_t p = load16(in + 2 * static_cast<size_t>(i));
          // The low bits are filled with zeros, not with copies of the high ones, so white 0xFFFF
          // becomes 0xFFF8FCF8. The marker colours get no special treatment here.
          put32(i, 0xFF000000u | static_cast<uint32_t>(red565(p) << 3) << 16 |
                       static_cast<uint32_t>(green565(p) << 2) << 8 | static_cast<uint32_t>(blue565(p) << 3));
        }
        break;
      case 5 << 8 | 10:
        // The source alpha passes through the conversion in the low byte, and the rotation brings
        // it to the top.
        for (int i = 0; i < rw; ++i) put32(i, rotr8(convertYUVA(load32(in + 4 * static_cast<size_t>(i)), flags)));
        break;
      case 6 << 8 | 4:
        for (int i = 0; i < rw; ++i) put32(i, rotr8(fullRGBA2YUVA(load32(in + 4 * static_cast<size_t>(i)))));
        break;
      case 6 << 8 | 10:
        for (int i = 0; i < rw; ++i) put32(i, rotr8(load32(in + 4 * static_cast<size_t>(i))));
        break;
      case 7 << 8 | 9:
        for (int i = 0; i < rw; ++i) put32(i, rotl8(load32(in + 4 * static_cast<size_t>(i))));
        break;
      case 8 << 8 | 3:
        for (int i = 0; i < rw; ++i) {
          const uint32_t p = load32(in + 4 * static_cast<size_t>(i));
          // Alpha acts as a switch, not a weight: zero keeps the destination pixel, and any other
          // value replaces it completely.
          if ((p >> 24) != 0) put16(i, argbTo565(p));
        }
        break;
      // Given the check above, only source type 9 gets here, with destination 3, 4, 8 or 10.
      default: {
        // 24-bit YUV triplets {V, U, Y}.
        for (int i = 0; i < rw; ++i) {
          const uint8_t* p = in + 3 * static_cast<size_t>(i);
          const uint32_t yuva = yuvaWord(p[2], p[1], p[0], 255);
          switch (dstFormat) {
            // Format 4 stays YUV and only moves alpha to the top, while the other three go through
            // the conversion the flags select.
            case 4: put32(i, rotr8(yuva)); break;
            case 3: put16(i, rgbaTo565(convertYUVA(yuva, flags))); break;
            case 8: put32(i, convertYUVA(yuva, flags)); break;
            default: put32(i, rotr8(convertYUVA(yuva, flags))); break;
          }
        }
        break;
      }
    }
  }
}
