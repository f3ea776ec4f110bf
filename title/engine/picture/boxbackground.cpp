#include "boxbackground.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editorutil.h"
#include "logger.h"
#include "picture.h"
#include "qncommon/homepath.h"
#include "texturecache.h"

namespace {

// Outside a texture's picture: transparent black-level grey.
constexpr uint32_t kOutside = 0x00808000;
// The mask away from its corner shapes: Y 255, so the box's alpha stays.
constexpr uint32_t kMaskOpen = 0xFFFFFF00;

bool hasPixels(const OpImage* image) { return image && image->data && image->width > 0 && image->height > 0; }

uint32_t* rowOf(const OpImage* image, int32_t y) {
  return reinterpret_cast<uint32_t*>(image->data + static_cast<size_t>(y) * image->bytesPerRow);
}

void fillWith(OpImage* image, uint32_t yuva) {
  for (int32_t y = 0; y < image->height; ++y) std::fill_n(rowOf(image, y), image->width, yuva);
}

// Frees a working image on every way out.
struct Owned {
  OpImage* image = nullptr;
  Owned() = default;
  explicit Owned(OpImage* i) : image(i) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { opFreeImage(image); }
};

// The texture as YUVA words: itself, or a converted copy kept in `holder`.
const OpImage* yuvaOf(const OpImage* texture, Owned& holder) {
  if (texture->type == OP_IMAGE_YUVA) return texture;
  holder.image = opConvertImage(const_cast<OpImage*>(texture), OP_IMAGE_YUVA, OP_CONVERT_COPY);
  return holder.image;
}

// Destination pixel (x, y) takes source pixel (x + fromX, y + fromY) where
// that lies inside the source.
void cutInto(const OpImage* source, OpImage* destination, int64_t fromX, int64_t fromY) {
  for (int32_t y = 0; y < destination->height; ++y) {
    uint32_t* out = rowOf(destination, y);
    const int64_t sy = y + fromY;
    if (sy < 0 || sy >= source->height) {
      std::fill_n(out, destination->width, kOutside);
      continue;
    }
    const uint32_t* in = rowOf(source, static_cast<int32_t>(sy));
    for (int32_t x = 0; x < destination->width; ++x) {
      const int64_t sx = x + fromX;
      out[x] = (sx >= 0 && sx < source->width) ? in[sx] : kOutside;
    }
  }
}

// Where the cut starts on one axis: half the overflow, moved by the offset
// when there is one. The offset is clamped to the overflow on either side;
// centred and tiled textures with less than a pixel to spare on a side do not
// move at all.
int64_t cutStart(int32_t canvas, int32_t destination, uint32_t mapping, int32_t* offset) {
  const int32_t half = (canvas - destination) / 2;
  if (!offset) return half;
  if ((mapping == MAPPING_CENTER || mapping == MAPPING_TILE) && half < 1) {
    *offset = 0;
  } else {
    const int32_t limit = std::max(half, 0);
    *offset = std::clamp(*offset, -limit, limit);
  }
  return int64_t{half} + *offset;
}

int32_t evenUp(int32_t v) { return (v & 1) ? v + 1 : v; }
int32_t oddUp(int32_t v) { return (v & 1) ? v : v + 1; }

int32_t fillByMapping(const OpImage* texture, OpImage* destination, uint32_t mapping, int32_t* offsetX,
                      int32_t* offsetY) {
  if (!hasPixels(texture) || !hasPixels(destination)) {
    loggerMessage(3, __LINE__, "src\\boxback", TITLE_MODULE, " ");
    return 0;
  }
  if (mapping > MAPPING_TILE || destination->type != OP_IMAGE_YUVA) return 0;
  const int32_t tw = texture->width, th = texture->height;
  const int32_t dw = destination->width, dh = destination->height;

  if (mapping == MAPPING_STRETCH) return opScaleImage(texture, destination, 0) == 0 ? 1 : 0;

  if (mapping == MAPPING_COVER) {
    const double f = std::min(double(tw) / dw, double(th) / dh);
    const int32_t sw = evenUp(roundToInt(tw / f + 0.5));
    const int32_t sh = evenUp(roundToInt(th / f + 0.5));
    Owned scaled(opAllocImage(sw, sh, OP_IMAGE_YUVA, 0));
    if (!scaled.image || opScaleImage(texture, scaled.image, 0) != 0) return 0;
    cutInto(scaled.image, destination, cutStart(sw, dw, mapping, offsetX), cutStart(sh, dh, mapping, offsetY));
    return 1;
  }

  Owned converted;
  const OpImage* source = yuvaOf(texture, converted);
  if (!source) return 0;
  if (mapping == MAPPING_CENTER) {
    cutInto(source, destination, cutStart(tw, dw, mapping, offsetX), cutStart(th, dh, mapping, offsetY));
    return 1;
  }

  // An odd number of copies each way, so one copy sits in the middle.
  const int32_t nx = oddUp(dw > tw ? roundToInt(double(dw) / tw + 1.0) : 1);
  const int32_t ny = oddUp(dh > th ? roundToInt(double(dh) / th + 1.0) : 1);
  const int64_t canvasW = int64_t{nx} * tw, canvasH = int64_t{ny} * th;
  if (canvasW > INT16_MAX || canvasH > INT16_MAX) return 0;
  Owned tiled(opAllocImage(static_cast<int32_t>(canvasW), static_cast<int32_t>(canvasH), OP_IMAGE_YUVA, 0));
  if (!tiled.image) return 0;
  for (int32_t j = 0; j < ny; ++j)
    for (int32_t i = 0; i < nx; ++i) copyImageRect(source, tiled.image, i * tw, j * th, 0, 0, tw, th);
  cutInto(tiled.image, destination, cutStart(tiled.image->width, dw, mapping, offsetX),
          cutStart(tiled.image->height, dh, mapping, offsetY));
  return 1;
}

// The corner shape's side: 12.5 % of the box height at texture scale 0,
// each scale step above 0 adds 10 %, below 0 takes 1 %; 400 % at most.
int32_t cornerSide(int32_t boxHeight, int32_t textureScale) {
  int64_t p = textureScale >= 0 ? 100 + 10 * int64_t{textureScale} : 100 + int64_t{textureScale};
  p = std::min<int64_t>(p, 400);
  int32_t side = static_cast<int32_t>(boxHeight / 100.0 * 12.5 / 100.0 * static_cast<double>(p));
  if (side & 1) --side;
  return side;
}

// A stored name: terminated within its field, and not leaving its folder.
bool safeName(const char* name) {
  if (!name || !std::memchr(name, 0, TITLE_NAME_SIZE) || !name[0]) return false;
  return !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

bool isTextureFill(const SurfaceFill& fill) {
  return fill.fillType == FILL_LIBRARY_TEXTURE || fill.fillType == FILL_TEXTURE_FILE;
}

// The texture scale counts only where the texture keeps its own size.
int32_t scaleForMapping(const SurfaceFill& fill) {
  return (fill.mapping == MAPPING_CENTER || fill.mapping == MAPPING_TILE) ? fill.textureScale : 0;
}

void dropImage(OpImage*& image) {
  opFreeImage(image);
  image = nullptr;
}

}  // namespace

bool homeFolderFilePath(const char* below, const char* folder, const char* file, char* out, size_t outSize) {
  const char* root = qn::homeRoot();
  if (!root || !below || !out || !safeName(folder) || !safeName(file)) return false;
  const int n = std::snprintf(out, outSize, "%s%s%s/%s", root, below, folder, file);
  return n > 0 && static_cast<size_t>(n) < outSize;
}

bool textureFilePath(const SurfaceFill& fill, char* out, size_t outSize) {
  return homeFolderFilePath("/programs/lettrino/textures/", fill.textureFolder, fill.textureFile, out, outSize);
}

int32_t fillImageFromTexture(const OpImage* texture, OpImage* destination, uint32_t mapping) {
  return fillByMapping(texture, destination, mapping, nullptr, nullptr);
}

int32_t fillImageFromTextureAt(const OpImage* texture, OpImage* destination, uint32_t mapping, int32_t* offsetX,
                               int32_t* offsetY) {
  if (mapping == MAPPING_STRETCH || !offsetX || !offsetY) {
    return fillByMapping(texture, destination, mapping, nullptr, nullptr);
  }
  return fillByMapping(texture, destination, mapping, offsetX, offsetY);
}

int32_t fillMaskFromTexture(const OpImage* texture, OpImage* destination, uint32_t mapping, int32_t textureScale) {
  if (hasPixels(destination) && destination->type == OP_IMAGE_YUVA) fillWith(destination, kOutside);
  if (!hasPixels(texture) || !hasPixels(destination)) {
    loggerMessage(3, __LINE__, "src\\boxback", TITLE_MODULE, " ");
    return 0;
  }
  if (mapping != MAPPING_CENTER) return fillByMapping(texture, destination, mapping, nullptr, nullptr);
  if (destination->type != OP_IMAGE_YUVA) return 0;

  fillWith(destination, kMaskOpen);
  const int32_t side = cornerSide(destination->height, textureScale);
  if (side < 1) return 1;
  Owned scaled(opAllocImage(side, side, texture->type, 0));
  if (!scaled.image || scaleTexturePicture(texture, scaled.image) != 0) return 0;
  Owned converted;
  const OpImage* shape = yuvaOf(scaled.image, converted);
  if (!shape) return 0;
  OpImage* corner = const_cast<OpImage*>(shape);
  const int32_t right = destination->width - side, bottom = destination->height - side;
  // The shape as drawn sits top right; each further corner mirrors the last.
  copyImageRect(corner, destination, right, 0, 0, 0, side, side);
  mirrorImageHorizontally(corner);
  copyImageRect(corner, destination, 0, 0, 0, 0, side, side);
  mirrorImageVertically(corner);
  copyImageRect(corner, destination, 0, bottom, 0, 0, side, side);
  mirrorImageHorizontally(corner);
  copyImageRect(corner, destination, right, bottom, 0, 0, side, side);
  return 1;
}

void mirrorImageHorizontally(OpImage* image) {
  if (!hasPixels(image) || image->type != OP_IMAGE_YUVA) return;
  for (int32_t y = 0; y < image->height; ++y) std::reverse(rowOf(image, y), rowOf(image, y) + image->width);
}

void mirrorImageVertically(OpImage* image) {
  if (!hasPixels(image) || image->type != OP_IMAGE_YUVA) return;
  for (int32_t top = 0, bottom = image->height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(rowOf(image, top), rowOf(image, top) + image->width, rowOf(image, bottom));
  }
}

int32_t loadBoxTextures(TitleDocument* doc, TitleBox* box) {
  if (!box) return 0;
  OpImage* image = opAllocImage(box->width, box->height, OP_IMAGE_YUVA, 0);
  if (!image) {
    loggerMessage(3, __LINE__, "src\\boxback", TITLE_MODULE, " ");
    return 0;
  }
  dropImage(box->boxImage);
  box->boxImage = image;
  dropImage(box->backgroundImage);
  dropImage(box->backgroundTexture);
  dropImage(box->maskImage);
  dropImage(box->maskTexture);

  const SurfaceFill& fill = box->background;
  if (fill.fillType == FILL_LIBRARY_TEXTURE) {
    box->backgroundTexture = getLibraryTextureImage(doc, &fill.textureSettings, scaleForMapping(fill));
  } else if (fill.fillType == FILL_TEXTURE_FILE) {
    char path[1024];
    if (textureFilePath(fill, path, sizeof path)) {
      box->backgroundTexture = getFileTextureImage(doc, path, scaleForMapping(fill));
    }
  }
  if (generation3Full() && box->extension && box->extension->maskFill.fillType == FILL_LIBRARY_TEXTURE) {
    const SurfaceFill& mask = box->extension->maskFill;
    box->maskTexture = box->maskResetFlag == 1
                           ? getLibraryTextureImageUnscaled(doc, &mask.textureSettings)
                           : getLibraryTextureImage(doc, &mask.textureSettings, scaleForMapping(mask));
  }
  return 1;
}

void renderBoxBackground(TitleBox* box) {
  if (!box || !hasPixels(box->boxImage)) return;
  const bool full = generation3Full() && box->extension;
  const bool transparentBoxes = (editorStartupFlags & STARTUP_TRANSPARENT_BOXES) != 0;
  const int32_t w = box->boxImage->width, h = box->boxImage->height;

  if (!box->backgroundImage) {
    box->backgroundImage = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
    if (!box->backgroundImage) {
      loggerMessage(3, __LINE__, "src\\boxback", TITLE_MODULE, " ");
      return;
    }
    const SurfaceFill& fill = box->background;
    if (transparentBoxes || (full && !(box->extension->flags & BOX_EXT_BACKGROUND_ON))) {
      fillWith(box->backgroundImage, YUVA_CLEAR_BLACK);
    } else if (isTextureFill(fill)) {
      if (box->backgroundTexture) {
        if (full) {
          fillImageFromTextureAt(box->backgroundTexture, box->backgroundImage, fill.mapping,
                                 &box->extension->backgroundOffsetX, &box->extension->backgroundOffsetY);
        } else {
          fillImageFromTexture(box->backgroundTexture, box->backgroundImage, fill.mapping);
        }
      }
    } else {
      fillWith(box->backgroundImage, fill.color);
    }
  }

  const bool masked = full && !transparentBoxes && (box->extension->flags & BOX_EXT_MASK_ON);
  if (masked && !box->maskImage) {
    box->maskImage = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
    if (!box->maskImage) {
      loggerMessage(3, __LINE__, "src\\boxback", TITLE_MODULE, " ");
      return;
    }
    const SurfaceFill& mask = box->extension->maskFill;
    if (mask.fillType == FILL_LIBRARY_TEXTURE) {
      if (box->maskTexture) {
        if (box->maskResetFlag) {
          fillMaskFromTexture(box->maskTexture, box->maskImage, mask.mapping, mask.textureScale);
        } else {
          fillImageFromTexture(box->maskTexture, box->maskImage, mask.mapping);
        }
      }
    } else {
      fillWith(box->maskImage, mask.color);
    }
  }

  copyImageRect(box->backgroundImage, box->boxImage, 0, 0, 0, 0, w, h);
  if (masked) applyMaskAlpha(box->maskImage, box->boxImage, w, h);
}
