// Windows bitmaps of an image pool: a bitmap information header without the
// file header, an optional palette of {blue, green, red, reserved} entries, and
// rows bottom-up padded to 4-byte words. Pixels become words 0xRRGGBBAA.
#include <new>

#include "qncommon/bytes.h"
#include "resfile.h"

namespace qnres {
namespace {

// The GUI's fixed 16-colour palette, used for every 4-bit bitmap whatever
// palette the bitmap holds; index 1 is the transparency key.
constexpr uint32_t kBuiltinPalette[16] = {
    0x55A4A2FF, 0x88B766FF, 0x404040FF, 0x8F8F8FFF, 0xCCCCCCFF, 0x610000FF,
    0x005700FF, 0x000060FF, 0x101010FF, 0x707070FF, 0xADADADFF, 0xEBEBEBFF,
    0xBFBB99FF, 0xD45050FF, 0x50D450FF, 0x8484BFFF};

// A colour that, whatever its alpha, stands for "no pixel here".
constexpr uint32_t kKeyColour = 0x88B76600;

// Alpha of a decoded colour word: the key colour becomes transparent black,
// every other colour opaque.
uint32_t keyed(uint32_t rgb0) { return (rgb0 & 0xFFFFFF00u) == kKeyColour ? 0 : (rgb0 | 0xFFu); }

// Header fields by offset (BITMAPINFOHEADER).
constexpr size_t kCompressionOffset = 16;
constexpr size_t kColoursUsedOffset = 32;
constexpr uint32_t kMinHeader = 16;

}  // namespace

uint32_t decodeBitmap(std::span<const uint8_t> data, PoolImage* image) {
  qn::ByteReader r(data);
  uint32_t headerSize = r.u32();
  int32_t width = r.i32();
  int32_t height = r.i32();
  r.u16();  // planes
  uint16_t bits = r.u16();
  if (!r.ok() || headerSize < kMinHeader || headerSize > data.size()) return kShortRead;
  if (headerSize > kMinHeader) {
    r.seek(kCompressionOffset);
    uint32_t compression = r.u32();
    if (!r.ok()) return kShortRead;
    if (compression != 0) return kCompressed;
  }
  if (bits != 4 && bits != 8 && bits != 24) return kBadDepth;
  // Top-down bitmaps (negative height) and empty ones are refused, as is any
  // size the entry cannot hold.
  if (width <= 0 || height <= 0) return kShortRead;
  const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t pixelBytes = rowBytes * uint64_t(height);
  if (pixelBytes > data.size()) return kShortRead;

  uint32_t palette[256] = {};
  uint64_t pixelOffset = headerSize;
  if (bits != 24) {
    // The palette is there when the entry has room beyond header and pixels.
    // Its length is 2^bits entries unless the header names fewer colours.
    uint32_t entries = 1u << bits;
    if (headerSize >= kColoursUsedOffset + 4) {
      r.seek(kColoursUsedOffset);
      uint32_t used = r.u32();
      if (used > 0 && used < entries) entries = used;
    }
    bool hasPalette = pixelBytes + headerSize < data.size();
    if (!hasPalette && bits == 8) return kShortRead;
    if (hasPalette) {
      r.seek(headerSize);
      for (uint32_t i = 0; i < entries; ++i) {
        uint8_t blue = r.u8(), green = r.u8(), red = r.u8();
        r.u8();
        palette[i] = uint32_t(red) << 24 | uint32_t(green) << 16 | uint32_t(blue) << 8;
      }
      if (!r.ok()) return kShortRead;
      pixelOffset += uint64_t(entries) * 4;
    }
  }
  if (pixelOffset + pixelBytes > data.size()) return kShortRead;

  const uint32_t w = uint32_t(width), h = uint32_t(height);
  try {
    image->pixels.assign(size_t(w) * h, 0);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = data.data() + pixelOffset + uint64_t(h - 1 - y) * rowBytes;
    uint32_t* out = image->pixels.data() + size_t(y) * w;
    switch (bits) {
      case 4:
        for (uint32_t x = 0; x < w; ++x) {
          uint8_t pair = row[x / 2];
          uint32_t index = (x & 1) ? (pair & 0x0F) : (pair >> 4);
          out[x] = keyed(kBuiltinPalette[index] & 0xFFFFFF00u);
        }
        break;
      case 8:
        for (uint32_t x = 0; x < w; ++x) out[x] = keyed(palette[row[x]]);
        break;
      default:
        for (uint32_t x = 0; x < w; ++x) {
          const uint8_t* bgr = row + size_t(x) * 3;
          out[x] = keyed(uint32_t(bgr[2]) << 24 | uint32_t(bgr[1]) << 16 | uint32_t(bgr[0]) << 8);
        }
        break;
    }
  }
  image->record.width = w;
  image->record.height = h;
  return 0;
}

}  // namespace qnres
