// The document's texture cache and the picture sizes of library and file
// textures: textures are decoded and scaled once and kept between redraws,
// 50 MiB at most, the oldest entry first out.
//
// Every picture these functions return is a copy that belongs to the caller
// (opFreeImage); 0 when it cannot be made.
#pragma once

#include <cstdint>

#include "opbridgecommon.h"
#include "qnlstlib.h"
#include "records.h"

constexpr uint32_t TEXTURE_CACHE_LIMIT = 52428800;  // bytes of all cached pictures
constexpr size_t TEXTURE_CACHE_PATH_SIZE = 512;

enum TextureCacheKind : uint32_t {
  TEXTURE_AS_LOADED = 1,
  TEXTURE_SCALED = 2,
};

// One cached picture, a node of TitleDocument::textureCache. File textures
// are keyed by their path, library textures by their settings record (and
// an empty path); scaled pictures also by their size.
struct TextureCacheEntry {
  Node link;
  uint32_t size;       // bytes per pixel x width x height
  uint32_t kind;       // TextureCacheKind
  int32_t width;
  int32_t height;
  char path[TEXTURE_CACHE_PATH_SIZE];
  TextureSettings settings;
  OpImage* image;      // owned by the entry
};

// The display scale of the exported title API (it sets it when it loads a
// title for a target size); 1.0 in the editor.
extern double documentScale;

// Frees the entry's picture, then the entry (which must be out of its list).
void freeTextureCacheEntry(TextureCacheEntry* entry);

// A library texture at picture size: scaled by the texture scale (-100..0
// shrinks, above 0 grows by 10 % a step), the document's pixel aspect,
// scales and documentScale, each side made even.
OpImage* getLibraryTextureImage(TitleDocument* doc, const TextureSettings* settings, int32_t textureScale);
// The same at the document's pixel aspect and scales only, sides as they come.
OpImage* getLibraryTextureImageUnscaled(TitleDocument* doc, const TextureSettings* settings);
// A texture file at picture size, by its own and the document's pixel aspect.
OpImage* getFileTextureImage(TitleDocument* doc, const char* path, int32_t textureScale);

// The texture as loaded; a 16 x 16 placeholder when the texture library has
// no picture for it.
OpImage* getCachedLibraryTexture(TitleDocument* doc, const TextureSettings* settings);
OpImage* getCachedFileTexture(TitleDocument* doc, const char* path);
// The texture scaled from source (the picture as loaded) to width x height;
// library textures are made at the size rounded up to even.
OpImage* getScaledLibraryTexture(TitleDocument* doc, const OpImage* source, const TextureSettings* settings,
                                 int32_t width, int32_t height);
OpImage* getScaledFileTexture(TitleDocument* doc, const OpImage* source, const char* path, int32_t width,
                              int32_t height);

// Scales a picture into another of the same type: one-byte pictures with the
// engine's own resampler, others with the image library's. 0 or -1.
int32_t scaleTexturePicture(const OpImage* source, OpImage* destination);
