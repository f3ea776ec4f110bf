// Fills and tints of rectangles: plain fills, blended fills, native-word
// fills and the contrast reduction of GUI backgrounds.
#include <cwchar>

#include "pixelcore.h"

using namespace vgc;

namespace {

// Every fill writes a 4-byte pattern (one 32-bit pixel, one 4:2:2 pair or two
// RGB565 pixels) over whole rows. Rows that start on a word boundary are
// written by the C library's 32-bit fill (wmemset: wchar_t is a 32-bit word
// here, no text is involved), which runs at memset speed; others get
// one row of the pattern prepared on the caller's stack and copied in pieces.
// The piece size is a multiple of the pattern period, so every piece starts in
// phase, rows of any width fit, and fills may run on several threads at once.
constexpr size_t kFillRowBytes = 16000;

static_assert(sizeof(wchar_t) == 4, "the row fill writes 32-bit words through wmemset");

void fillAlignedRow(uint32_t* out, size_t words, uint32_t word) {
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
  // Long runs go to the processor's string store, as the C library's memset
  // does for its long runs; the sanitizer build keeps the checked library call.
  if (words >= 512) {
    asm volatile("rep stosl" : "+D"(out), "+c"(words) : "a"(word) : "memory");
    return;
  }
#endif
  std::wmemset(reinterpret_cast<wchar_t*>(out), static_cast<wchar_t>(word), words);
}

void fillRows(uint8_t* first, uint32_t stride, size_t rowBytes, int h, const uint8_t (&pattern)[4]) {
  // A rectangle as wide as its rows is one run of bytes.
  if (rowBytes == stride && (rowBytes & 3) == 0 && h > 1) {
    rowBytes *= static_cast<size_t>(h);
    h = 1;
  }
  uint32_t word;
  std::memcpy(&word, pattern, 4);
  const bool aligned = (reinterpret_cast<uintptr_t>(first) & 3) == 0 && (h == 1 || (stride & 3) == 0);
  if (aligned) {
    for (int r = 0; r < h; ++r) {
      uint8_t* out = first + static_cast<size_t>(r) * stride;
      fillAlignedRow(reinterpret_cast<uint32_t*>(out), rowBytes / 4, word);
      if (rowBytes & 2) std::memcpy(out + (rowBytes & ~size_t{3}), pattern, 2);
    }
    return;
  }
  alignas(16) uint8_t row[kFillRowBytes];
  const size_t piece = std::min(rowBytes, kFillRowBytes);
  for (size_t i = 0; i < piece; ++i) row[i] = pattern[i & 3];
  for (int r = 0; r < h; ++r) {
    uint8_t* out = first + static_cast<size_t>(r) * stride;
    for (size_t off = 0; off < rowBytes; off += piece) std::memcpy(out + off, row, std::min(piece, rowBytes - off));
  }
}

void wordPattern(uint32_t word, uint8_t (&pattern)[4]) { std::memcpy(pattern, &word, 4); }

void fillWriting(uint32_t colour, uint8_t* buffer, int format, uint32_t stride, int phase, int x, int y, int w,
                 int h) {
  const bool transparent = (colour & 0xFF) == 0;
  const uint8_t yByte = static_cast<uint8_t>(colour >> 24);
  const uint8_t uByte = static_cast<uint8_t>(colour >> 16);
  const uint8_t vByte = static_cast<uint8_t>(colour >> 8);
  uint8_t pattern[4];
  int bytesPerPixel = 4;
  switch (format) {
    case 1:
    case 2: {
      bytesPerPixel = 2;
      uint8_t first = carriesV(x, phase) ? vByte : uByte;
      uint8_t second = carriesV(x, phase) ? uByte : vByte;
      uint8_t luma = yByte;
      if (transparent) first = second = 128, luma = 0;
      if (format == 1) {
        pattern[0] = first, pattern[1] = luma, pattern[2] = second, pattern[3] = luma;
      } else {
        pattern[0] = luma, pattern[1] = first, pattern[2] = luma, pattern[3] = second;
      }
      break;
    }
    case 3: {
      bytesPerPixel = 2;
      const uint16_t p = transparent ? kClear565 : rgbaTo565(fullYUVA2RGBA(colour));
      std::memcpy(pattern, &p, 2);
      std::memcpy(pattern + 2, &p, 2);
      break;
    }
    case 4:
      wordPattern(transparent ? 0x00108080u : rotr8(colour), pattern);
      break;
    case 9:
      wordPattern(transparent ? 0x010101FFu : colour, pattern);
      break;
    case 10:
      // The transparent fill writes the clear marker still in its RGBA
      // arrangement rotated once more, as callers have always received it.
      wordPattern(rotr8(transparent ? kClearARGB : fullYUVA2RGBA(colour)), pattern);
      break;
    default:
      VGC_WARN(kRectSource);
      return;
  }
  uint8_t* first = buffer + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytesPerPixel;
  fillRows(first, stride, static_cast<size_t>(w) * bytesPerPixel, h, pattern);
}

void fillBlending(uint32_t colour, uint8_t* buffer, int format, uint32_t stride, int phase, int x, int y, int w,
                  int h) {
  const int a = static_cast<int>(colour & 0xFF);
  const int cy = static_cast<int>(byteAt(colour, 24));
  const int cu = static_cast<int>(byteAt(colour, 16));
  const int cv = static_cast<int>(byteAt(colour, 8));
  switch (format) {
    case 1:
    case 2: {
      const int chromaByte = format == 1 ? 0 : 1;
      for (int r = 0; r < h; ++r) {
        uint8_t* p = buffer + static_cast<size_t>(y + r) * stride + 2 * static_cast<size_t>(x);
        for (int i = 0; i < w; ++i, p += 2) {
          const int chroma = carriesV(x + i, phase) ? cv : cu;
          p[chromaByte] = static_cast<uint8_t>(blend(chroma, p[chromaByte], a));
          p[1 - chromaByte] = static_cast<uint8_t>(blend(cy, p[1 - chromaByte], a));
        }
      }
      return;
    }
    case 4:
    case 10: {
      int c0 = cv, c1 = cu, c2 = cy;
      if (format == 10) {
        const uint32_t rgba = fullYUVA2RGBA(colour);
        c0 = static_cast<int>(byteAt(rgba, 8)), c1 = static_cast<int>(byteAt(rgba, 16));
        c2 = static_cast<int>(byteAt(rgba, 24));
      }
      for (int r = 0; r < h; ++r) {
        uint8_t* p = buffer + static_cast<size_t>(y + r) * stride + 4 * static_cast<size_t>(x);
        for (int i = 0; i < w; ++i, p += 4) {
          p[0] = static_cast<uint8_t>(blend(c0, p[0], a));
          p[1] = static_cast<uint8_t>(blend(c1, p[1], a));
          p[2] = static_cast<uint8_t>(blend(c2, p[2], a));
        }
      }
      return;
    }
    case 3: {
      const uint32_t rgba = fullYUVA2RGBA(colour);
      const int cr = static_cast<int>(byteAt(rgba, 24) >> 3 << 3);
      const int cg = static_cast<int>(byteAt(rgba, 16) >> 2 << 2);
      const int cb = static_cast<int>(byteAt(rgba, 8) >> 3 << 3);
      const int keep = 255 - a;
      for (int r = 0; r < h; ++r) {
        uint8_t* p = buffer + static_cast<size_t>(y + r) * stride + 2 * static_cast<size_t>(x);
        for (int i = 0; i < w; ++i, p += 2) {
          const uint16_t old = load16(p);
          const int g = (green565(old) * 4 * keep + cg * a + 512) / 255;
          const int red = (cr * a + red565(old) * 8 * keep + 1024) / 255;
          // Dividing by 8 x 255 leaves blue in its 5-bit field already.
          const int b = (cb * a + blue565(old) * 8 * keep + 1024) / 2040;
          store16(p, pack565(red >> 3, g >> 2, b));
        }
      }
      return;
    }
    default:
      VGC_WARN(kRectSource);
      return;
  }
}

int mixPercent(int64_t percent, int old, int colour) {
  // Percentages above 100 push away from the colour; the callers clamp the result.
  return static_cast<int>(std::clamp<int64_t>((percent * old + (100 - percent) * colour) / 100, -1, 256));
}

}  // namespace

