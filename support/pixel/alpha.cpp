// Blending a picture that carries alpha per pixel onto a destination
// rectangle, with the rules for marker colours and empty video pixels.
#include "pixelcore.h"

using namespace vgc;

namespace {

// Alpha at or below this is "mostly transparent" for the marker rules.
constexpr int kHalfAlpha = 129;
// Alpha at or below this counts as no coverage at all for the GUI previews.
constexpr int kFaintAlpha = 49;

// Both word layouts are unpacked into this one form, so the rules in writeYuvaPixel need writing
// only once.
struct Yuva {
  int y, u, v, a;
};

// The YUVA word (Y U V alpha from the top) or the AYUV word (alpha Y U V).
template <bool Ayuv>
Yuva partsOf(uint32_t w) {
  // In the AYUV layout, 0x80102030 yields alpha 0x80, Y 0x10, U 0x20 and V 0x30.
  if (Ayuv)
    return {static_cast<int>(byteAt(w, 16)), static_cast<int>(byteAt(w, 8)), static_cast<int>(byteAt(w, 0)),
            static_cast<int>(byteAt(w, 24))};
  return {static_cast<int>(byteAt(w, 24)), static_cast<int>(byteAt(w, 16)), static_cast<int>(byteAt(w, 8)),
          static_cast<int>(byteAt(w, 0))};
}

// Reverses partsOf. Each part must lie in 0..255, or it would spill into its neighbour's bits.
template <bool Ayuv>
uint32_t wordOf(const Yuva& p) {
  const auto y = static_cast<uint32_t>(p.y), u = static_cast<uint32_t>(p.u), v = static_cast<uint32_t>(p.v),
             a = static_cast<uint32_t>(p.a);
  return Ayuv ? (a << 24 | y << 16 | u << 8 | v) : yuvaWord(y, u, v, a);
}

inline bool isColour(const Yuva& p, int y, int u, int v) { return p.y == y && p.u == u && p.v == v; }

// One source pixel onto one destination pixel of the same YUV word layout.
Yuva writeYuvaPixel(const Yuva& s, Yuva d, uint32_t flags) {
  const int t = s.a, o = d.a;
  // The source's alpha is the weight. Flag 2 keeps the destination's alpha, otherwise the pixel
  // becomes opaque.
  auto blended = [&] {
    Yuva r{blend(s.y, d.y, t), blend(s.u, d.u, t), blend(s.v, d.v, t), (flags & 2) ? o : 255};
    return r;
  };
  // Flag 1 outranks the others: the colour is copied unblended wherever the source is not fully
  // transparent, and the destination's alpha stays.
  if (flags & 1) {
    if (t != 0) d.y = s.y, d.u = s.u, d.v = s.v;
    return d;
  }
  // The marker rules hold unless flag 4 is set without flag 2.
  if ((flags & 2) || !(flags & 4)) {
    if (isColour(d, 1, 1, 1)) {  // clear marker
      if (t > kHalfAlpha) return blended();
      // A weak source leaves the marker colour in place for later passes and only sets the alpha
      // to 0.
      d.a = 0;
      return d;
    }
    if (isColour(d, 16, 128, 128)) return t > kHalfAlpha ? blended() : d;
    if (t <= kHalfAlpha && o <= kHalfAlpha) return d;
    // Black lifted by one step marks a pixel that was black before an earlier pass.
    if (isColour(d, 15, 127, 127)) {
      // The test above has returned when both alphas are low. Source 100 over 200 therefore
      // restores true black with alpha 200, 200 over 100 takes the source pixel whole, and 200
      // over 200 blends.
      if (t <= kHalfAlpha) return {16, 128, 128, o};
      if (o <= kHalfAlpha) return s;
      return blended();
    }
    return blended();
  }
  // A source alpha of 40 changes nothing, while 100 blends over a destination alpha of 200 but not
  // over one of 100.
  if (t > kFaintAlpha && (t > kHalfAlpha || o > kHalfAlpha)) return blended();
  return d;
}

template <bool Ayuv>
void yuvaOntoYuva(const uint8_t* src, size_t ss, uint8_t* dst, size_t ds, int w, int h, uint32_t flags) {
  for (int r = 0; r < h; ++r) {
    const uint8_t* in = src + r * ss;
    uint8_t* out = dst + r * ds;
    for (int i = 0; i < w; ++i) {
      const Yuva s = partsOf<Ayuv>(load32(in + 4 * static_cast<size_t>(i)));
      const Yuva d = partsOf<Ayuv>(load32(out + 4 * static_cast<size_t>(i)));
      store32(out + 4 * static_cast<size_t>(i), wordOf<Ayuv>(writeYuvaPixel(s, d, flags)));
    }
  }
}

// Alpha-chroma-luma triplets onto packed 4:2:2 (format 1 chroma first, 2 luma first).
void tripletOntoPacked(const uint8_t* src, size_t ss, uint8_t* dst, size_t ds, int format, int phase, int x, int w,
                       int h, uint32_t flags) {
  const bool firstV = carriesV(x, phase);
  // The luma byte is the other one of the two, at 1 - chromaByte.
  const int chromaByte = format == 1 ? 0 : 1;
  const bool skipFaint = (flags & 4) && format == 1;
  for (int r = 0; r < h; ++r) {
    const uint8_t* in = src + r * ss;
    uint8_t* out = dst + r * ds;
    for (int j = 0; j < w; ++j) {
      const uint8_t* s = in + 3 * static_cast<size_t>(j);
      const int a = s[0];
      if (skipFaint && a <= kFaintAlpha) continue;
      // Source columns carry U on even, V on odd places; when the destination
      // starts on V, each pixel of a pair takes the chroma of its partner.
      int chroma = s[1];
      // With V first, column 0 takes its chroma from column 1 and column 1 from column 0. In a
      // width of 5, column 4 has no partner and keeps its own.
      if (firstV && (j ^ 1) < w) chroma = in[3 * static_cast<size_t>(j ^ 1) + 1];
      const int luma = s[2];
      uint8_t* p = out + 2 * static_cast<size_t>(j);
      const int dc = p[chromaByte], dy = p[1 - chromaByte];
      // Empty normally means luma 0 with neutral chroma. In format 1 starting on U, luma 0 alone
      // is enough.
      const bool empty = (dy == 0 && dc == 128) || (format == 1 && !firstV && dy == 0);
      int nc, ny;
      if (!empty) {
        nc = blend(chroma, dc, a), ny = blend(luma, dy, a);
      } else if (a <= kHalfAlpha) {
        // A weak source over an empty pixel writes zeros to both bytes, the chroma included.
        nc = 0, ny = 0;
      } else if (format == 1 && firstV) {
        // Scaled up from zero instead of blended with the old bytes: luma 100 at alpha 200 gives
        // 78.
        nc = chroma * a / 255, ny = luma * a / 255;
      } else {
        nc = blend(chroma, dc, a), ny = blend(luma, dy, a);
      }
      p[chromaByte] = static_cast<uint8_t>(nc);
      p[1 - chromaByte] = static_cast<uint8_t>(ny);
    }
  }
}

void triplet565Onto565(const uint8_t* src, size_t ss, uint8_t* dst, size_t ds, int w, int h) {
  for (int r = 0; r < h; ++r) {
    const uint8_t* in = src + r * ss;
    uint8_t* out = dst + r * ds;
    for (int i = 0; i < w; ++i) {
      const uint8_t* s = in + 3 * static_cast<size_t>(i);
      const int a = s[0], keep = 255 - a;
      // The colour follows the alpha byte as a 16-bit 565 value, low byte first.
      const uint16_t n = static_cast<uint16_t>(s[1] | s[2] << 8);
      const uint16_t old = load16(out + 2 * static_cast<size_t>(i));
      // Channels are widened to 8-bit scale, and the added term is worth about half a step of the
      // final field. Green 63 at alpha 255 gives (252 * 255 + 512) / 255 = 254, which shifts back
      // to 63.
      const int green = (green565(old) * 4 * keep + green565(n) * 4 * a + 512) / 255;
      const int blue = (blue565(old) * 8 * keep + blue565(n) * 8 * a + 1024) / 255;
      const int red = (red565(old) * 8 * keep + red565(n) * 8 * a + 1024) / 255;
      store16(out + 2 * static_cast<size_t>(i), pack565(red >> 3, green >> 2, blue >> 3));
    }
  }
}

// Bytes lie blue, green, red in memory. The fourth byte is left to the caller, because the rules
// for alpha differ with the flags.
void blendBGR(uint8_t* p, uint32_t rgbSource, int a) {
  p[0] = static_cast<uint8_t>(blend(static_cast<int>(byteAt(rgbSource, 0)), p[0], a));
  p[1] = static_cast<uint8_t>(blend(static_cast<int>(byteAt(rgbSource, 8)), p[1], a));
  p[2] = static_cast<uint8_t>(blend(static_cast<int>(byteAt(rgbSource, 16)), p[2], a));
}

void argbOntoARGB(const uint8_t* src, size_t ss, uint8_t* dst, size_t ds, int w, int h, uint32_t flags) {
  for (int r = 0; r < h; ++r) {
    const uint8_t* in = src + r * ss;
    uint8_t* out = dst + r * ds;
    for (int i = 0; i < w; ++i) {
      const uint32_t s = load32(in + 4 * static_cast<size_t>(i));
      uint8_t* p = out + 4 * static_cast<size_t>(i);
      const int sa = static_cast<int>(s >> 24), da = p[3];
      // The flags are tested in the order 1, 2, 4, so the lowest one set decides. Flags 1 and 2
      // keep the destination's alpha, while the other two branches make a blended pixel opaque.
      if (flags & 1) {
        if (sa != 0) p[0] = static_cast<uint8_t>(s), p[1] = static_cast<uint8_t>(s >> 8), p[2] = static_cast<uint8_t>(s >> 16);
      } else if (flags & 2) {
        if (sa > kHalfAlpha || da > kHalfAlpha) blendBGR(p, s, sa);
      } else if (flags & 4) {
        if (sa > kFaintAlpha && (sa > kHalfAlpha || da > kHalfAlpha)) blendBGR(p, s, sa), p[3] = 255;
      } else if (sa > kHalfAlpha || da > kHalfAlpha) {
        blendBGR(p, s, sa), p[3] = 255;
      }
    }
  }
}

void ayuvOntoARGB(const uint8_t* src, size_t ss, uint8_t* dst, size_t ds, int w, int h) {
  for (int r = 0; r < h; ++r) {
    const uint8_t* in = src + r * ss;
    uint8_t* out = dst + r * ds;
    for (int i = 0; i < w; ++i) {
      const uint32_t s = load32(in + 4 * static_cast<size_t>(i));
      uint8_t* p = out + 4 * static_cast<size_t>(i);
      const int sa = static_cast<int>(s >> 24);
      if (sa > kHalfAlpha || p[3] > kHalfAlpha) {
        // The rotations carry AYUV to YUVA for the conversion, then RGBA to ARGB, so that blendBGR
        // finds blue in the low byte.
        blendBGR(p, rotr8(fullYUVA2RGBA(rotl8(s))), sa);
        p[3] = 255;
      }
    }
  }
}

void ayuvOntoPacked(const uint8_t* src, size_t ss, uint8_t* dst, size_t ds, int w, int h) {
  for (int r = 0; r < h; ++r) {
    const uint8_t* in = src + r * ss;
    uint8_t* out = dst + r * ds;
    for (int i = 0; i < w; ++i) {
      const uint32_t s = load32(in + 4 * static_cast<size_t>(i));
      uint8_t* p = out + 2 * static_cast<size_t>(i);
      const int a = static_cast<int>(s >> 24);
      // Luma 0 marks an empty pixel; a weak source clears its chroma as well.
      if (p[1] == 0 && a <= kHalfAlpha) {
        p[0] = 0, p[1] = 0;
        continue;
      }
      // Even columns take U and odd ones V, counted from the left edge of the rectangle.
      const int chroma = static_cast<int>((i & 1) ? byteAt(s, 0) : byteAt(s, 8));
      p[0] = static_cast<uint8_t>(blend(chroma, p[0], a));
      p[1] = static_cast<uint8_t>(blend(static_cast<int>(byteAt(s, 16)), p[1], a));
    }
  }
}

}  // namespace

