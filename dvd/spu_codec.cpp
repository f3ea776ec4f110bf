// Sub-picture units: run-length coded top and bottom fields of a 2-bit bitmap
// and one display control sequence, as a DVD player reads them.
#include "spu_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dvdcontext.h"
#include "logger.h"

#define LOG_SOURCE "src\\spu_codec"

namespace {

constexpr int kMaxWidth = 720;
constexpr int kMaxHeight = 574;
// A line that has used this many bits before its last run is cut off, which
// keeps a unit of any drawn menu within the player's limit.
constexpr uint32_t kLineBitLimit = 1440;
constexpr uint32_t kControlBytes = 24;
// Room a row may take: the limit plus the longest code and the alignment.
constexpr size_t kRowBufferBytes = kLineBitLimit / 8 + 8;

struct NibbleWriter {
  uint8_t* bytes;
  uint32_t nibbles = 0;
  void put(uint32_t value, int count) {  // count nibbles of value, most significant first
    for (int i = count - 1; i >= 0; --i) {
      uint8_t nibble = (value >> (4 * i)) & 0xF;
      bytes[nibbles / 2] |= static_cast<uint8_t>((nibbles % 2) == 0 ? nibble << 4 : nibble);
      ++nibbles;
    }
  }
  uint32_t bits() const { return nibbles * 4; }
};

// Codes one row into out (zeroed, kRowBufferBytes); the byte count, or -1 when
// the row needs too many bits.
int codeLine(const uint8_t* row, int width, uint8_t* out) {
  NibbleWriter w{out};
  int pos = 0;
  while (pos < width) {
    uint8_t c = row[pos];
    int end = pos + 1;
    while (end < width && row[end] == c) ++end;
    int n = end - pos;
    bool reachesEnd = end == width;
    while (n > 0) {
      if (n >= 256 && reachesEnd) {
        w.put(c, 4);  // count 0: to the end of the line
        n = 0;
      } else if (n >= 64) {
        int count = n >= 256 ? 255 : n;
        w.put(reachesEnd && count == n ? c : static_cast<uint32_t>(count) << 2 | c, 4);
        n -= count;
        if (n > 0 && w.bits() >= kLineBitLimit) return -1;
        continue;
      } else if (n >= 16) {
        w.put(static_cast<uint32_t>(n) << 2 | c, 3);
        n = 0;
      } else if (n >= 4) {
        w.put(static_cast<uint32_t>(n) << 2 | c, 2);
        n = 0;
      } else {
        w.put(static_cast<uint32_t>(n) << 2 | c, 1);
        n = 0;
      }
    }
    pos = end;
    if (!reachesEnd && w.bits() >= kLineBitLimit) return -1;
  }
  if (w.nibbles % 2) w.put(0, 1);
  return static_cast<int>(w.nibbles / 2);
}

// Codes rows first, first + 2, ... from at; false when the unit would outgrow
// its limit (the trailer of zero words, control sequence and pad included).
bool codeField(const uint8_t* pixels, int width, int height, int first, uint8_t* unit, uint32_t& at) {
  uint8_t row[kRowBufferBytes];
  for (int r = first; r < height; r += 2) {
    std::memset(row, 0, sizeof row);
    int n = codeLine(pixels + static_cast<size_t>(r) * static_cast<size_t>(width), width, row);
    if (n < 0) return true;  // the field ends after the last complete row
    if (at + static_cast<uint32_t>(n) + 2 + 2 + kControlBytes + 1 > SPU_MAX_UNIT) return false;
    std::memcpy(unit + at, row, static_cast<size_t>(n));
    at += static_cast<uint32_t>(n);
  }
  return true;
}

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

uint32_t get16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

}  // namespace

SpuBitmap* spuNewBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* bitmap = static_cast<SpuBitmap*>(std::malloc(sizeof(SpuBitmap)));
  if (bitmap == nullptr) return nullptr;
  bitmap->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width), static_cast<size_t>(height)));
  if (bitmap->pixels == nullptr) {
    std::free(bitmap);
    return nullptr;
  }
  bitmap->width = static_cast<uint32_t>(width);
  bitmap->height = static_cast<uint32_t>(height);
  bitmap->stride = bitmap->width;
  return bitmap;
}

void spuFreeBitmap(SpuBitmap* bitmap) {
  if (bitmap == nullptr) return;
  std::free(bitmap->pixels);
  std::free(bitmap);
}

