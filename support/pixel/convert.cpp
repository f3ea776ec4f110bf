// Whole-rectangle conversions into gapless destinations, and the horizontal
// 3-tap filter that softens GUI pictures.
#include "pixelcore.h"
#include "qnwinaccelerate.h"

using namespace vgc;

namespace {

// One row: w source pixels at in, w destination pixels at out.
using RowConverter = void (*)(const uint8_t* in, uint8_t* out, int w, uint32_t flags);

// The index is widened to size_t before it is scaled, so the byte offset is not computed in int.
// All the row loops address pixels through these three helpers.
inline uint32_t at32(const uint8_t* row, int i) { return load32(row + 4 * static_cast<size_t>(i)); }
inline void put32(uint8_t* row, int i, uint32_t v) { store32(row + 4 * static_cast<size_t>(i), v); }
inline void put16(uint8_t* row, int i, uint16_t v) { store16(row + 2 * static_cast<size_t>(i), v); }

// The shift drops the alpha byte, so a YUVA pixel counts as a marker whatever its alpha is.
// kClearYUV and kKeyYUV are therefore plain 24-bit values.
inline bool isClearYUVA(uint32_t yuva) { return (yuva >> 8) == kClearYUV; }
inline bool isKeyYUVA(uint32_t yuva) { return (yuva >> 8) == kKeyYUV; }
// The RGBA constants carry an alpha byte, unlike the YUV ones above, so both sides are shifted
// before they are compared.
inline bool isClearRGBA(uint32_t rgba) { return (rgba >> 8) == (kClearRGBA >> 8); }
inline bool isKeyRGBA(uint32_t rgba) { return (rgba >> 8) == (kKeyRGBA >> 8); }

// The neighbour a triplet pixel is paired with: the next one, or at the end of
// the rectangle the one before (the rectangle's own pixels only).
inline int tripletPartner(int j, int w) { return j + 1 < w ? j + 1 : (j > 0 ? j - 1 : j); }

// One pixel takes two bytes, chroma first. Even columns hold U and odd columns hold V, and callers
// pick the right byte by column parity.
inline void putPacked(uint8_t* out, int i, uint8_t chroma, uint8_t luma) {
  out[2 * i] = chroma;
  out[2 * i + 1] = luma;
}

// YUVA words (source 5, and 11 which keeps alpha) into packed 4:2:2.
void yuvaToPacked(const uint8_t* in, uint8_t* out, int w, uint32_t) {
  // Parity counts from the left of the rectangle, so column 0 always stores U. Chroma is not
  // averaged over the pair: U comes from the even pixel and V from the odd one.
  for (int i = 0; i < w; ++i) {
    const uint32_t p = at32(in, i);
    // The marker becomes chroma 128 with luma 0 in both columns, the pair that kPackedTo565 and
    // kPackedToRGBA turn back into their clear constants. The key marker becomes two zero bytes,
    // which they recognise too.
    if (isClearYUVA(p)) {
      putPacked(out, i, 128, 0);
    } else if (isKeyYUVA(p)) {
      putPacked(out, i, 0, 0);
    } else {
      putPacked(out, i, static_cast<uint8_t>((i & 1) ? p >> 8 : p >> 16), static_cast<uint8_t>(p >> 24));
    }
  }
}

void yuvaTo565(const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  for (int i = 0; i < w; ++i) {
    const uint32_t p = at32(in, i);
    // Markers are tested before the colour conversion because they must arrive as the exact 565
    // constants, not as whatever their YUV values would convert to.
    put16(out, i, isClearYUVA(p) ? kClear565 : isKeyYUVA(p) ? kKey565 : rgbaTo565(convertYUVA(p, flags)));
  }
}

// Writes three bytes per pixel: alpha, then U or V by column parity, then luma. Markers get no
// special treatment, since alpha has a byte of its own here.
void yuvaToTriplet(const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i, out += 3) {
    const uint32_t p = at32(in, i);
    out[0] = static_cast<uint8_t>(p);
    out[1] = static_cast<uint8_t>((i & 1) ? p >> 8 : p >> 16);
    out[2] = static_cast<uint8_t>(p >> 24);
  }
}

