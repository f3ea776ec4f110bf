#include "faketexturelib.h"

#include <cstring>

#include "qnapi.h"
#include "texturecache.h"

namespace faketx {
namespace {
std::map<std::string, OpImage*>& files() {
  static std::map<std::string, OpImage*> table;
  return table;
}
}  // namespace

TextureSettings librarySettings(uint8_t kind, int width, int height, uint8_t seed) {
  TextureSettings s{};
  s.bytes[0] = kind;
  s.bytes[1] = uint8_t(width), s.bytes[2] = uint8_t(width >> 8);
  s.bytes[3] = uint8_t(height), s.bytes[4] = uint8_t(height >> 8);
  s.bytes[5] = seed;
  return s;
}

uint32_t libraryPixel(uint8_t seed, int x, int y) {
  const uint32_t v = uint32_t(x * 7 + y * 13 + seed * 29);
  return ((16 + v % 220) << 24) | ((v * 3 % 256) << 16) | ((v * 5 % 256) << 8) | (v * 11 % 256);
}

void addFile(const std::string& path, OpImage* picture) {
  opFreeImage(files()[path]);
  files()[path] = picture;
}

void clearFiles() {
  for (auto& [path, image] : files()) opFreeImage(image);
  files().clear();
}

Counts& counts() {
  static Counts c;
  return c;
}

}  // namespace faketx

extern "C" {
QN_EXPORT OpImage* txGetOpImage(const void* prefs, int32_t which, uint32_t form) {
  auto& c = faketx::counts();
  ++c.library;
  c.lastWhich = which;
  c.lastForm = form;
  const auto* b = static_cast<const uint8_t*>(prefs);
  if (b[0] != 1 && b[0] != 3) return nullptr;
  const int w = b[1] | b[2] << 8, h = b[3] | b[4] << 8;
  OpImage* image = opAllocImage(w, h, b[0] == 1 ? OP_IMAGE_YUVA : OP_IMAGE_BYTE, 0);
  if (!image) return nullptr;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = faketx::libraryPixel(b[5], x, y);
      if (b[0] == 1) {
        std::memcpy(image->data + y * size_t{image->bytesPerRow} + 4 * x, &p, 4);
      } else {
        image->data[y * size_t{image->bytesPerRow} + x] = uint8_t(p >> 24);
      }
    }
  }
  return image;
}

QN_EXPORT OpImage* txGetOpImageFile(const char* path, int32_t) {
  ++faketx::counts().file;
  auto it = faketx::files().find(path);
  return it == faketx::files().end() ? nullptr : opCloneImage(it->second, 0);
}
}

void clearTextureCache(TitleDocument* doc) {
  while (Node* n = removeFirstNode(&doc->textureCache)) freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
  doc->textureCacheBytes = 0;
}
