// Pixel kernels of the image libraries: layouts, YUVA row codecs, resampler.
#include "imagekernel.h"

#include <algorithm>
#include <cmath>

#include "rowkernels.h"

namespace opimg {

namespace {

// layoutFor spreads this size over the image height so that bytesPerRow times height covers the
// whole frame: 120000 over 480 rows gives 250 bytes a row, as does 144000 over 576.
constexpr uint32_t kDvFrame525 = 120000;  // one DV frame of 525-line video
constexpr uint32_t kDvFrame625 = 144000;

// Rounds up to a multiple of any positive m, not just a power of two, for v of zero or more:
// roundUp(17, 16) is 32 / 16 * 16 = 32.
int roundUp(int v, int m) { return (v + m - 1) / m * m; }

// Conversion results can fall outside a byte at both ends, and a bare cast would wrap 260 round to
// 4 instead of holding it at 255.
inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Fixed-point BT.601 coefficients, 16 fractional bits. The chroma rows sum to
// zero exactly so that grey stays at 128.
constexpr int kYr = 16829, kYg = 33039, kYb = 6416;
constexpr int kUr = -9714, kUg = -19070, kUb = 28784;
constexpr int kVr = 28784, kVg = -24103, kVb = -4681;
// The way back from video levels: a luma span of 219 times 76309 rounds to 255 after the shift by
// 16.
constexpr int kRy = 76309, kRv = 104597, kGu = -25675, kGv = -53279, kBu = 132201;

// Chroma of a type-0 row: groups of eight U then eight V samples.
inline size_t fieldChromaU(int c) { return static_cast<size_t>(c / 8) * 16 + c % 8; }

}  // namespace

// OP_IMAGE_FIELD counts as planar although its U and V interleave in one chroma area, so code that
// handles whole separate planes has to branch on it first.
bool isPlanar(uint32_t type) { return type == OP_IMAGE_FIELD || type == OP_IMAGE_YUV422P || type == OP_IMAGE_YUV420P; }

// OP_IMAGE_DV and OP_IMAGE_GUI32 have a layout but are refused here, so converting them to another
// type ends in OPC_ERR_TYPE. A GUI32 image can still be scaled into another GUI32 image.
bool isConvertible(uint32_t type) {
  switch (type) {
    case OP_IMAGE_FIELD:
    case OP_IMAGE_YUVA:
    case OP_IMAGE_UYVY:
    case OP_IMAGE_BYTE:
    case OP_IMAGE_YUV422P:
    case OP_IMAGE_YUV24:
    case OP_IMAGE_YUV420P:
    case OP_IMAGE_RGBA:
      return true;
    default:
      return false;
  }
}

// Rounds up so that the last pixel of an odd width has a chroma sample of its own: width 5 gives
// 3. Packed types give 0.
int chromaWidth(uint32_t type, int width) {
  switch (type) {
    case OP_IMAGE_FIELD:
    case OP_IMAGE_YUV422P:
    case OP_IMAGE_YUV420P:
      return (width + 1) / 2;
    default:
      return 0;
  }
}

// Only 4:2:0 halves the rows, again rounding up: with height 5 the last row, 4, reads chroma row
// 2, so 3 rows are needed.
int chromaHeight(uint32_t type, int height) {
  switch (type) {
    case OP_IMAGE_FIELD:
    case OP_IMAGE_YUV422P:
      return height;
    case OP_IMAGE_YUV420P:
      return (height + 1) / 2;
    default:
      return 0;
  }
}

// Returns 0 for an unknown type or a width below 1, which callers use as their type check. The row
// size of OP_IMAGE_DV depends on the height, not the width, so that type gets a bare 1, meaning no
// more than that the type is known.
uint32_t minimumRowBytes(uint32_t type, int width) {
  Layout l;
  if (!layoutFor(type, width, 1, l)) return 0;
  return type == OP_IMAGE_DV ? 1 : l.bytesPerRow;
}

// Describes a tightly packed block. Planar cases work out their own total and return at once,
// while packed ones break to the shared total at the end. A bad size returns false with out
// untouched; an unknown type returns false with out cleared.
bool layoutFor(uint32_t type, int width, int height, Layout& out) {
  if (width < 1 || height < 1) return false;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  out = Layout{};
  switch (type) {
    case OP_IMAGE_FIELD: {
      out.bytesPerPixel = 1;
      out.bytesPerRow = width;
      // Each 16 pixels take 8 U bytes followed by 8 V bytes in a common row, so both strides are
      // equal and V starts 8 bytes after U. For 40 x 2 pixels the chroma stride is 48, offsetU 80,
      // offsetV 88 and the total 80 + 96 = 176.
      out.bytesPerRowU = out.bytesPerRowV = roundUp(width, 16);
      out.offsetU = w * h;
      out.offsetV = out.offsetU + 8;
      out.total = out.offsetU + out.bytesPerRowU * h;
      return true;
    }
    case OP_IMAGE_YUVA:
    case OP_IMAGE_RGBA:
    case OP_IMAGE_GUI32:
      out.bytesPerPixel = 4;
      out.bytesPerRow = width * 4;
      break;
    case OP_IMAGE_UYVY:
      out.bytesPerPixel = 2;
      // Two pixels share four bytes, so an odd width is padded to a full pair: width 5 takes 6 * 2
      // = 12 bytes.
      out.bytesPerRow = roundUp(width, 2) * 2;
      break;
    case OP_IMAGE_BYTE:
      out.bytesPerPixel = 1;
      out.bytesPerRow = width;
      break;
    case OP_IMAGE_YUV24:
      out.bytesPerPixel = 3;
      out.bytesPerRow = width * 3;
      break;
    case OP_IMAGE_DV: {
      // Heights 240 and 480 take the smaller frame and every other height the larger one. The
      // division below rounds up so that the rows never hold less than the frame: height 7 gives
      // 20572 bytes a row, 144004 in all.
      const uint32_t frame = (height == 240 || height == 480) ? kDvFrame525 : kDvFrame625;
      out.bytesPerPixel = 1;
      out.bytesPerRow = std::max<uint32_t>((frame + height - 1) / height, 1);
      break;
    }
    case OP_IMAGE_YUV422P:
    case OP_IMAGE_YUV420P: {
      // The U plane follows the luma and the V plane follows U, without gaps. A 5 x 3 image in
      // 4:2:0 has 3 x 2 chroma samples, so offsetU is 15, offsetV 21 and the total 27.
      const size_t cw = chromaWidth(type, width), ch = chromaHeight(type, height);
      out.bytesPerPixel = 1;
      out.bytesPerRow = width;
      out.bytesPerRowU = out.bytesPerRowV = static_cast<uint32_t>(cw);
      out.offsetU = w * h;
      out.offsetV = out.offsetU + cw * ch;
      out.total = out.offsetV + cw * ch;
      return true;
    }
    default:
      return false;
  }
  out.total = static_cast<size_t>(out.bytesPerRow) * h;
  return true;
}

// A missing pointer is worked out from the record's own luma stride, not the standard one, so
// widened rows are respected: 64 bytes a row and 10 rows put U at byte 640. Without data, or for a
// packed type, the field is returned as it stands.
uint8_t* planeU(const OpImage& image) {
  if (image.planeU != nullptr || image.data == nullptr || !isPlanar(image.type)) return image.planeU;
  return image.data + static_cast<size_t>(image.bytesPerRow) * image.height;
}

uint8_t* planeV(const OpImage& image) {
  if (image.planeV != nullptr || image.data == nullptr || !isPlanar(image.type)) return image.planeV;
  uint8_t* u = planeU(image);
  if (u == nullptr) return nullptr;
  // V lies inside the U rows here, not behind them; the other planar types have to skip the whole
  // U plane.
  if (image.type == OP_IMAGE_FIELD) return u + 8;
  return u + static_cast<size_t>(strideU(image)) * chromaHeight(image.type, image.height);
}

// A stride of 0 means the caller gave none, and the standard one for the image's width applies.
// Narrowing the width of a record first would therefore change the answer.
uint32_t strideU(const OpImage& image) {
  if (image.bytesPerRowU != 0) return image.bytesPerRowU;
  Layout l;
  return layoutFor(image.type, image.width, image.height, l) ? l.bytesPerRowU : 0;
}

uint32_t strideV(const OpImage& image) {
  if (image.bytesPerRowV != 0) return image.bytesPerRowV;
  Layout l;
  return layoutFor(image.type, image.width, image.height, l) ? l.bytesPerRowV : 0;
}

// Red sits in the top byte and alpha in the lowest, which passes through unchanged. The added
// 0x8000 is half a unit, so the shift rounds. Pure red gives Y = 81, U = 90, V = 240, and white
// gives Y = 235 with both chroma values at 128.
uint32_t rgbaToYuva(uint32_t rgba) {
  const int r = rgba >> 24, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF;
  const int y = (16 << 16) + kYr * r + kYg * g + kYb * b + 0x8000;
  const int u = (128 << 16) + kUr * r + kUg * g + kUb * b + 0x8000;
  const int v = (128 << 16) + kVr * r + kVg * g + kVb * b + 0x8000;
  return yuvaWord(clampByte(y >> 16), clampByte(u >> 16), clampByte(v >> 16), rgba & 0xFF);
}

// Sums may be negative or too large, as with luma below 16 or above 235. The shift has to keep the
// sign so that clampByte can turn such a value into 0: Y = 10 with neutral chroma comes out as -7
// and is clamped.
uint32_t yuvaToRgba(uint32_t yuva) {
  const int y = static_cast<int>(yuva >> 24) - 16;
  const int u = static_cast<int>((yuva >> 16) & 0xFF) - 128;
  const int v = static_cast<int>((yuva >> 8) & 0xFF) - 128;
  const int r = (kRy * y + kRv * v + 0x8000) >> 16;
  const int g = (kRy * y + kGu * u + kGv * v + 0x8000) >> 16;
  const int b = (kRy * y + kBu * u + 0x8000) >> 16;
  return (static_cast<uint32_t>(clampByte(r)) << 24) | (static_cast<uint32_t>(clampByte(g)) << 16) |
         (static_cast<uint32_t>(clampByte(b)) << 8) | (yuva & 0xFF);
}

// Always writes image.width words, so a caller wanting fewer pixels passes a record with a smaller
// width, as convertRows does. Neither the row number nor the data pointer is checked.
void unpackRow(const OpImage& image, int row, uint32_t* yuva) {
  const int width = image.width;
  const uint8_t* p = image.data + static_cast<size_t>(image.bytesPerRow) * row;
  switch (image.type) {
    case OP_IMAGE_YUVA:
      std::memcpy(yuva, p, static_cast<size_t>(width) * 4);
      return;
    case OP_IMAGE_RGBA:
      for (int x = 0; x < width; ++x) yuva[x] = rgbaToYuva(load32(p + 4 * x));
      return;
    case OP_IMAGE_UYVY:
      for (int x = 0; x < width; ++x) {
        // Each pair is stored as U, Y, V, Y. Pixel 3 belongs to the group at byte 4: its luma is
        // byte 7 and its chroma bytes 4 and 6, shared with pixel 2.
        const uint8_t* q = p + (x / 2) * 4;
        yuva[x] = yuvaWord(q[(x & 1) ? 3 : 1], q[0], q[2], 255);
      }
      return;
    case OP_IMAGE_BYTE:
      // Full-range grey is squeezed into video luma with rounding: 0 becomes 16, 128 becomes 126
      // and 255 becomes 235. packRow turns 126 back into 128.
      for (int x = 0; x < width; ++x) yuva[x] = yuvaWord(16 + (p[x] * 219 + 127) / 255, 128, 128, 255);
      return;
    case OP_IMAGE_YUV24:
      // The bytes of a pixel lie in the order V, U, Y, so luma is the third.
      for (int x = 0; x < width; ++x) yuva[x] = yuvaWord(p[3 * x + 2], p[3 * x + 1], p[3 * x], 255);
      return;
    case OP_IMAGE_FIELD: {
      const uint8_t* c = planeU(image) + static_cast<size_t>(strideU(image)) * row;
      for (int x = 0; x < width; ++x) {
        // Pixel 20 uses chroma sample 10, which is the third of the second group: U at byte 18 and
        // V at byte 26.
        const size_t at = fieldChromaU(x / 2);
        yuva[x] = yuvaWord(p[x], c[at], c[at + 8], 255);
      }
      return;
    }
    case OP_IMAGE_YUV422P:
    case OP_IMAGE_YUV420P: {
      // In 4:2:0 two rows share one chroma row: rows 2 and 3 both read chroma row 1.
      const int crow = image.type == OP_IMAGE_YUV420P ? row / 2 : row;
      const uint8_t* u = planeU(image) + static_cast<size_t>(strideU(image)) * crow;
      const uint8_t* v = planeV(image) + static_cast<size_t>(strideV(image)) * crow;
      for (int x = 0; x < width; ++x) yuva[x] = yuvaWord(p[x], u[x / 2], v[x / 2], 255);
      return;
    }
    default:
      // A type without a codec reads as opaque black, so the caller's buffer is never left unset.
      std::fill(yuva, yuva + width, yuvaWord(16, 128, 128, 255));
      return;
  }
}

// Takes the pixel count from width, not from the record. For 4:2:0 the rows have to arrive in
// ascending order, because an odd row reads back the chroma that the even row before it stored.
void packRow(OpImage& image, int row, const uint32_t* yuva, int width) {
  uint8_t* p = image.data + static_cast<size_t>(image.bytesPerRow) * row;
  auto Y = [&](int x) { return static_cast<int>(yuva[x] >> 24); };
  auto U = [&](int x) { return static_cast<int>((yuva[x] >> 16) & 0xFF); };
  auto V = [&](int x) { return static_cast<int>((yuva[x] >> 8) & 0xFF); };
  // Rounded mean of the chroma of a pixel pair (a lone last pixel stands alone).
  auto pairU = [&](int x) { return x + 1 < width ? (U(x) + U(x + 1) + 1) >> 1 : U(x); };
  auto pairV = [&](int x) { return x + 1 < width ? (V(x) + V(x + 1) + 1) >> 1 : V(x); };
  switch (image.type) {
    case OP_IMAGE_YUVA:
      std::memcpy(p, yuva, static_cast<size_t>(width) * 4);
      return;
    case OP_IMAGE_RGBA:
      for (int x = 0; x < width; ++x) store32(p + 4 * x, yuvaToRgba(yuva[x]));
      return;
    case OP_IMAGE_UYVY:
      for (int x = 0; x < width; x += 2) {
        uint8_t* q = p + x * 2;
        q[0] = static_cast<uint8_t>(pairU(x));
        q[1] = static_cast<uint8_t>(Y(x));
        q[2] = static_cast<uint8_t>(pairV(x));
        // A lone last pixel repeats its luma, so all four bytes of the group are written even for
        // an odd width.
        q[3] = static_cast<uint8_t>(x + 1 < width ? Y(x + 1) : Y(x));
      }
      return;
    case OP_IMAGE_BYTE:
      // The inverse of the grey mapping in unpackRow; 109 is half of 219 and rounds. Luma outside
      // 16 to 235 is clamped: Y = 255 would give 278.
      for (int x = 0; x < width; ++x) p[x] = clampByte(((Y(x) - 16) * 255 + 109) / 219);
      return;
    case OP_IMAGE_YUV24:
      for (int x = 0; x < width; ++x) {
        p[3 * x] = static_cast<uint8_t>(V(x));
        p[3 * x + 1] = static_cast<uint8_t>(U(x));
        p[3 * x + 2] = static_cast<uint8_t>(Y(x));
      }
      return;
    case OP_IMAGE_FIELD: {
      uint8_t* c = planeU(image) + static_cast<size_t>(strideU(image)) * row;
      for (int x = 0; x < width; ++x) p[x] = static_cast<uint8_t>(Y(x));
      for (int x = 0; x < width; x += 2) {
        const size_t at = fieldChromaU(x / 2);
        c[at] = static_cast<uint8_t>(pairU(x));
        c[at + 8] = static_cast<uint8_t>(pairV(x));
      }
      return;
    }
    case OP_IMAGE_YUV422P:
    case OP_IMAGE_YUV420P: {
      const bool halfHeight = image.type == OP_IMAGE_YUV420P;
      const int crow = halfHeight ? row / 2 : row;
      // An even row stores its chroma outright, and the odd row after it averages its own in: 100
      // from row 0 and 103 from row 1 give (100 + 103 + 1) >> 1 = 102.
      const bool blend = halfHeight && (row & 1);
      uint8_t* u = planeU(image) + static_cast<size_t>(strideU(image)) * crow;
      uint8_t* v = planeV(image) + static_cast<size_t>(strideV(image)) * crow;
      for (int x = 0; x < width; ++x) p[x] = static_cast<uint8_t>(Y(x));
      for (int x = 0; x < width; x += 2) {
        const int cu = pairU(x), cv = pairV(x);
        u[x / 2] = static_cast<uint8_t>(blend ? (u[x / 2] + cu + 1) >> 1 : cu);
        v[x / 2] = static_cast<uint8_t>(blend ? (v[x / 2] + cv + 1) >> 1 : cv);
      }
      return;
    }
    default:
      return;
  }
}

namespace {

// The pairs of types video display and render convert every frame, row by
// row with a dedicated kernel: the same bytes as the general path, without
// the detour through YUVA words.
bool convertWithRowKernel(const OpImage& source, int sourceFirst, int sourceStep, OpImage& destination,
                          int destinationFirst, int destinationStep, int rows, int width) {
  const RowKernels& kernels = rowKernels();
  auto sourceRow = [&](int r) {
    return source.data + static_cast<size_t>(source.bytesPerRow) * (sourceFirst + r * sourceStep);
  };
  auto destinationRow = [&](int r) {
    return destination.data + static_cast<size_t>(destination.bytesPerRow) * (destinationFirst + r * destinationStep);
  };
  if (source.type == OP_IMAGE_YUV420P && destination.type == OP_IMAGE_UYVY) {
    const uint8_t* u = planeU(source);
    const uint8_t* v = planeV(source);
    const size_t su = strideU(source), sv = strideV(source);
    for (int r = 0; r < rows; ++r) {
      // Dividing the real source row, not r, keeps luma and chroma together when only one field is
      // read: rows 1, 3 and 5 use chroma rows 0, 1 and 2.
      const int chromaRow = (sourceFirst + r * sourceStep) / 2;
      kernels.i420ToUyvy(sourceRow(r), u + su * chromaRow, v + sv * chromaRow, destinationRow(r), width);
    }
    return true;
  }
  if (source.type == OP_IMAGE_UYVY && destination.type == OP_IMAGE_YUVA) {
    for (int r = 0; r < rows; ++r) kernels.uyvyToYuva(sourceRow(r), destinationRow(r), width);
    return true;
  }
  if (source.type == OP_IMAGE_UYVY && destination.type == OP_IMAGE_YUV420P) {
    uint8_t* u = planeU(destination);
    uint8_t* v = planeV(destination);
    const size_t du = strideU(destination), dv = strideV(destination);
    for (int r = 0; r < rows; ++r) {
      const int row = destinationFirst + r * destinationStep;
      // The last argument marks an odd destination row, the case in which packRow averages into
      // chroma that is already stored.
      kernels.uyvyToI420(sourceRow(r), destinationRow(r), u + du * (row / 2), v + dv * (row / 2), width,
                         (row & 1) != 0);
    }
    return true;
  }
  // Nothing has been written at this point, so the caller can go on with the general path.
  return false;
}

}  // namespace

// Tries the cheapest way first: plain copies, then a dedicated kernel, then unpackRow and packRow
// through a line of YUVA words. The rows and width asked for must lie inside both images, as
// nothing here checks them. Two planar images of one type also take the general path; there the
// repeated 4:2:0 chroma averages back to itself, since (c + c + 1) >> 1 is c.
void convertRows(const OpImage& source, int sourceFirst, int sourceStep, OpImage& destination, int destinationFirst,
                 int destinationStep, int rows, int width) {
  if (rows <= 0 || width <= 0) return;
  // Same packed layout: straight row copies.
  if (source.type == destination.type && !isPlanar(source.type)) {
    // Limited by both strides as well, so that a copied row can't run over into the next one.
    const size_t bytes = std::min<size_t>(minimumRowBytes(source.type, width),
                                          std::min(source.bytesPerRow, destination.bytesPerRow));
    for (int r = 0; r < rows; ++r)
      std::memcpy(destination.data + static_cast<size_t>(destination.bytesPerRow) * (destinationFirst + r * destinationStep),
                  source.data + static_cast<size_t>(source.bytesPerRow) * (sourceFirst + r * sourceStep), bytes);
    return;
  }
  if (convertWithRowKernel(source, sourceFirst, sourceStep, destination, destinationFirst, destinationStep, rows,
                           width))
    return;
  std::vector<uint32_t> line(static_cast<size_t>(source.width > width ? source.width : width));
  // Planes and strides are settled from the full source before the width is reduced, because
  // strideU and strideV fall back on a value derived from the width. Done the other way round,
  // chroma rows after the first would be read from the wrong place.
  OpImage narrowed = source;
  narrowed.planeU = planeU(source);
  narrowed.planeV = planeV(source);
  narrowed.bytesPerRowU = strideU(source);
  narrowed.bytesPerRowV = strideV(source);
  narrowed.width = static_cast<int16_t>(width);
  for (int r = 0; r < rows; ++r) {
    const int sr = sourceFirst + r * sourceStep;
    const int dr = destinationFirst + r * destinationStep;
    if (source.type == OP_IMAGE_YUVA && destination.type != OP_IMAGE_YUVA) {
      const uint32_t* direct;
      // YUVA rows can be handed to packRow where they lie, but only if every row starts on a
      // 4-byte boundary, which takes an aligned start and a stride divisible by 4. Otherwise the
      // row is copied into the line buffer first.
      if ((reinterpret_cast<uintptr_t>(source.data) & 3) == 0 && (source.bytesPerRow & 3) == 0) {
        direct = reinterpret_cast<const uint32_t*>(source.data + static_cast<size_t>(source.bytesPerRow) * sr);
      } else {
        unpackRow(narrowed, sr, line.data());
        direct = line.data();
      }
      packRow(destination, dr, direct, width);
      continue;
    }
    unpackRow(narrowed, sr, line.data());
    packRow(destination, dr, line.data(), width);
  }
}

namespace {

// For each destination sample: the first source sample it covers and the
// weights (summing to 4096) of the samples it covers.
struct Axis {
  // Destination sample i reads count[i] source samples from first[i] onward, weighted by the
  // entries of weights that start at offset[i].
  std::vector<int> first;
  std::vector<int> count;
  std::vector<int> offset;  // into weights
  std::vector<uint32_t> weights;
};

// Two passes with 12-bit weights and an 8-bit sample need 32 bits: 255 * 4096 * 4096 plus the
// rounding half of 1 << 23 still fits in uint32_t. One more bit would overflow.
constexpr int kWeightBits = 12;
constexpr uint32_t kWeightOne = 1u << kWeightBits;

// Cuts the source range into dstSize equal spans and weights each source sample by the share of
// the span it covers. Three samples into two give spans of 1.5: the first takes samples 0 and 1
// with weights 2731 and 1365, the second samples 1 and 2 with 1365 and 2731. Enlarging by a whole
// factor simply repeats samples.
Axis makeAxis(double start, double length, int srcSize, int dstSize) {
  Axis a;
  a.first.resize(dstSize);
  a.count.resize(dstSize);
  a.offset.resize(dstSize);
  const double step = length / dstSize;
  for (int i = 0; i < dstSize; ++i) {
    double lo = start + step * i, hi = start + step * (i + 1);
    // A range reaching beyond the source is cut at its edge. A span lying wholly outside shrinks
    // to nothing and takes the edge sample in the branch below.
    lo = std::clamp(lo, 0.0, static_cast<double>(srcSize));
    hi = std::clamp(hi, 0.0, static_cast<double>(srcSize));
    a.offset[i] = static_cast<int>(a.weights.size());
    if (hi - lo < 1e-9) {
      // No area (a zero-width part): the nearest sample.
      int j = std::clamp(static_cast<int>(std::floor(lo)), 0, srcSize - 1);
      a.first[i] = j;
      a.count[i] = 1;
      a.weights.push_back(kWeightOne);
      continue;
    }
    const int j0 = std::clamp(static_cast<int>(std::floor(lo)), 0, srcSize - 1);
    // Taking ceil minus one leaves out a sample that the span only touches: with hi = 2.0 the last
    // one is sample 1.
    const int j1 = std::clamp(static_cast<int>(std::ceil(hi)) - 1, j0, srcSize - 1);
    a.first[i] = j0;
    a.count[i] = j1 - j0 + 1;
    // Cumulative rounding keeps the sum at exactly 4096.
    const double span = hi - lo;
    double covered = 0.0;
    uint32_t given = 0;
    for (int j = j0; j <= j1; ++j) {
      const double part = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
      covered += part > 0 ? part : 0;
      // The last sample gets whatever is left of 4096, so rounding errors can't brighten or darken
      // the result.
      const uint32_t upTo = j == j1 ? kWeightOne : static_cast<uint32_t>(std::lround(covered / span * kWeightOne));
      a.weights.push_back(upTo - given);
      given = upTo;
    }
  }
  return a;
}

// A kChannels above 0 fixes the channel count at compile time and may be at most 4, the size of
// acc. With 0 the count comes from channels, and each channel is summed on its own.
template <int kChannels>
void horizontalPass(const uint32_t* sums, int channels, const Axis& ax, int dstW, uint8_t* out) {
  const int ch = kChannels > 0 ? kChannels : channels;
  for (int x = 0; x < dstW; ++x) {
    const uint32_t* w = ax.weights.data() + ax.offset[x];
    const uint32_t* s = sums + static_cast<size_t>(ax.first[x]) * ch;
    const int n = ax.count[x];
    // Starts at half of 1 << 24, so that the final shift, which removes the 12 weight bits of both
    // passes, rounds to nearest.
    uint32_t acc[4] = {1u << 23, 1u << 23, 1u << 23, 1u << 23};
    if (kChannels > 0) {
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < kChannels; ++c) acc[c] += w[k] * s[k * kChannels + c];
      for (int c = 0; c < kChannels; ++c) out[x * kChannels + c] = static_cast<uint8_t>(acc[c] >> 24);
    } else {
      for (int c = 0; c < ch; ++c) {
        uint32_t a = 1u << 23;
        for (int k = 0; k < n; ++k) a += w[k] * s[k * ch + c];
        out[x * ch + c] = static_cast<uint8_t>(a >> 24);
      }
    }
  }
}

}  // namespace