void vgcRectFill(uint32_t colour, uint8_t* buffer, int32_t format, uint32_t stride, int32_t phase, int32_t x,
                 int32_t y, int32_t w, int32_t h, uint32_t flags) {
  if (buffer == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  const int rx = asI16(x), ry = asI16(y), rw = asI16(w), rh = asI16(h);
  stride = asU16(stride);
  if (rw <= 0 || rh <= 0) return;
  if (flags & 1)
    fillBlending(colour, buffer, format, stride, phase, rx, ry, rw, rh);
  else
    fillWriting(colour, buffer, format, stride, phase, rx, ry, rw, rh);
}

void vgcRectFillNative(uint32_t word, uint32_t* buffer, int32_t format, uint32_t stride, int32_t x, int32_t y,
                       int32_t w, int32_t h) {
  if (buffer == nullptr || (format != 4 && format != 10)) {
    VGC_WARN(kRectSource);
    return;
  }
  const int rx = asI16(x), ry = asI16(y), rw = asI16(w), rh = asI16(h);
  stride = asU16(stride);
  if (rw <= 0 || rh <= 0) return;
  uint8_t pattern[4];
  wordPattern(word, pattern);
  uint8_t* first = reinterpret_cast<uint8_t*>(buffer) + static_cast<size_t>(ry) * stride + 4 * static_cast<size_t>(rx);
  fillRows(first, stride, 4 * static_cast<size_t>(rw), rh, pattern);
}

void vgcReduceContrast(uint8_t* buffer, int32_t format, uint32_t stride, int32_t, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t, uint32_t colour, uint32_t percent) {
  if (buffer == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  const int rx = asI16(x), ry = asI16(y), rw = asI16(w), rh = asI16(h);
  stride = asU16(stride);
  if (rw <= 0 || rh <= 0) return;
  const int64_t e = percent;
  const int cy = static_cast<int>(byteAt(colour, 24));
  const int cu = static_cast<int>(byteAt(colour, 16));
  const int cv = static_cast<int>(byteAt(colour, 8));
  const uint32_t rgba = fullYUVA2RGBA(colour);
  const int cr = static_cast<int>(byteAt(rgba, 24));
  const int cg = static_cast<int>(byteAt(rgba, 16));
  const int cb = static_cast<int>(byteAt(rgba, 8));
  for (int r = 0; r < rh; ++r) {
    const size_t rowOffset = static_cast<size_t>(ry + r) * stride;
    switch (format) {
      case 1: {
        uint8_t* p = buffer + rowOffset + 2 * static_cast<size_t>(rx);
        for (int i = 0; i < rw; ++i, p += 2) {
          p[0] = static_cast<uint8_t>(clampTo(mixPercent(e, p[0], (i & 1) ? cv : cu), 16, 240));
          p[1] = static_cast<uint8_t>(clampTo(mixPercent(e, p[1], cy), 16, 235));
        }
        break;
      }
      case 3: {
        // The RGB565 screens start their rows on an even byte offset.
        uint8_t* p = buffer + ((static_cast<size_t>(ry) * stride) & ~size_t{1}) + static_cast<size_t>(r) * stride +
                     2 * static_cast<size_t>(rx);
        for (int i = 0; i < rw; ++i, p += 2) {
          const uint16_t old = load16(p);
          const int red = clampTo(mixPercent(e, red565(old) << 3, cr), 0, 255);
          const int g = clampTo(mixPercent(e, green565(old) << 2, cg), 0, 255);
          const int b = clampTo(mixPercent(e, blue565(old) << 3, cb), 0, 255);
          store16(p, pack565(red >> 3, g >> 2, b >> 3));
        }
        break;
      }
      case 4:
      case 10: {
        const bool yuv = format == 4;
        const int c0 = yuv ? cv : cb, c1 = yuv ? cu : cg, c2 = yuv ? cy : cr;
        uint8_t* p = buffer + rowOffset + 4 * static_cast<size_t>(rx);
        for (int i = 0; i < rw; ++i, p += 4) {
          p[0] = static_cast<uint8_t>(clampTo(mixPercent(e, p[0], c0), yuv ? 16 : 0, yuv ? 240 : 255));
          p[1] = static_cast<uint8_t>(clampTo(mixPercent(e, p[1], c1), yuv ? 16 : 0, yuv ? 240 : 255));
          p[2] = static_cast<uint8_t>(clampTo(mixPercent(e, p[2], c2), yuv ? 16 : 0, yuv ? 235 : 255));
        }
        break;
      }
      default:
        return;
    }
  }
}