// Writes alpha followed by the RGB565 value, low byte first, the order rgbaOf565Triplet reads
// back.
void yuvaTo565Triplet(const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  for (int i = 0; i < w; ++i, out += 3) {
    const uint32_t p = at32(in, i);
    const uint16_t c = rgbaTo565(convertYUVA(p, flags));
    out[0] = static_cast<uint8_t>(p);
    out[1] = static_cast<uint8_t>(c);
    out[2] = static_cast<uint8_t>(c >> 8);
  }
}

// KeepAlpha separates source 11 (true) from source 5 (false, every pixel opaque). The two special
// words below come out of the substitution with alpha 255 in both variants.
template <bool KeepAlpha>
void yuvaToARGB(const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  for (int i = 0; i < w; ++i) {
    uint32_t p = at32(in, i);
    // The mask ignores alpha, so 0xFF108012 matches as well. The word is replaced by Y 16, U 128,
    // V 128, alpha 255 and then converted like an ordinary pixel.
    if ((p & 0xFFFFFF00u) == 0xFF108000u) {
      p = 0x108080FF;
    } else if ((p & 0xFFFFFF00u) == 0xFF010200u) {
      p = 0x010202FF;
    } else if (!KeepAlpha) {
      p |= 0xFF;
    }
    put32(out, i, rotr8(convertYUVA(p, flags)));
  }
}

// Same two special words as in yuvaToARGB, but written directly in AYUV order since no colour
// conversion follows.
template <bool KeepAlpha>
void yuvaToAYUV(const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) {
    const uint32_t p = at32(in, i);
    uint32_t v;
    // With KeepAlpha this word becomes 0x00108080, the exact value kAYUVToRGBA reads as clear;
    // without it the result is opaque. The second word becomes 0xFF010202 in both variants, which
    // kAYUVToRGBA reads as the key.
    if ((p & 0xFFFFFF00u) == 0xFF108000u)
      v = KeepAlpha ? 0x00108080u : 0xFF108080u;
    else if ((p & 0xFFFFFF00u) == 0xFF010200u)
      v = 0xFF010202u;
    else
      v = KeepAlpha ? rotr8(p) : (p >> 8 | 0xFF000000u);
    put32(out, i, v);
  }
}

// Rebuilds full YUVA from triplets that hold only one chroma byte each. A pixel takes the missing
// component from its partner and averages luma and alpha with it, rounding down: luma 100 and 103
// give 101.
const RowConverter kTripletToYUVA = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int j = 0; j < w; ++j) {
    const int m = tripletPartner(j, w);
    const uint8_t* pj = in + 3 * static_cast<size_t>(j);
    const uint8_t* pm = in + 3 * static_cast<size_t>(m);
    // The partner always has the other parity, so U is taken from whichever of the two is even and
    // V from the odd one. With w = 3, pixel 1 pairs with 2 and pixel 2 with 1.
    const uint8_t* even = (j & 1) ? pm : pj;
    const uint8_t* odd = (j & 1) ? pj : pm;
    // A pixel is its own partner only when w is 1. Its single chroma byte then serves as both U
    // and V.
    const uint32_t u = (m == j) ? pj[1] : even[1];
    const uint32_t v = (m == j) ? pj[1] : odd[1];
    put32(out, j, yuvaWord((pj[2] + pm[2]) / 2u, u, v, (pj[0] + pm[0]) / 2u));
  }
};

const RowConverter kTripletToPacked = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  // A pixel of the pair keeps its own chroma byte: its column parity already
  // names U or V the way the packed destination expects.
  for (int j = 0; j < w; ++j) {
    // Only luma is averaged with the neighbour; the alpha byte is dropped, as the packed format
    // has no room for it.
    const uint8_t* pj = in + 3 * static_cast<size_t>(j);
    const uint8_t* pm = in + 3 * static_cast<size_t>(tripletPartner(j, w));
    putPacked(out, j, pj[1], static_cast<uint8_t>((pj[2] + pm[2]) / 2));
  }
};

// Channels are shifted up without filling the low bits, so full red 31 becomes 248 and full green
// 63 becomes 252. Alpha is copied from byte 0.
uint32_t rgbaOf565Triplet(const uint8_t* p) {
  const uint16_t c = static_cast<uint16_t>(p[1] | p[2] << 8);
  return static_cast<uint32_t>(red565(c) << 3) << 24 | static_cast<uint32_t>(green565(c) << 2) << 16 |
         static_cast<uint32_t>(blue565(c) << 3) << 8 | p[0];
}

