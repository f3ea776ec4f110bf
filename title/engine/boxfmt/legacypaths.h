// Library paths for the texture files and overlay shapes of older titles: the
// old folders below /programs/lettrino/ map onto the stock categories of the
// texture library.
#pragma once

#include <cstddef>

// Room for any mapped path: the prefix, a 63-character folder and file name.
constexpr size_t LEGACY_PATH_SIZE = 192;

// out (LEGACY_PATH_SIZE bytes) receives "/imagepool/color/vexlin3ip/<folder>/<file>".
void mapLegacyTexturePath(char* out, const char* category, const char* file);
// out (LEGACY_PATH_SIZE bytes) receives "/imagepool/alpha/vexlin3ip/<folder>/<file>".
void mapLegacyMaskPath(char* out, const char* category, const char* file);
