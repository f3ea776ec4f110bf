#include "texturecache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editorutil.h"
#include "logger.h"
#include "resample.h"
#include "texturelib.h"

double documentScale = 1.0;

namespace {

// Placeholders for a texture the texture library cannot supply: a grey
// 16 x 16 square, transparent for a library texture, opaque for a file.
constexpr int32_t kPlaceholderSide = 16;
constexpr uint32_t kLibraryPlaceholder = 0xA0808000;
constexpr uint32_t kFilePlaceholder = 0xA08080FF;

// The form the engine asks its library textures in: the picture itself with
// the settings' transparency applied (TX_IMAGE_WITH_ALPHA and bit 0).
constexpr int32_t kTextureItself = 1;
constexpr uint32_t kTextureForm = 5;

TextureCacheEntry* entryOf(Node* node) { return reinterpret_cast<TextureCacheEntry*>(node); }

bool fitsKey(const char* path) { return std::strlen(path) < TEXTURE_CACHE_PATH_SIZE; }

// Newest first: a texture asked again soon after is found at once.
TextureCacheEntry* findEntry(TitleDocument* doc, uint32_t kind, const TextureSettings* settings, const char* path,
                             int32_t width, int32_t height) {
  for (Node* n = getLastNode(&doc->textureCache); n; n = getPreviousNode(n)) {
    TextureCacheEntry* e = entryOf(n);
    if (e->kind != kind || !e->image) continue;
    if (path) {
      if (std::strcmp(e->path, path) != 0) continue;
    } else if (e->path[0] || std::memcmp(e->settings.bytes, settings->bytes, TEXTURE_SETTINGS_SIZE) != 0) {
      continue;
    }
    if (kind == TEXTURE_SCALED && (e->image->width != width || e->image->height != height)) continue;
    return e;
  }
  return nullptr;
}

// Keeps a copy of picture; the oldest entry goes when the cache grows past
// its limit (one entry per insertion).
void remember(TitleDocument* doc, uint32_t kind, const TextureSettings* settings, const char* path,
              const OpImage* picture) {
  // A path longer than the key field could not be told apart from another
  // that shares its first 511 bytes: such textures are not cached.
  if (path && !fitsKey(path)) return;
  auto* entry = static_cast<TextureCacheEntry*>(std::calloc(1, sizeof(TextureCacheEntry)));
  OpImage* copy = entry ? opCloneImage(picture, 0) : nullptr;
  if (!copy) {
    loggerMessage(4, __LINE__, "src\\texcache", TITLE_MODULE, " ");
    std::free(entry);
    return;
  }
  const uint64_t bytes = uint64_t{copy->bytesPerPixel} * uint64_t(copy->width) * uint64_t(copy->height);
  entry->size = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
  entry->kind = kind;
  entry->width = copy->width;
  entry->height = copy->height;
  if (path) {
    std::strcpy(entry->path, path);
  } else {
    entry->settings = *settings;
  }
  entry->image = copy;
  appendNodeWithData(&doc->textureCache, &entry->link, reinterpret_cast<uintptr_t>(entry));
  const uint64_t total = uint64_t{doc->textureCacheBytes} + entry->size;
  doc->textureCacheBytes = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  if (doc->textureCacheBytes > TEXTURE_CACHE_LIMIT) {
    TextureCacheEntry* oldest = entryOf(removeFirstNode(&doc->textureCache));
    if (oldest) {
      doc->textureCacheBytes -= std::min(doc->textureCacheBytes, oldest->size);
      freeTextureCacheEntry(oldest);
    }
  }
}

OpImage* placeholder(uint32_t yuva) {
  OpImage* image = opAllocImage(kPlaceholderSide, kPlaceholderSide, OP_IMAGE_YUVA, 0);
  if (!image) return nullptr;
  for (int32_t y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image->data + static_cast<size_t>(y) * image->bytesPerRow);
    for (int32_t x = 0; x < image->width; ++x) row[x] = yuva;
  }
  return image;
}

OpImage* loadTexture(const TextureSettings* settings, const char* path) {
  const TextureLibrary& tx = textureLibrary();
  OpImage* image = nullptr;
  if (path) {
    if (tx.getOpImageFile) image = tx.getOpImageFile(path, 0);
  } else if (tx.getOpImage) {
    image = tx.getOpImage(settings->bytes, kTextureItself, kTextureForm);
  }
  if (image && image->data) return image;
  opFreeImage(image);
  // Settings that name a plain colour have no picture in the library: they
  // are that colour (the lite editor's box background is made so), not the
  // clear placeholder of a texture that is missing.
  if (!path && tx.getColor && tx.getColor(settings->bytes, 1) != 0) return placeholder(tx.getColor(settings->bytes, 0));
  loggerMessage(4, __LINE__, "src\\texcache", TITLE_MODULE, " ");
  return placeholder(path ? kFilePlaceholder : kLibraryPlaceholder);
}

OpImage* cachedAsLoaded(TitleDocument* doc, const TextureSettings* settings, const char* path) {
  if (!doc || (!settings && !path)) return nullptr;
  if (TextureCacheEntry* e = findEntry(doc, TEXTURE_AS_LOADED, settings, path, 0, 0)) return opCloneImage(e->image, 0);
  OpImage* picture = loadTexture(settings, path);
  if (picture) remember(doc, TEXTURE_AS_LOADED, settings, path, picture);
  return picture;
}