const RowConverter k565TripletToARGB = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) put32(out, i, rotr8(rgbaOf565Triplet(in + 3 * static_cast<size_t>(i))));
};
const RowConverter k565TripletToRGBA = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) put32(out, i, rgbaOf565Triplet(in + 3 * static_cast<size_t>(i)));
};

// Markers are tested for each pixel on its full Y, U and V. A pixel with luma 0 and neutral chroma
// becomes clear even if the other pixel of its pair is visible, unlike in kPackedToRGBA.
const RowConverter kPackedTo565 = [](const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  forEachPackedPixel(in, w, [&](int i, uint32_t y, uint32_t u, uint32_t v) {
    uint16_t c;
    if (y == 0 && u == 128 && v == 128)
      c = kClear565;
    else if (y == 0 && u == 0 && v == 0)
      c = kKey565;
    else
      c = rgbaTo565(convertYUVA(yuvaWord(y, u, v, 255), flags));
    put16(out, i, c);
  });
};

const RowConverter kPackedToRGBA = [](const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  int i = 0;
  // Whole pairs are handled together, so a marker needs both lumas to be 0. With U and V at 128
  // and lumas 0 and 50, both pixels go through the conversion.
  for (; i + 1 < w; i += 2) {
    const uint8_t* p = in + 2 * static_cast<size_t>(i);
    const uint32_t pairWord = load32(p);
    if (pairWord == 0x00800080u) {  // {U 128, Y0 0, V 128, Y1 0}
      put32(out, i, kClearRGBA), put32(out, i + 1, kClearRGBA);
    } else if (pairWord == 0) {
      put32(out, i, kKeyRGBA), put32(out, i + 1, kKeyRGBA);
    } else {
      put32(out, i, convertYUVA(yuvaWord(p[1], p[0], p[2], 255), flags));
      put32(out, i + 1, convertYUVA(yuvaWord(p[3], p[0], p[2], 255), flags));
    }
  }
  // An odd width leaves one pixel holding U but no V. It borrows V from the column before, two
  // bytes back: for w = 5, pixel 4 uses the chroma byte of pixel 3. With w = 1 there is no such
  // column and neutral 128 is used.
  if (i < w) {
    const uint8_t* p = in + 2 * static_cast<size_t>(i);
    if (p[0] == 128 && p[1] == 0)
      put32(out, i, kClearRGBA);
    else if (p[0] == 0 && p[1] == 0)
      put32(out, i, kKeyRGBA);
    else
      put32(out, i, convertYUVA(yuvaWord(p[1], p[0], i > 0 ? p[-2] : 128, 255), flags));
  }
};

const RowConverter kPackedToARGB = [](const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  convertPackedRow(in, w, flags, [&](int i, uint32_t rgba) { put32(out, i, rotr8(rgba)); });
};

const RowConverter k565ToRGBA = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) put32(out, i, rgba565WithMarkers(load16(in + 2 * static_cast<size_t>(i))));
};
const RowConverter k565ToARGB = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) put32(out, i, rotr8(rgba565WithMarkers(load16(in + 2 * static_cast<size_t>(i)))));
};

// Marker pixels are caught first so that they land on the exact byte pairs the packed readers test
// for. The others keep U or V by column parity, without averaging.
const RowConverter kRGBAToPacked = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) {
    const uint32_t p = at32(in, i);
    if (isClearRGBA(p)) {
      putPacked(out, i, 128, 0);
    } else if (isKeyRGBA(p)) {
      putPacked(out, i, 0, 0);
    } else {
      const uint32_t yuva = fullRGBA2YUVA(p);
      putPacked(out, i, static_cast<uint8_t>((i & 1) ? yuva >> 8 : yuva >> 16), static_cast<uint8_t>(yuva >> 24));
    }
  }
};

const RowConverter kRGBATo565 = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) {
    const uint32_t p = at32(in, i);
    put16(out, i, isClearRGBA(p) ? kClear565 : isKeyRGBA(p) ? kKey565 : rgbaTo565(p));
  }
};

