// Shared pieces of the pixel routines: word access, colour conversions in
// inlinable form, blending and the marker colours.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "logger.h"
#include "velmguicommon.h"

namespace vgc {

constexpr uint32_t kModule = 0x12F0000;
constexpr const char* kRectSource = "src\\vgcRect";
constexpr const char* kTextSource = "src\\vgcText";

#define VGC_WARN(source) loggerMessage(4, __LINE__, source, ::vgc::kModule, " ")
#define VGC_ERROR(source) loggerMessage(3, __LINE__, source, ::vgc::kModule, " ")

// Flags bit 2 of the conversions: studio-range YUV to RGB.
constexpr uint32_t kStudioFlag = 0x4;

// Marker colours that carry transparency through the conversions.
constexpr uint16_t kClear565 = 0xF81F;
constexpr uint16_t kKey565 = 0x0842;
constexpr uint32_t kClearRGBA = 0x55A4A2FF;  // compared without the low byte
constexpr uint32_t kKeyRGBA = 0x88B766FF;
constexpr uint32_t kClearARGB = 0x00010101;
constexpr uint32_t kKeyARGB = 0x00020202;
constexpr uint32_t kClearYUV = 0x010101;  // YUVA word without its alpha byte
constexpr uint32_t kKeyYUV = 0x010202;

inline uint32_t rotr8(uint32_t v) { return (v >> 8) | (v << 24); }
inline uint32_t rotl8(uint32_t v) { return (v << 8) | (v >> 24); }

// Buffers come as byte pointers with no alignment promise.
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline int clampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline uint32_t byteAt(uint32_t word, int shift) { return (word >> shift) & 0xFF; }

// The weight a is that of the new value s, 255 - a that of the old d.
inline int blend(int s, int d, int a) { return (s * a + d * (255 - a)) / 255; }

inline uint32_t fullYUVA2RGBA(uint32_t yuva) {
  const int y = static_cast<int>(yuva >> 24);
  const int u = static_cast<int>(byteAt(yuva, 16));
  const int v = static_cast<int>(byteAt(yuva, 8));
  // U and V act as plain offsets from 128; green comes from the unclamped red and blue.
  const int r = y + v - 128;
  const int b = y + u - 128;
  const int g = (6978 * y - 2086 * r - 795 * b) / 4096;
  return static_cast<uint32_t>(clampTo(r, 0, 255)) << 24 | static_cast<uint32_t>(clampTo(g, 0, 255)) << 16 |
         static_cast<uint32_t>(clampTo(b, 0, 255)) << 8 | (yuva & 0xFF);
}

// ITU-R BT.601 with video levels, coefficients in 1/4096.
inline uint32_t studioYUVA2RGBA(uint32_t yuva) {
  const int y = 4767 * (static_cast<int>(yuva >> 24) - 16);
  const int u = static_cast<int>(byteAt(yuva, 16)) - 128;
  const int v = static_cast<int>(byteAt(yuva, 8)) - 128;
  const int r = (y + 6537 * v + 2048) / 4096;
  const int g = (y - 1601 * u - 3330 * v + 2048) / 4096;
  const int b = (y + 8265 * u + 2048) / 4096;
  return static_cast<uint32_t>(clampTo(r, 0, 255)) << 24 | static_cast<uint32_t>(clampTo(g, 0, 255)) << 16 |
         static_cast<uint32_t>(clampTo(b, 0, 255)) << 8 | (yuva & 0xFF);
}

inline uint32_t fullRGBA2YUVA(uint32_t rgba) {
  const int r = static_cast<int>(rgba >> 24);
  const int g = static_cast<int>(byteAt(rgba, 16));
  const int b = static_cast<int>(byteAt(rgba, 8));
  const int y = clampTo((19595 * r + 38469 * g + 7471 * b) >> 16, 16, 235);
  // Arithmetic shifts: the chroma differences round toward minus infinity.
  const int u = clampTo(((58064 * b - 19595 * r - 38469 * g) >> 16) + 128, 16, 240);
  const int v = clampTo(((45940 * r - 38469 * g - 7471 * b) >> 16) + 128, 16, 240);
  return static_cast<uint32_t>(y) << 24 | static_cast<uint32_t>(u) << 16 | static_cast<uint32_t>(v) << 8 |
         (rgba & 0xFF);
}

// The conversion a routine's flags select.
inline uint32_t convertYUVA(uint32_t yuva, uint32_t flags) {
  return (flags & kStudioFlag) ? studioYUVA2RGBA(yuva) : fullYUVA2RGBA(yuva);
}

inline uint16_t rgbaTo565(uint32_t rgba) {
  return static_cast<uint16_t>((byteAt(rgba, 24) >> 3) << 11 | (byteAt(rgba, 16) >> 2) << 5 | byteAt(rgba, 8) >> 3);
}
inline uint16_t argbTo565(uint32_t argb) { return rgbaTo565(argb << 8); }

inline int red565(uint16_t p) { return p >> 11; }
inline int green565(uint16_t p) { return (p >> 5) & 0x3F; }
inline int blue565(uint16_t p) { return p & 0x1F; }
inline uint16_t pack565(int r5, int g6, int b5) {
  return static_cast<uint16_t>((r5 & 0x1F) << 11 | (g6 & 0x3F) << 5 | (b5 & 0x1F));
}

// The RGBA word of an RGB565 pixel as the conversions to 32-bit RGB give it:
// the markers become their RGBA forms, green keeps only its top five bits.
inline uint32_t rgba565WithMarkers(uint16_t p) {
  if (p == kClear565) return kClearRGBA;
  if (p == kKey565) return kKeyRGBA;
  return static_cast<uint32_t>(red565(p) << 3) << 24 | static_cast<uint32_t>((green565(p) >> 1) << 3) << 16 |
         static_cast<uint32_t>(blue565(p) << 3) << 8 | 0xFF;
}

// Chroma phase of packed 4:2:2: does the pixel at column x carry V?
inline bool carriesV(int x, int phase) { return ((x & 1) != 0) != (phase != 0); }

// Rectangles and byte strides arrive as 32-bit words but count as i16 and u16.
inline int asI16(int32_t v) { return static_cast<int16_t>(v); }
inline uint32_t asU16(uint32_t v) { return static_cast<uint16_t>(v); }

// Bytes per pixel of a routine's format codes (0: not a code of that table).
inline int conversionSourceBytes(int type) {
  switch (type) {
    case 1: case 2: case 9: case 10: return 3;
    case 3: case 4: return 2;
    case 5: case 6: case 7: case 8: case 11: return 4;
    default: return 0;
  }
}
inline int conversionDestinationBytes(int format) {
  switch (format) {
    case 1: case 2: case 3: return 2;
    case 4: case 8: case 9: case 10: return 4;
    case 6: case 7: return 3;
    default: return 0;
  }
}

// Widens one row of packed 4:2:2 pairs {U, Y0, V, Y1} into per-pixel
// (Y, U, V). A last pixel without a pair of its own takes the V of the pair
// before it (or the neutral 128 when it stands alone).
template <typename Emit>
inline void forEachPackedPixel(const uint8_t* row, int w, Emit&& emit) {
  int i = 0;
  for (; i + 1 < w; i += 2) {
    const uint8_t* p = row + 2 * i;
    emit(i, p[1], p[0], p[2]);
    emit(i + 1, p[3], p[0], p[2]);
  }
  if (i < w) {
    const uint8_t* p = row + 2 * i;
    emit(i, p[1], p[0], i > 0 ? p[-2] : uint8_t{128});
  }
}

inline uint32_t yuvaWord(uint32_t y, uint32_t u, uint32_t v, uint32_t a) { return y << 24 | u << 16 | v << 8 | a; }

inline uint32_t packRGB(int r, int g, int b, uint32_t alpha) {
  return static_cast<uint32_t>(clampTo(r, 0, 255)) << 24 | static_cast<uint32_t>(clampTo(g, 0, 255)) << 16 |
         static_cast<uint32_t>(clampTo(b, 0, 255)) << 8 | alpha;
}

// One row of packed 4:2:2 through the selected conversion, emitting opaque
// RGBA words; the same arithmetic as fullYUVA2RGBA and studioYUVA2RGBA, with
// each pair's chroma terms worked out once for both of its pixels.
template <bool Studio, typename Emit>
inline void convertPackedRow(const uint8_t* row, int w, Emit&& emit) {
  auto pair = [&](int i, int y0, int y1, int u, int v, bool both) {
    if (Studio) {
      const int du = u - 128, dv = v - 128;
      const int rv = 6537 * dv + 2048, guv = -1601 * du - 3330 * dv + 2048, bu = 8265 * du + 2048;
      const int l0 = 4767 * (y0 - 16);
      emit(i, packRGB((l0 + rv) / 4096, (l0 + guv) / 4096, (l0 + bu) / 4096, 0xFF));
      if (both) {
        const int l1 = 4767 * (y1 - 16);
        emit(i + 1, packRGB((l1 + rv) / 4096, (l1 + guv) / 4096, (l1 + bu) / 4096, 0xFF));
      }
    } else {
      emit(i, fullYUVA2RGBA(yuvaWord(static_cast<uint32_t>(y0), static_cast<uint32_t>(u), static_cast<uint32_t>(v), 0xFF)));
      if (both)
        emit(i + 1,
             fullYUVA2RGBA(yuvaWord(static_cast<uint32_t>(y1), static_cast<uint32_t>(u), static_cast<uint32_t>(v), 0xFF)));
    }
  };
  int i = 0;
  for (; i + 1 < w; i += 2) {
    const uint8_t* p = row + 2 * i;
    pair(i, p[1], p[3], p[0], p[2], true);
  }
  if (i < w) {
    const uint8_t* p = row + 2 * i;
    pair(i, p[1], 0, p[0], i > 0 ? p[-2] : 128, false);
  }
}

template <typename Emit>
inline void convertPackedRow(const uint8_t* row, int w, uint32_t flags, Emit&& emit) {
  if (flags & kStudioFlag)
    convertPackedRow<true>(row, w, emit);
  else
    convertPackedRow<false>(row, w, emit);
}

}  // namespace vgc