// For each destination row, the source rows it covers are first summed into one line of weighted
// columns, which horizontalPass then reduces to dstW pixels. Sizes below 1 return without writing.
// dst must not overlap src, since later rows still read the source.
void scaleChannels(const uint8_t* src, size_t srcStride, int srcW, int srcH, int channels, double x, double y,
                   double w, double h, uint8_t* dst, size_t dstStride, int dstW, int dstH) {
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1 || channels < 1) return;
  const Axis ax = makeAxis(x, w, srcW, dstW);
  const Axis ay = makeAxis(y, h, srcH, dstH);
  // Only the source columns the horizontal weights reach are summed.
  const int colFirst = ax.first.front();
  const int colLast = ax.first.back() + ax.count.back();
  const size_t span = static_cast<size_t>(colLast - colFirst) * channels;
  std::vector<uint32_t> sums(span);
  // sums begins at colFirst, so the column numbers are shifted to match: with colFirst 10, source
  // column 12 is entry 2.
  Axis axLocal = ax;
  for (int& f : axLocal.first) f -= colFirst;
  for (int r = 0; r < dstH; ++r) {
    std::fill(sums.begin(), sums.end(), 0u);
    const uint32_t* wy = ay.weights.data() + ay.offset[r];
    for (int k = 0; k < ay.count[r]; ++k) {
      const uint8_t* row = src + srcStride * (ay.first[r] + k) + static_cast<size_t>(colFirst) * channels;
      const uint32_t weight = wy[k];
      uint32_t* s = sums.data();
      for (size_t i = 0; i < span; ++i) s[i] += weight * row[i];
    }
    uint8_t* out = dst + dstStride * r;
    switch (channels) {
      case 1:
        horizontalPass<1>(sums.data(), 1, axLocal, dstW, out);
        break;
      case 3:
        horizontalPass<3>(sums.data(), 3, axLocal, dstW, out);
        break;
      case 4:
        horizontalPass<4>(sums.data(), 4, axLocal, dstW, out);
        break;
      default:
        horizontalPass<0>(sums.data(), channels, axLocal, dstW, out);
        break;
    }
  }
}