// Bit 0 of flags turns off marker handling and keeps the low byte of the converted word as alpha.
// Without it the markers become fixed words and every pixel is written with alpha 255.
const RowConverter kRGBAToAYUV = [](const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  for (int i = 0; i < w; ++i) {
    const uint32_t p = at32(in, i);
    uint32_t v;
    if (flags & 1)
      v = rotr8(fullRGBA2YUVA(p));
    else if (isClearRGBA(p))
      v = 0xFF108080u;
    else if (isKeyRGBA(p))
      v = 0xFF010202u;
    else
      v = rotr8(fullRGBA2YUVA(p)) | 0xFF000000u;
    put32(out, i, v);
  }
};

const RowConverter kRGBAToTriplet = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i, out += 3) {
    const uint32_t yuva = fullRGBA2YUVA(at32(in, i));
    out[0] = static_cast<uint8_t>(yuva);
    out[1] = static_cast<uint8_t>((i & 1) ? yuva >> 8 : yuva >> 16);
    out[2] = static_cast<uint8_t>(yuva >> 24);
  }
};

const RowConverter kRGBATo565Triplet = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i, out += 3) {
    const uint32_t p = at32(in, i);
    const uint16_t c = rgbaTo565(p);
    out[0] = static_cast<uint8_t>(p);
    out[1] = static_cast<uint8_t>(c);
    out[2] = static_cast<uint8_t>(c >> 8);
  }
};

const RowConverter kRGBAToYUVA = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) {
    const uint32_t p = at32(in, i);
    // Markers are written as fixed opaque words, whatever alpha the source pixel had.
    put32(out, i, isClearRGBA(p) ? 0x010101FFu : isKeyRGBA(p) ? 0x010202FFu : fullRGBA2YUVA(p));
  }
};

// Bit 1 of flags forces alpha to 255 on ordinary pixels: 0x11223380 becomes 0xFF112233 instead of
// 0x80112233. Markers are written as their constants without that OR, so the flag cannot alter
// them.
const RowConverter kRGBAToARGB = [](const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  const uint32_t opaque = (flags & 2) ? 0xFF000000u : 0;
  for (int i = 0; i < w; ++i) {
    const uint32_t p = at32(in, i);
    put32(out, i, isClearRGBA(p) ? kClearARGB : isKeyRGBA(p) ? kKeyARGB : (rotr8(p) | opaque));
  }
};

const RowConverter kAYUVToRGBA = [](const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  for (int i = 0; i < w; ++i) {
    const uint32_t p = at32(in, i);
    // Markers are compared as whole words, alpha included. 0x00108080 is clear, while 0xFF108080
    // is converted as an ordinary colour.
    put32(out, i, p == 0x00108080u ? kClearRGBA : p == 0xFF010202u ? kKeyRGBA : convertYUVA(rotl8(p), flags));
  }
};

const RowConverter kARGBTo565 = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) put16(out, i, argbTo565(at32(in, i)));
};

// Rows are written gapless, so with both buffers starting at the same address and a source stride
// of at least 4 * w, the write position does not pass the read position on later rows either.
const RowConverter kARGBToRGBA = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  // Word by word, each read before its write, so a destination over the
  // source converts in place; the loop vectorises.
  for (int i = 0; i < w; ++i) put32(out, i, rotl8(at32(in, i)));
};

// 24-bit pixels are stored V, U, Y, each with its own full chroma, unlike the alpha, chroma, luma
// triplets of source type 1.
inline uint32_t yuvaOfTriplet(const uint8_t* p) { return yuvaWord(p[2], p[1], p[0], 255); }

const RowConverter kYUV24ToYUVA = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) put32(out, i, yuvaOfTriplet(in + 3 * static_cast<size_t>(i)));
};
const RowConverter kYUV24ToARGB = [](const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  for (int i = 0; i < w; ++i) put32(out, i, rotr8(convertYUVA(yuvaOfTriplet(in + 3 * static_cast<size_t>(i)), flags)));
};
const RowConverter kYUV24To565 = [](const uint8_t* in, uint8_t* out, int w, uint32_t flags) {
  for (int i = 0; i < w; ++i) put16(out, i, rgbaTo565(convertYUVA(yuvaOfTriplet(in + 3 * static_cast<size_t>(i)), flags)));
};
// Halves the chroma by dropping samples: even columns keep their U and odd columns their V. There
// is no marker test for this source.
const RowConverter kYUV24ToPacked = [](const uint8_t* in, uint8_t* out, int w, uint32_t) {
  for (int i = 0; i < w; ++i) {
    const uint8_t* p = in + 3 * static_cast<size_t>(i);
    putPacked(out, i, (i & 1) ? p[0] : p[1], p[2]);
  }
};

