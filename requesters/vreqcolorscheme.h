// Colour schemes of the generation-3 look: the scheme files ".cos" kept per
// look, the derivation that turns the earlier generation's shorter files into
// generation-3 values, and each look's base and factory colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qnvelmgui.h"

namespace vreq {

// The numbers of a scheme as a file holds them (colours 1 to 4).
struct SchemeNumbers {
  int32_t hue[4] = {};
  int32_t saturation[4] = {};
  int32_t brightness[4] = {};
  uint32_t backgroundUse = 0;
  uint32_t backgroundKind = 0;
};

constexpr size_t kSchemeFileWords = 14;
constexpr uint32_t kPointerFactoryRgb = 0xD23232FF;

// "<QNHOME>/velmorande/save/colschemes/<look's folder>/".
std::string schemeLookDirectory(uint32_t look);
// The RGB word of colour n (0..3) of the look's factory scheme.
uint32_t factorySchemeRgb(uint32_t look, int n);
// The base colour of colour n (0..2) of the older files' derivation.
YuvaColor schemeBaseColor(uint32_t look, int n);

// Both append ".cos" to path in place; capacity is the buffer's size. 1, or
// -1 when the file cannot be opened (or the name does not fit).
int writeColorSchemeFile(char* path, size_t capacity, const SchemeNumbers& numbers);
int readColorSchemeFile(uint32_t look, char* path, size_t capacity, SchemeNumbers* numbers);
// Colours 1 to 3 of an older file from its hue turns and saturation scales.
void deriveSchemeColors(uint32_t look, const int32_t turn[3], const uint32_t scale[3], YuvaColor out[3]);

// The stored bytes of a scheme's 14 words, with the text-mode line ends.
std::string encodeSchemeWords(const SchemeNumbers& numbers);

}  // namespace vreq
