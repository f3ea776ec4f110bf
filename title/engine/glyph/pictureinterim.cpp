// Interim forms of the picture stage's primitives and fill images that the
// glyph stage calls, so that the engine links while that stage is still being
// built. Each is weak: the picture stage's own definitions take their place as
// soon as they are part of the build, and this file then goes.
//
// Only what the glyph stage needs meanwhile is here: colour fills, the
// cover, stretch and centre mappings, and no overlay or mask shapes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "glyph.h"

#define QN_INTERIM __attribute__((weak))

namespace {

uint32_t* pixelRow(OpImage* image, int y) {
  return reinterpret_cast<uint32_t*>(image->data + size_t(y) * image->bytesPerRow);
}

OpImage* colourFill(const SurfaceFill& fill) {
  if (fill.fillType != FILL_COLOR) return nullptr;
  OpImage* image = opAllocImage(64, 64, OP_IMAGE_YUVA, 0);
  if (!image) return nullptr;
  for (int y = 0; y < 64; ++y) std::fill_n(pixelRow(image, y), 64, fill.color);
  return image;
}

}  // namespace

QN_INTERIM void clearImage(OpImage* image, int32_t width, int32_t height) {
  if (!image || !image->data) return;
  const int w = std::min<int>(width, image->width);
  const int h = std::min<int>(height, image->height);
  for (int y = 0; y < h; ++y) {
    if (image->type == OP_IMAGE_YUVA)
      std::fill_n(pixelRow(image, y), std::max(w, 0), 0x80808000u);
    else if (image->type == OP_IMAGE_BYTE)
      std::memset(image->data + size_t(y) * image->bytesPerRow, 0, size_t(std::max(w, 0)));
  }
}

QN_INTERIM void copyImageRect(const OpImage* source, OpImage* destination, int32_t offsetX, int32_t offsetY,
                              int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!source || !destination || !source->data || !destination->data) return;
  if (offsetX >= destination->width || offsetY >= destination->height) return;
  if (x < 0) { width += x; x = 0; }
  if (y < 0) { height += y; y = 0; }
  if (offsetX < 0) { x -= offsetX; width += offsetX; offsetX = 0; }
  if (offsetY < 0) { y -= offsetY; height += offsetY; offsetY = 0; }
  width = std::min(width, destination->width - offsetX - x);
  height = std::min(height, destination->height - offsetY - y);
  if (width < 1 || height < 1) return;
  const size_t bpp = source->type == OP_IMAGE_UYVY ? 2 : (source->type == OP_IMAGE_BYTE ? 1 : 4);
  for (int row = 0; row < height; ++row)
    std::memcpy(destination->data + size_t(offsetY + y + row) * destination->bytesPerRow + size_t(offsetX + x) * bpp,
                source->data + size_t(y + row) * source->bytesPerRow + size_t(x) * bpp, size_t(width) * bpp);
}

QN_INTERIM void drawExtrusionLine(GlyphMaps* maps, int32_t intensity, int32_t width, int32_t height, double x0,
                                  double y0, double x1, double y1) {
  if (!maps || !maps->coverageMap || !maps->distanceMap) return;
  width = std::min<int32_t>(width, maps->width);
  height = std::min<int32_t>(height, maps->height);
  const double span = std::fabs(x1 - x0);
  const int stepX = x1 >= x0 ? 1 : -1;
  const double slope = span > 0 ? (y1 - y0) / span : 0.0;
  const int columns = int(span) + 1;
  uint32_t step = 0x8000;
  double y = y0;
  int x = int(x0);
  auto gain = [&](int px, int py, int amount) {
    if (amount <= 0 || px < 0 || py < 0 || px >= width || py >= height) return;
    const size_t i = size_t(py) * size_t(maps->width) + size_t(px);
    if (maps->coverageMap[i] >= intensity) return;
    maps->coverageMap[i] = uint8_t(std::min(255, maps->coverageMap[i] + amount));
    maps->distanceMap[i] = uint16_t(std::max<uint32_t>(maps->distanceMap[i], step & 0xFFFF));
  };
  for (int n = 0; n < columns; ++n, x += stepX, y += slope) {
    if ((stepX > 0 && x >= width) || (stepX < 0 && x < 0)) break;
    const int iy = int(y);
    const double f = y - iy;
    gain(x, iy, int(std::lround(f * intensity)));
    gain(x, iy - 1, int(std::lround((1.0 - f) * intensity)));
    if (x >= 0) step += 0x100;
  }
}

QN_INTERIM OpImage* makeFaceFillImage(const TitleDocument*, const TitleChar* ch) {
  return ch ? colourFill(ch->face) : nullptr;
}

QN_INTERIM OpImage* makeBorderFillImage(const TitleDocument*, const TitleChar* ch) {
  return ch ? colourFill(ch->border) : nullptr;
}

QN_INTERIM OpImage* makeSideFillImage(const TitleDocument*, const TitleChar* ch) {
  return ch ? colourFill(ch->side) : nullptr;
}

QN_INTERIM OpImage* makeBoxShadowFillImage(const TitleDocument*, const TitleBox* box) {
  return box ? colourFill(box->shadowFill) : nullptr;
}

QN_INTERIM OpImage* makeCharShadowFillImage(const TitleDocument*, const TitleChar* ch) {
  return ch && ch->extension ? colourFill(ch->extension->shadowFill) : nullptr;
}

QN_INTERIM OpImage* makeOverlayImage(const TitleDocument*, const TitleChar*) { return nullptr; }

QN_INTERIM OpImage* makeMaskImage(const TitleDocument*, const TitleChar*) { return nullptr; }

QN_INTERIM OpImage* mapFillToSize(const OpImage* fill, int32_t width, int32_t height, uint32_t mapping) {
  if (!fill || width < 1 || height < 1) return nullptr;
  width += width & 1;
  height += height & 1;
  OpImage* target = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
  if (!target) return nullptr;
  if (mapping == MAPPING_CENTER) {
    const int dx = (fill->width - width) / 2;
    const int dy = (fill->height - height) / 2;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int sx = x + dx;
        const int sy = y + dy;
        const bool inside = sx >= 0 && sy >= 0 && sx < fill->width && sy < fill->height;
        pixelRow(target, y)[x] =
            inside ? reinterpret_cast<const uint32_t*>(fill->data + size_t(sy) * fill->bytesPerRow)[sx] : 0x00808000u;
      }
  } else if (opScaleImage(fill, target, 0) != 0) {
    opFreeImage(target);
    return nullptr;
  }
  return target;
}
