// Interim forms of the surface fill images that the glyph stage calls, so
// that the engine links while the picture stage is still building them. Each
// is weak: the picture stage's own definitions take their place as soon as
// they are part of the build, and this file then goes.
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
