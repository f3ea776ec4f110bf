#include "surfacefill.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editorutil.h"
#include "boxbackground.h"
#include "loadbudget.h"
#include "logger.h"
#include "resample.h"
#include "texturecache.h"
#include "texturelib.h"

namespace {

constexpr int32_t kColorFillSide = 64;
// Thumbnail pixels: the shape shows as holes in white.
constexpr uint32_t kThumbnailHole = 0x00000001;
constexpr uint32_t kThumbnailWhite = 0xFF8080FF;
constexpr uint8_t kThumbnailHoleBelow = 240;

bool hasPixels(const OpImage* image) { return image && image->data && image->width > 0 && image->height > 0; }

OpImage* colorSquare(uint32_t yuva) {
  OpImage* image = opAllocImage(kColorFillSide, kColorFillSide, OP_IMAGE_YUVA, 0);
  if (!image) return nullptr;
  for (int32_t y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image->data + static_cast<size_t>(y) * image->bytesPerRow);
    std::fill_n(row, image->width, yuva);
  }
  return image;
}

// The texture scale counts only where the texture keeps its own size.
int32_t scaleForMapping(const SurfaceFill& fill) {
  return (fill.mapping == MAPPING_CENTER || fill.mapping == MAPPING_TILE) ? fill.textureScale : 0;
}

// The texture cache is a memo of the document, not part of what it says: the
// callers hold the document read-only and the cache still learns.
TitleDocument* withCache(const TitleDocument* doc) { return const_cast<TitleDocument*>(doc); }

OpImage* fillImageOf(const TitleDocument* constDoc, const SurfaceFill& fill, bool takesFiles) {
  TitleDocument* doc = withCache(constDoc);
  switch (fill.fillType) {
    case FILL_COLOR:
      return colorSquare(fill.color);
    case FILL_LIBRARY_TEXTURE:
      return getLibraryTextureImage(doc, &fill.textureSettings, scaleForMapping(fill));
    case FILL_TEXTURE_FILE: {
      char path[1024];
      if (!takesFiles || !textureFilePath(fill, path, sizeof path)) return nullptr;
      return getFileTextureImage(doc, path, scaleForMapping(fill));
    }
    default:
      return nullptr;
  }
}

// The picture as a one-byte shape: itself when it is one, else a converted
// copy (the source is released either way).
OpImage* asShape(OpImage* picture) {
  if (!picture || picture->type == OP_IMAGE_BYTE) return picture;
  OpImage* shape = opConvertImage(picture, OP_IMAGE_BYTE, OP_CONVERT_COPY);
  opFreeImage(picture);
  return shape;
}

int32_t evenSide(double v) {
  int32_t side = roundToInt(v + 0.5);
  if (side & 1) ++side;
  return side;
}

// The shape resampled to percent of the character's face line height, in the
// document's pixel aspect; the source is released.
OpImage* sizeShape(const TitleDocument* doc, const TitleChar* ch, OpImage* source, int32_t percent) {
  if (!hasPixels(source) || source->type != OP_IMAGE_BYTE) {
    opFreeImage(source);
    return nullptr;
  }
  const int64_t lineHeight = (int64_t{ch->faceLineHeight} + 32) / 64;
  const double f = static_cast<double>(lineHeight * percent) / (static_cast<double>(source->height) * 100.0);
  const double aspect = doc->pixelAspect > 0 ? doc->pixelAspect : 1000.0;
  double w, h;
  if (aspect < 1000.0) {
    w = source->width * aspect * f / 1000.0;
    h = source->height * f;
  } else {
    w = source->width * f;
    h = source->height * 1000.0 * f / aspect;
  }
  // Within a load the shape is held by its budget, as the rendering's own
  // images are.
  OpImage* shape = allocLoadImage(evenSide(w), evenSide(h), OP_IMAGE_BYTE);
  if (shape && scaleTexturePicture(source, shape) != 0) {
    freeLoadImage(shape);
    shape = nullptr;
  }
  opFreeImage(source);
  return shape;
}

}  // namespace

OpImage* makeFaceFillImage(const TitleDocument* doc, const TitleChar* ch) {
  return doc && ch ? fillImageOf(doc, ch->face, true) : nullptr;
}

OpImage* makeBorderFillImage(const TitleDocument* doc, const TitleChar* ch) {
  return doc && ch ? fillImageOf(doc, ch->border, true) : nullptr;
}

OpImage* makeSideFillImage(const TitleDocument* doc, const TitleChar* ch) {
  return doc && ch ? fillImageOf(doc, ch->side, true) : nullptr;
}

OpImage* makeBoxShadowFillImage(const TitleDocument* doc, const TitleBox* box) {
  return doc && box ? fillImageOf(doc, box->shadowFill, true) : nullptr;
}

OpImage* makeCharShadowFillImage(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch || !ch->extension) return nullptr;
  return fillImageOf(doc, ch->extension->shadowFill, false);
}