void vgcWriteRectAlpha(const uint8_t* src, int32_t srcType, uint32_t srcStride, uint8_t* dst, int32_t dstFormat,
                       uint32_t dstStride, int32_t phase, int32_t x, int32_t y, int32_t w, int32_t h,
                       uint32_t flags) {
  if (src == nullptr || dst == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  // Packs source type and destination format into one key, so type 7 onto format 4 is 0x704. An
  // unlisted pair is refused before the destination is touched.
  const int pair = srcType << 8 | dstFormat;
  switch (pair) {
    case 1 << 8 | 1: case 1 << 8 | 2: case 2 << 8 | 3: case 5 << 8 | 9: case 7 << 8 | 1: case 7 << 8 | 4:
    case 7 << 8 | 10: case 8 << 8 | 10:
      break;
    default:
      VGC_WARN(kRectSource);
      return;
  }
  const int rx = asI16(x), ry = asI16(y), rw = asI16(w), rh = asI16(h);
  const size_t ss = asU16(srcStride);
  size_t ds = asU16(dstStride);
  if (rw <= 0 || rh <= 0) return;
  // These formats use four bytes a pixel and the others two. With a stride of 1280, x 10 and y 2
  // start at byte 2600 in a wide picture and at 2580 otherwise. The source is read from its own
  // first pixel.
  const bool wide = dstFormat == 4 || dstFormat == 9 || dstFormat == 10;
  uint8_t* first = wide ? dst + 4 * (static_cast<size_t>(rx) + static_cast<size_t>(ry) * (ds / 4))
                        : dst + static_cast<size_t>(ry) * ds + 2 * static_cast<size_t>(rx);
  // 32-bit pictures count their stride in whole words, on every row.
  if (wide) ds &= ~size_t{3};
  switch (pair) {
    case 1 << 8 | 1:
    case 1 << 8 | 2:
      tripletOntoPacked(src, ss, first, ds, dstFormat, phase, rx, rw, rh, flags);
      return;
    case 2 << 8 | 3:
      triplet565Onto565(src, ss, first, ds, rw, rh);
      return;
    case 5 << 8 | 9:
      yuvaOntoYuva<false>(src, ss, first, ds, rw, rh, flags);
      return;
    case 7 << 8 | 4:
      yuvaOntoYuva<true>(src, ss, first, ds, rw, rh, flags);
      return;
    case 8 << 8 | 10:
      argbOntoARGB(src, ss, first, ds, rw, rh, flags);
      return;
    case 7 << 8 | 10:
      ayuvOntoARGB(src, ss, first, ds, rw, rh);
      return;
    // The check at the top leaves just type 7 onto format 1 for this branch.
    default:
      ayuvOntoPacked(src, ss, first, ds, rw, rh);
      return;
  }
}