namespace {

// The clipping fill in 64 bits, so that the bars of a frame of any thickness
// are placed without overflow.
void fillClipped(SpuBitmap* bitmap, int64_t x0, int64_t y0, int64_t w, int64_t h, uint8_t value) {
  if (bitmap == nullptr || bitmap->pixels == nullptr) return;
  if (x0 < 0) {
    w += x0;
    x0 = 0;
  }
  if (y0 < 0) {
    h += y0;
    y0 = 0;
  }
  w = std::min<int64_t>(w, static_cast<int64_t>(bitmap->width) - x0);
  h = std::min<int64_t>(h, static_cast<int64_t>(bitmap->height) - y0);
  if (w <= 0 || h <= 0) return;
  for (int64_t r = y0; r < y0 + h; ++r)
    std::memset(bitmap->pixels + r * bitmap->stride + x0, value, static_cast<size_t>(w));
}

}  // namespace

void spuFillRect(SpuBitmap* bitmap, int x, int y, int width, int height, uint8_t value) {
  fillClipped(bitmap, x, y, width, height, value);
}

void spuDrawFrame(SpuBitmap* bitmap, int x, int y, int width, int height, int thickness) {
  const int64_t x0 = x, y0 = y, w = width, h = height, t = thickness;
  fillClipped(bitmap, x0, y0, w, t, 3);
  fillClipped(bitmap, x0, y0 + h - t, w, t, 3);
  fillClipped(bitmap, x0, y0 + t, t, h - 2 * t, 3);
  fillClipped(bitmap, x0 + w - t, y0 + t, t, h - 2 * t, 3);
}

uint8_t* spuEncodeBitmap(const DvdContext* disc, const uint8_t* pixels, int width, int height) {
  if (width > kMaxWidth || height > kMaxHeight) {
    loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    return nullptr;
  }
  if (pixels == nullptr || width < 0 || height < 0) return nullptr;
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i)
    if (pixels[i] > 3) return nullptr;
  auto* unit = static_cast<uint8_t*>(std::calloc(SPU_BUFFER_BYTES, 1));
  if (unit == nullptr) return nullptr;

  uint32_t at = 6;
  bool fits = codeField(pixels, width, height, 0, unit, at);
  at += 2;
  uint32_t bottom = at;
  fits = fits && codeField(pixels, width, height, 1, unit, at);
  if (!fits) {
    loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    std::free(unit);
    return nullptr;
  }
  at += 2;
  uint32_t control = at;
  uint8_t* d = unit + control;
  put16(d + 0, 0);  // shown at once
  put16(d + 2, control);  // the last sequence points at itself
  d[4] = 0x00;  // forced start of display
  d[5] = 0x03;  // colours: emphasis 2 = 3, emphasis 1 = 2, pattern = 1, background = 0
  d[6] = 0x32;
  d[7] = 0x10;
  d[8] = 0x04;  // contrast
  bool levelZero = disc == nullptr || disc->interfaceLevel == 0;
  // From level 1 on, button frames show only through the PCI highlight.
  d[9] = levelZero ? 0xFF : 0x0F;
  d[10] = 0xF0;
  uint32_t xStart = static_cast<uint32_t>((kMaxWidth - width) / 2);
  uint32_t xEnd = (xStart + static_cast<uint32_t>(width) - 1) & 0xFFF;
  uint32_t yStart = 2;
  uint32_t yEnd = (static_cast<uint32_t>(height) + 1) & 0xFFF;
  d[11] = 0x05;
  d[12] = static_cast<uint8_t>(xStart >> 4);
  d[13] = static_cast<uint8_t>((xStart & 0xF) << 4 | xEnd >> 8);
  d[14] = static_cast<uint8_t>(xEnd);
  d[15] = static_cast<uint8_t>(yStart >> 4);
  d[16] = static_cast<uint8_t>((yStart & 0xF) << 4 | yEnd >> 8);
  d[17] = static_cast<uint8_t>(yEnd);
  d[18] = 0x06;
  put16(d + 19, 6);
  put16(d + 21, bottom);
  d[23] = 0xFF;
  at += kControlBytes;
  if (at % 2) unit[at++] = 0xFF;
  put16(unit + 0, at);
  put16(unit + 2, control);
  return unit;
}

uint8_t* spuJoinUnits(uint8_t* first, uint8_t* second) {
  if (second == nullptr) return first;
  if (first == nullptr) {
    std::free(second);
    return nullptr;
  }
  uint32_t size1 = get16(first), size2 = get16(second);
  uint8_t* chain = nullptr;
  if (size1 <= SPU_MAX_UNIT && size2 <= SPU_MAX_UNIT)
    chain = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size1) + size2 + 2));
  if (chain != nullptr) {
    std::memcpy(chain, first, size1);
    std::memcpy(chain + size1, second, size2);
    put16(chain + size1 + size2, 0);
  }
  std::free(first);
  std::free(second);
  return chain;
}

int spuCountUnits(const uint8_t* chain) {
  if (chain == nullptr) return 0;
  int units = 0;
  for (uint32_t size = get16(chain); size != 0; size = get16(chain)) {
    if (size > SPU_MAX_UNIT) {
      loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
      break;
    }
    ++units;
    chain += size;
  }
  return units;
}