// Source type and destination format are joined into one switch key, so source 5 to format 10 is 5
// * 256 + 10 = 1290. Sources 5 and 11 share their functions except for formats 4 and 10, where
// alpha handling differs. A pair added here also relies on conversionSourceBytes and
// conversionDestinationBytes giving its pixel sizes.
RowConverter converterFor(int srcType, int dstFormat) {
  switch (srcType << 8 | dstFormat) {
    case 1 << 8 | 9: return kTripletToYUVA;
    case 1 << 8 | 1: return kTripletToPacked;
    case 2 << 8 | 10: return k565TripletToARGB;
    case 2 << 8 | 8: return k565TripletToRGBA;
    case 3 << 8 | 3: return kPackedTo565;
    case 3 << 8 | 8: return kPackedToRGBA;
    case 3 << 8 | 10: return kPackedToARGB;
    case 4 << 8 | 8: return k565ToRGBA;
    case 4 << 8 | 10: return k565ToARGB;
    case 5 << 8 | 1: case 11 << 8 | 1: return yuvaToPacked;
    case 5 << 8 | 3: case 11 << 8 | 3: return yuvaTo565;
    case 5 << 8 | 4: return yuvaToAYUV<false>;
    case 11 << 8 | 4: return yuvaToAYUV<true>;
    case 5 << 8 | 6: case 11 << 8 | 6: return yuvaToTriplet;
    case 5 << 8 | 7: case 11 << 8 | 7: return yuvaTo565Triplet;
    case 5 << 8 | 10: return yuvaToARGB<false>;
    case 11 << 8 | 10: return yuvaToARGB<true>;
    case 6 << 8 | 1: return kRGBAToPacked;
    case 6 << 8 | 3: return kRGBATo565;
    case 6 << 8 | 4: return kRGBAToAYUV;
    case 6 << 8 | 6: return kRGBAToTriplet;
    case 6 << 8 | 7: return kRGBATo565Triplet;
    case 6 << 8 | 9: return kRGBAToYUVA;
    case 6 << 8 | 10: return kRGBAToARGB;
    case 7 << 8 | 8: return kAYUVToRGBA;
    case 8 << 8 | 3: return kARGBTo565;
    case 8 << 8 | 8: return kARGBToRGBA;
    case 9 << 8 | 9: return kYUV24ToYUVA;
    case 9 << 8 | 10: return kYUV24ToARGB;
    case 9 << 8 | 3: return kYUV24To565;
    case 9 << 8 | 1: return kYUV24ToPacked;
    default: return nullptr;
  }
}

// Returns -1 for source types without a fast routine, and source 11 is among them. The destination
// stride of 4 * w fits ARGB only, so the caller must check the format first. Of the flags, just
// kStudioFlag is passed on, as 0 or 1.
int tryAccelerated(const uint8_t* first, int srcType, int srcStride, uint8_t* dst, int w, int h, uint32_t flags) {
  const int studio = (flags & kStudioFlag) ? 1 : 0;
  switch (srcType) {
    case 3: return sseYUYVtoARGB(first, dst, srcStride, 4 * w, w, h, studio);
    case 5: return sseYUVAtoARGB(first, dst, srcStride, 4 * w, w, h, studio);
    case 9: return sseYUV24toARGB(first, dst, srcStride, 4 * w, w, h, studio);
    default: return -1;
  }
}

}  // namespace