OpImage* cachedScaled(TitleDocument* doc, const OpImage* source, const TextureSettings* settings, const char* path,
                      int32_t width, int32_t height) {
  if (!doc || !source || (!settings && !path)) return nullptr;
  if (TextureCacheEntry* e = findEntry(doc, TEXTURE_SCALED, settings, path, width, height)) {
    return opCloneImage(e->image, 0);
  }
  OpImage* picture = opAllocImage(width, height, source->type, 0);
  if (!picture) return nullptr;
  if (scaleTexturePicture(source, picture) != 0) {
    opFreeImage(picture);
    return nullptr;
  }
  remember(doc, TEXTURE_SCALED, settings, path, picture);
  return picture;
}

// Texture scale v in percent steps: -100..0 shrinks to v + 100 %, each step
// above 0 adds 10 %.
double textureFactor(int32_t v) { return (v <= 0 ? v + 100.0 : 100.0 + 10.0 * v) / 100.0; }

// A document without a pixel aspect counts as square pixels.
double aspectOf(const TitleDocument* doc) { return doc->pixelAspect > 0 ? doc->pixelAspect : 1000.0; }

int32_t evenUp(int32_t v) { return (v & 1) ? v + 1 : v; }

OpImage* libraryAtPictureSize(TitleDocument* doc, const TextureSettings* settings, double f, bool displayScaled) {
  if (!doc || !settings) return nullptr;
  OpImage* source = getCachedLibraryTexture(doc, settings);
  if (!source) return nullptr;
  const double a = aspectOf(doc);
  double w, h;
  if (a < 1000.0) {
    w = source->width * a * f / 1000.0;
    h = source->height * f;
  } else {
    w = source->width * f;
    h = source->height * 1000.0 * f / a;
  }
  if (displayScaled && documentScale != 1.0 && documentScale > 0.0) {
    w /= documentScale;
    h /= documentScale;
  }
  int32_t width = roundToInt(doc->scaleX * w + 0.5);
  int32_t height = roundToInt(doc->scaleY * h + 0.5);
  if (displayScaled) {
    width = evenUp(width);
    height = evenUp(height);
  }
  OpImage* result = getScaledLibraryTexture(doc, source, settings, width, height);
  opFreeImage(source);
  return result;
}

}  // namespace

void freeTextureCacheEntry(TextureCacheEntry* entry) {
  if (!entry) return;
  opFreeImage(entry->image);
  std::free(entry);
}

int32_t scaleTexturePicture(const OpImage* source, OpImage* destination) {
  if (!source || !destination || !source->data || !destination->data) return -1;
  if (source->type == OP_IMAGE_BYTE && destination->type == OP_IMAGE_BYTE) {
    const PixelBufferDesc from{source->data, static_cast<int32_t>(source->bytesPerRow), 0, 0, source->width,
                               source->height, 1};
    const PixelBufferDesc to{destination->data, static_cast<int32_t>(destination->bytesPerRow), 0, 0,
                             destination->width, destination->height, 1};
    return resampleImage(&from, &to);
  }
  return opScaleImage(source, destination, 0) == 0 ? 0 : -1;
}

OpImage* getCachedLibraryTexture(TitleDocument* doc, const TextureSettings* settings) {
  return settings ? cachedAsLoaded(doc, settings, nullptr) : nullptr;
}

OpImage* getCachedFileTexture(TitleDocument* doc, const char* path) {
  return path ? cachedAsLoaded(doc, nullptr, path) : nullptr;
}

OpImage* getScaledLibraryTexture(TitleDocument* doc, const OpImage* source, const TextureSettings* settings,
                                 int32_t width, int32_t height) {
  // The cache is searched at the size that is made, so an odd request finds
  // the even picture made for it before.
  return settings ? cachedScaled(doc, source, settings, nullptr, evenUp(width), evenUp(height)) : nullptr;
}

OpImage* getScaledFileTexture(TitleDocument* doc, const OpImage* source, const char* path, int32_t width,
                              int32_t height) {
  return path ? cachedScaled(doc, source, nullptr, path, width, height) : nullptr;
}

OpImage* getLibraryTextureImage(TitleDocument* doc, const TextureSettings* settings, int32_t textureScale) {
  return libraryAtPictureSize(doc, settings, textureFactor(textureScale), true);
}

OpImage* getLibraryTextureImageUnscaled(TitleDocument* doc, const TextureSettings* settings) {
  return libraryAtPictureSize(doc, settings, 1.0, false);
}

OpImage* getFileTextureImage(TitleDocument* doc, const char* path, int32_t textureScale) {
  if (!doc || !path) return nullptr;
  OpImage* source = getCachedFileTexture(doc, path);
  if (!source) return nullptr;
  const double f = textureFactor(textureScale);
  const double a = aspectOf(doc);
  const double own = source->pixelAspect ? source->pixelAspect : 1000.0;
  double w, h;
  if (a < 1000.0) {
    w = source->width * a * f * own / 1000000.0;
    h = source->height * f;
  } else {
    w = source->width * f;
    h = source->height * 1000000.0 * f / (own * a);
  }
  OpImage* result = getScaledFileTexture(doc, source, path, roundToInt(doc->scaleX * w + 0.5),
                                         roundToInt(doc->scaleY * h + 0.5));
  opFreeImage(source);
  return result;
}
