// Pixel kernels shared by the image libraries (opbridgecommon, scalelib,
// qngxlib, qnfxlib): the layout of each image type, the YUVA row codecs and
// the area-average resampler. Linked statically into each of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "opbridgecommon.h"

namespace opimg {

// Where the pixels of an image of one type and size lie in a freshly
// allocated block.
struct Layout {
  uint32_t bytesPerPixel = 0;
  uint32_t bytesPerRow = 0;
  uint32_t bytesPerRowU = 0;
  uint32_t bytesPerRowV = 0;
  size_t offsetU = 0;  // from the block's start; 0 = no plane
  size_t offsetV = 0;
  size_t total = 0;
};

bool layoutFor(uint32_t type, int width, int height, Layout& out);
bool isPlanar(uint32_t type);
// Types whose pixels have a colour meaning and convert through YUVA.
bool isConvertible(uint32_t type);
// Chroma plane size of a planar type (types 0, 4, 7).
int chromaWidth(uint32_t type, int width);
int chromaHeight(uint32_t type, int height);
// Bytes of pixel data a row of width pixels needs (luma plane for planar types).
uint32_t minimumRowBytes(uint32_t type, int width);

// The chroma plane pointers of an image, derived from the standard layout when
// a caller lent the record a block without setting them.
uint8_t* planeU(const OpImage& image);
uint8_t* planeV(const OpImage& image);
uint32_t strideU(const OpImage& image);
uint32_t strideV(const OpImage& image);

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint32_t yuvaWord(uint32_t y, uint32_t u, uint32_t v, uint32_t a) { return (y << 24) | (u << 16) | (v << 8) | a; }

// A copy of the record whose plane fields are filled in, so row codecs can
// run on a view narrowed to a part of its rows.
inline OpImage withPlanes(const OpImage& image) {
  OpImage v = image;
  v.planeU = planeU(image);
  v.planeV = planeV(image);
  v.bytesPerRowU = strideU(image);
  v.bytesPerRowV = strideV(image);
  return v;
}

// BT.601 at video levels, see the library header.
uint32_t rgbaToYuva(uint32_t rgba);
uint32_t yuvaToRgba(uint32_t yuva);

// Reads row `row` of an image as YUVA words (width pixels).
void unpackRow(const OpImage& image, int row, uint32_t* yuva);
// Writes YUVA words into row `row`. For 4:2:0 an odd row averages its chroma
// into what the even row above wrote.
void packRow(OpImage& image, int row, const uint32_t* yuva, int width);

// Converts pixels row by row: logical row r reads source row
// sourceFirst + r * sourceStep and writes destination row
// destinationFirst + r * destinationStep, over `rows` rows and `width` pixels.
void convertRows(const OpImage& source, int sourceFirst, int sourceStep, OpImage& destination,
                 int destinationFirst, int destinationStep, int rows, int width);

// Area-average resampling of `channels` interleaved 8-bit channels: the source
// rectangle (x, y, w, h) in source pixels is averaged into the whole
// destination of dstW x dstH pixels.
void scaleChannels(const uint8_t* src, size_t srcStride, int srcW, int srcH, int channels, double x, double y,
                   double w, double h, uint8_t* dst, size_t dstStride, int dstW, int dstH);

// The part (x, y, w, h) of source scaled into the whole destination; the
// destination's type decides, the source is converted first when it differs.
// 0, or an OPC_ERR_* number.
int scaleImagePart(const OpImage& source, OpImage& destination, double x, double y, double w, double h);

// Fills the whole image with one YuvaColor in its own type. 0, or an
// OPC_ERR_* number.
int fillImage(OpImage& image, uint32_t color);

}  // namespace opimg