void vgcConvert(const void* srcVoid, int32_t srcType, int32_t srcStride, int32_t x, int32_t y, int32_t w, int32_t h,
                void* dstVoid, int32_t dstFormat, uint32_t flags) {
  const auto* src = static_cast<const uint8_t*>(srcVoid);
  auto* dst = static_cast<uint8_t*>(dstVoid);
  if (src == nullptr || dst == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  // The pair is looked up before the rectangle is examined, so an unsupported pair can be logged
  // even when the rectangle is empty.
  const RowConverter convert = converterFor(srcType, dstFormat);
  if (convert == nullptr) {
    // RGB565, AYUV and 24-bit YUV sources are asked for pairs they cannot
    // serve as a matter of course; that is no event worth a log line.
    if (srcType != 4 && srcType != 7 && srcType != 9) VGC_WARN(kRectSource);
    return;
  }
  // All later checks and offsets use these narrowed values, not the arguments. There is no test
  // against the picture's size, so the rectangle must lie inside the source.
  const int rx = asI16(x), ry = asI16(y), rw = asI16(w), rh = asI16(h);
  const size_t ss = asU16(static_cast<uint32_t>(srcStride));
  if (rw <= 0 || rh <= 0) return;
  const uint8_t* first =
      src + static_cast<size_t>(ry) * ss + static_cast<size_t>(rx) * static_cast<size_t>(conversionSourceBytes(srcType));
  // A result of -1 sends the whole rectangle through the row converter from its first row; any
  // other result ends the call.
  if (dstFormat == 10 && tryAccelerated(first, srcType, static_cast<int>(ss), dst, rw, rh, flags) != -1) return;
  // Destination rows follow each other without padding, so the destination must hold rh times this
  // many bytes. x and y move only the source.
  const size_t dstRowBytes = static_cast<size_t>(rw) * static_cast<size_t>(conversionDestinationBytes(dstFormat));
  for (int r = 0; r < rh; ++r) convert(first + static_cast<size_t>(r) * ss, dst + static_cast<size_t>(r) * dstRowBytes, rw, flags);
}

// Filters in place with weights 1, k, 1 along each row. The first column of the rectangle is read
// as a neighbour but never written.
void vgcConvolve(uint32_t* buffer, uint32_t stride, int32_t x, int32_t y, int32_t w, int32_t h, int32_t format,
                 uint32_t flags) {
  if (buffer == nullptr) {
    VGC_WARN(kRectSource);
    return;
  }
  // These two formats are left unfiltered without a warning; other formats besides 4 and 10 are
  // logged.
  if (format == 1 || format == 3) return;
  if (format != 4 && format != 10) {
    VGC_WARN(kRectSource);
    return;
  }
  const int rx = asI16(x), ry = asI16(y), rw = asI16(w), rh = asI16(h);
  stride = asU16(stride);
  if (rw < 3 || rh <= 0) return;
  // Bit 0 wins and gives 5. Otherwise bit 2 gives 2, but only if bit 1 is clear; all remaining
  // cases give 3. A larger k softens less.
  const int k = (flags & 1) ? 5 : ((flags & 2) == 0 && (flags & 4) ? 2 : 3);
  // Dividing by the sum of the weights leaves flat areas unchanged. With k = 3, neighbours 10 and
  // 40 around 20 give (10 + 60 + 40) / 5 = 22.
  const int divisor = k + 2;
  // The rectangle's right neighbour column lies outside it; on its last row at
  // the right edge of the picture that would be past the buffer, so there the
  // edge pixel stands in for its own neighbour.
  const bool touchesRightEdge = static_cast<uint32_t>(rx + rw) >= stride / 4;
  auto* base = reinterpret_cast<uint8_t*>(buffer);
  for (int r = 0; r < rh; ++r) {
    uint8_t* row = base + static_cast<size_t>(ry + r) * stride + 4 * static_cast<size_t>(rx);
    const bool ownNeighbour = touchesRightEdge && r == rh - 1;
    uint32_t left = load32(row);
    uint32_t centre = load32(row + 4);
    for (int i = 1; i < rw; ++i) {
      const bool last = i == rw - 1;
      const uint32_t right = (last && ownNeighbour) ? centre : load32(row + 4 * static_cast<size_t>(i + 1));
      // The top byte, alpha in both accepted formats, is copied from the centre pixel; the loop
      // below filters just the three lower bytes.
      uint32_t out = centre & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sum = byteAt(left, shift) + static_cast<uint32_t>(k) * byteAt(centre, shift) + byteAt(right, shift);
        out |= (sum / static_cast<uint32_t>(divisor)) << shift;
      }
      store32(row + 4 * static_cast<size_t>(i), out);
      // The window moves on with the unfiltered centre. Reloading it from the row would pick up
      // the value just stored and smear the filter along the row.
      left = centre;
      centre = right;
    }
  }
}
