// The editor's own calls the style library makes.
#pragma once

#include <cstdint>

// A yes/no or OK message of the editor's string table: 1 when the user
// answered with the first button, else 0.
int32_t showMessageRequester(uint32_t titleString, uint32_t textString, uint32_t buttonFlags);

// Library paths of the texture files and overlay shapes of older styles, out
// holding LEGACY_PATH_SIZE bytes (the box and page stage keeps the tables of
// the old folders).
constexpr unsigned LEGACY_PATH_SIZE_MIN = 192;
void mapLegacyTexturePath(char* out, const char* category, const char* file);
void mapLegacyMaskPath(char* out, const char* category, const char* file);