namespace {

// An image in a block of its own, for the intermediate steps.
struct TempImage {
  // rec points into this vector, so a copied TempImage would still refer to the pixels of the one
  // it was copied from.
  std::vector<uint8_t> block;
  OpImage rec{};
  bool make(uint32_t type, int width, int height) {
    Layout l;
    if (!layoutFor(type, width, height, l)) return false;
    block.assign(l.total + 4, 0);
    rec.data = block.data();
    rec.width = static_cast<int16_t>(width);
    rec.height = static_cast<int16_t>(height);
    rec.type = type;
    rec.bytesPerPixel = l.bytesPerPixel;
    rec.bytesPerRow = l.bytesPerRow;
    rec.bytesPerRowU = l.bytesPerRowU;
    rec.bytesPerRowV = l.bytesPerRowV;
    rec.planeU = l.offsetU ? block.data() + l.offsetU : nullptr;
    rec.planeV = l.offsetV ? block.data() + l.offsetV : nullptr;
    return true;
  }
};

// Gives 0 where bytes can't be averaged as equal interleaved channels, as in UYVY, where two lumas
// share one chroma pair.
int channelsOf(uint32_t type) {
  switch (type) {
    case OP_IMAGE_YUVA:
    case OP_IMAGE_RGBA:
    case OP_IMAGE_GUI32:
      return 4;
    case OP_IMAGE_YUV24:
      return 3;
    case OP_IMAGE_BYTE:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// Works in the destination's type. Interleaved types are resampled directly, separate planes one
// by one, and the types with shared chroma go through YUVA. Errors come back as positive OPC_ERR_*
// numbers without being logged.
int scaleImagePart(const OpImage& source, OpImage& destination, double x, double y, double w, double h) {
  if (source.data == nullptr || destination.data == nullptr) return OPC_ERR_NODATA;
  if (source.width < 1 || source.height < 1 || destination.width < 1 || destination.height < 1)
    return OPC_ERR_ARGUMENT;
  // Written as a negated comparison so that NaN is refused along with negative sizes.
  if (!(w >= 0) || !(h >= 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
    return OPC_ERR_ARGUMENT;
  const uint32_t type = destination.type;
  if (source.type != type) {
    if (!isConvertible(source.type) || !isConvertible(type)) return OPC_ERR_TYPE;
    // The whole source is converted at its own size, so x, y, w and h keep their meaning. The
    // types are equal in the call below, which therefore doesn't come back here.
    TempImage converted;
    if (!converted.make(type, source.width, source.height)) return OPC_ERR_TYPE;
    convertRows(source, 0, 1, converted.rec, 0, 1, source.height, source.width);
    return scaleImagePart(converted.rec, destination, x, y, w, h);
  }
  if (const int ch = channelsOf(type); ch > 0) {
    scaleChannels(source.data, source.bytesPerRow, source.width, source.height, ch, x, y, w, h, destination.data,
                  destination.bytesPerRow, destination.width, destination.height);
    return 0;
  }
  if (type == OP_IMAGE_YUV422P || type == OP_IMAGE_YUV420P) {
    scaleChannels(source.data, source.bytesPerRow, source.width, source.height, 1, x, y, w, h, destination.data,
                  destination.bytesPerRow, destination.width, destination.height);
    const int scw = chromaWidth(type, source.width), sch = chromaHeight(type, source.height);
    const int dcw = chromaWidth(type, destination.width), dch = chromaHeight(type, destination.height);
    // The true ratio rather than a fixed half, so that a full-width part covers the chroma plane
    // exactly: width 5 has 3 samples, and 5 * 0.6 is 3.
    const double fx = static_cast<double>(scw) / source.width, fy = static_cast<double>(sch) / source.height;
    scaleChannels(planeU(source), strideU(source), scw, sch, 1, x * fx, y * fy, w * fx, h * fy,
                  planeU(destination), strideU(destination), dcw, dch);
    scaleChannels(planeV(source), strideV(source), scw, sch, 1, x * fx, y * fy, w * fx, h * fy,
                  planeV(destination), strideV(destination), dcw, dch);
    return 0;
  }
  if (type == OP_IMAGE_FIELD || type == OP_IMAGE_UYVY) {
    TempImage from, to;
    if (!from.make(OP_IMAGE_YUVA, source.width, source.height) ||
        !to.make(OP_IMAGE_YUVA, destination.width, destination.height))
      return OPC_ERR_NOMEM;
    convertRows(source, 0, 1, from.rec, 0, 1, source.height, source.width);
    scaleImagePart(from.rec, to.rec, x, y, w, h);
    convertRows(to.rec, 0, 1, destination, 0, 1, destination.height, destination.width);
    return 0;
  }
  return OPC_ERR_TYPE;
}

// The colour is a YUVA word that packRow converts for each row, so every convertible type works
// alike. The planes are resolved in a local copy, and the caller's record stays as it was.
int fillImage(OpImage& image, uint32_t color) {
  if (image.data == nullptr) return OPC_ERR_NODATA;
  if (image.width < 1 || image.height < 1) return OPC_ERR_ARGUMENT;
  if (!isConvertible(image.type)) return OPC_ERR_TYPE;
  std::vector<uint32_t> row(static_cast<size_t>(image.width), color);
  OpImage target = image;
  target.planeU = planeU(image);
  target.planeV = planeV(image);
  target.bytesPerRowU = strideU(image);
  target.bytesPerRowV = strideV(image);
  for (int r = 0; r < image.height; ++r) packRow(target, r, row.data(), image.width);
  return 0;
}

}  // namespace opimg