OpImage* makeOverlayImage(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch) return nullptr;
  char path[1024];
  if (!homeFolderFilePath("/programs/lettrino/overlay/", ch->overlayFolder, ch->overlayFile, path, sizeof path)) {
    return nullptr;
  }
  const TextureLibrary& tx = textureLibrary();
  OpImage* picture = tx.getOpImageFile ? tx.getOpImageFile(path, 0) : nullptr;
  if (!picture) {
    loggerMessage(4, __LINE__, "src\\surface", TITLE_MODULE, " ");
    return nullptr;
  }
  return sizeShape(doc, ch, asShape(picture), ch->overlaySize);
}

OpImage* makeMaskImage(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch || !ch->extension) return nullptr;
  const SurfaceFill& mask = ch->extension->maskFill;
  OpImage* source = nullptr;
  if (mask.fillType == FILL_LIBRARY_TEXTURE) {
    source = getCachedLibraryTexture(withCache(doc), &mask.textureSettings);
  } else if (mask.fillType == FILL_COLOR) {
    // A colour mask is a flat shape of the colour's grey level.
    source = colorSquare(mask.color);
  } else {
    return nullptr;
  }
  return sizeShape(doc, ch, asShape(source), mask.textureScale);
}

bool flatColour(const OpImage* image, uint32_t& colour) {
  if (!hasPixels(image) || image->type != OP_IMAGE_YUVA) return false;
  colour = *reinterpret_cast<const uint32_t*>(image->data);
  for (int32_t y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytesPerRow);
    for (int32_t x = 0; x < image->width; ++x)
      if (row[x] != colour) return false;
  }
  return true;
}

OpImage* mapFillToSize(const OpImage* fill, int32_t width, int32_t height, uint32_t mapping) {
  OpImage* target = allocLoadImage(width + (width & 1), height + (height & 1), OP_IMAGE_YUVA);
  if (!target) {
    loggerMessage(3, __LINE__, "src\\char", TITLE_MODULE, " ");
    return nullptr;
  }
  // Cover and stretch both scale the fill onto the surface; centre and tile
  // are the box background's mappings.
  int32_t done = 1;
  uint32_t flat = 0;
  if ((mapping == MAPPING_COVER || mapping == MAPPING_STRETCH) && flatColour(fill, flat)) {
    // The exact area mean of one colour is that colour: a colour fill (every
    // character's face, border and side by default) is written, not scaled.
    for (int32_t y = 0; y < target->height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(target->data + static_cast<size_t>(y) * target->bytesPerRow);
      std::fill_n(row, target->width, flat);
    }
  } else if (mapping == MAPPING_COVER || mapping == MAPPING_STRETCH) {
    done = fillImageFromTexture(fill, target, MAPPING_STRETCH);
  } else if (mapping == MAPPING_CENTER || mapping == MAPPING_TILE) {
    done = fillImageFromTexture(fill, target, mapping);
  }
  if (!done) {
    freeLoadImage(target);
    return nullptr;
  }
  return target;
}

GuiImage* makeOverlayThumbnail(OpImage* shape, int32_t width, int32_t height) {
  OpImage* small = nullptr;
  if (hasPixels(shape) && shape->type == OP_IMAGE_BYTE && width > 0 && height > 0 && width <= INT16_MAX &&
      height <= INT16_MAX) {
    const int32_t sw = ((width + 5) / 6) * 2, sh = ((height + 5) / 6) * 2;
    small = opAllocImage(sw, sh, OP_IMAGE_BYTE, 0);
    if (small && scaleTexturePicture(shape, small) != 0) {
      opFreeImage(small);
      small = nullptr;
    }
  }
  opFreeImage(shape);
  if (!small) return nullptr;
  GuiImage* image = vgAllocImage(2, width, height);
  if (!image || !image->data) {
    if (image) vgFreeImage(image);
    opFreeImage(small);
    return nullptr;
  }
  // Shapes sit in staggered rows with gaps of half a shape: each row starts
  // half a shape in, and the first row of shapes is cut at half its height.
  const int32_t sw = small->width, sh = small->height;
  const int32_t periodX = sw + sw / 2, periodY = sh + sh / 2;
  const size_t pitch = image->bytesPerRow ? image->bytesPerRow : static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->data) + static_cast<size_t>(y) * pitch);
    const int32_t shapeRow = (y + sh / 2) % periodY;
    if (shapeRow >= sh) {
      std::fill_n(out, width, kThumbnailWhite);
      continue;
    }
    const uint8_t* row = small->data + static_cast<size_t>(shapeRow) * small->bytesPerRow;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t column = (x + sw / 2) % periodX;
      out[x] = (column < sw && row[column] < kThumbnailHoleBelow) ? kThumbnailHole : kThumbnailWhite;
    }
  }
  opFreeImage(small);
  return image;
}
