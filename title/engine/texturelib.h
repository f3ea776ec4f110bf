// The texture library's calls the engine makes, found by name when first
// needed: the library is loaded by the host beside this one, and a character
// made without it keeps zeroed texture settings.
#pragma once

#include <cstdint>

struct OpImage;

struct TextureLibrary {
  void* (*allocPrefs)(int32_t flags);
  int32_t (*setPrefsFileName)(void* prefs, const char* path, int32_t flags);
  void (*freePrefs)(void* prefs, int32_t flags);
  int32_t (*setColor)(void* prefs, uint32_t color, int32_t mode);
  int32_t (*setAlpha)(void* prefs, int32_t alpha);
  void* (*allocRequest)(int32_t kind);
  int32_t (*getPrefs)(void* request, void* settings, uint32_t size);
  void (*freeRequest)(void* request);
  OpImage* (*getOpImage)(const void* settings, int32_t which, uint32_t form);
  OpImage* (*getOpImageFile)(const char* path, int32_t flags);
};

const TextureLibrary& textureLibrary();
