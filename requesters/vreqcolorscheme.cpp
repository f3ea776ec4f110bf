// The colour-scheme files. A file is fourteen little-endian words written
// through a text-mode stream, so each 0x0A byte of the words is stored as
// 0x0D 0x0A; the earlier GUI generation wrote only the first 4 or 6 words,
// hue turns and saturation scales relative to the look's base colours.
#include "vreqcolorscheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "logger.h"
#include "qncommon/safefile.h"
#include "vreqbase.h"

namespace vreq {

namespace {

constexpr char kLogSource[] = "src\\vreqColorScheme";
constexpr double kPi = 3.14159265;

int lookIndex(uint32_t look) { return look >= 1 && look <= 3 ? static_cast<int>(look) - 1 : 3; }

constexpr YuvaColor kBaseColors[4][3] = {{0x498F74FF, 0x7E7882FF, 0xEA4040FF},
                                         {0x39A962FF, 0x40AC5DFF, 0xEA4040FF},
                                         {0xA27986FF, 0x8E748AFF, 0x41738AFF},
                                         {0x637986FF, 0x76748AFF, 0xBE738AFF}};
constexpr uint32_t kFactoryRgb[4][4] = {{0x3E4D59FF, 0x817E77FF, 0xEBEBEBFF, kPointerFactoryRgb},
                                        {0x1C4163FF, 0x325A7DFF, 0xEBEBEBFF, kPointerFactoryRgb},
                                        {0xA9A19CFF, 0x998C83FF, 0x4C3F35FF, kPointerFactoryRgb},
                                        {0x6A625DFF, 0x81746BFF, 0xC9BCB2FF, kPointerFactoryRgb}};
constexpr const char* kLookFolders[4] = {"qn", "korvel", "kxday", "kxnight"};

// The fields in the order of the file's words.
std::vector<uint32_t*> fileOrder(SchemeNumbers& n) {
  return {reinterpret_cast<uint32_t*>(&n.hue[0]),
          reinterpret_cast<uint32_t*>(&n.saturation[0]),
          reinterpret_cast<uint32_t*>(&n.hue[1]),
          reinterpret_cast<uint32_t*>(&n.saturation[1]),
          reinterpret_cast<uint32_t*>(&n.hue[2]),
          reinterpret_cast<uint32_t*>(&n.saturation[2]),
          reinterpret_cast<uint32_t*>(&n.brightness[0]),
          reinterpret_cast<uint32_t*>(&n.brightness[1]),
          reinterpret_cast<uint32_t*>(&n.brightness[2]),
          reinterpret_cast<uint32_t*>(&n.hue[3]),
          reinterpret_cast<uint32_t*>(&n.saturation[3]),
          reinterpret_cast<uint32_t*>(&n.brightness[3]),
          &n.backgroundUse,
          &n.backgroundKind};
}

bool appendExtension(char* path, size_t capacity) {
  if (path == nullptr) return false;
  const size_t length = strnlen(path, capacity);
  if (length + 5 > capacity) return false;
  std::memcpy(path + length, ".cos", 5);
  return true;
}

}  // namespace

std::string schemeLookDirectory(uint32_t look) {
  const char* home = std::getenv("QNHOME");
  return std::string(home ? home : "") + "/velmorande/save/colschemes/" + kLookFolders[lookIndex(look)] + "/";
}

uint32_t factorySchemeRgb(uint32_t look, int n) { return kFactoryRgb[lookIndex(look)][n]; }

YuvaColor schemeBaseColor(uint32_t look, int n) { return kBaseColors[lookIndex(look)][n]; }

std::string encodeSchemeWords(const SchemeNumbers& numbers) {
  SchemeNumbers copy = numbers;
  std::string out;
  for (const uint32_t* word : fileOrder(copy)) {
    for (int b = 0; b < 4; ++b) {
      const char byte = static_cast<char>((*word >> (8 * b)) & 0xFF);
      if (byte == '\n') out += '\r';
      out += byte;
    }
  }
  return out;
}

int writeColorSchemeFile(char* path, size_t capacity, const SchemeNumbers& numbers) {
  if (!appendExtension(path, capacity)) {
    loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
    return -1;
  }
  // A new file replaces the old one only once it is whole and on the disk.
  const std::string bytes = encodeSchemeWords(numbers);
  if (!qn::replaceFileSafely(path, bytes.data(), bytes.size())) {
    loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
    return -1;
  }
  return 1;
}

int readColorSchemeFile(uint32_t look, char* path, size_t capacity, SchemeNumbers* numbers) {
  if (numbers == nullptr || !appendExtension(path, capacity)) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    return -1;
  }
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    return -1;
  }
  // Undo the text-mode line ends: 0D 0A is one 0A, a lone 0D stays. Nothing
  // past the fourteen words is wanted.
  std::vector<uint8_t> data;
  int previous = -1;
  for (int c; (c = std::fgetc(f)) != EOF && data.size() < kSchemeFileWords * 4;) {
    if (previous == '\r') {
      if (c != '\n') data.push_back('\r');
    }
    if (c != '\r') data.push_back(static_cast<uint8_t>(c));
    previous = c;
  }
  if (previous == '\r' && data.size() < kSchemeFileWords * 4) data.push_back('\r');
  std::fclose(f);

  const size_t words = data.size() / 4;
  std::vector<uint32_t*> fields = fileOrder(*numbers);
  for (size_t i = 0; i < words && i < kSchemeFileWords; ++i)
    *fields[i] = static_cast<uint32_t>(data[4 * i]) | static_cast<uint32_t>(data[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(data[4 * i + 2]) << 16 | static_cast<uint32_t>(data[4 * i + 3]) << 24;
  // Seven words or more are a generation-3 file, read as far as it goes.
  if (words >= 7) return 1;

  numbers->backgroundUse = 0;
  numbers->backgroundKind = 0;
  const int32_t turn[3] = {numbers->hue[0], numbers->hue[1], numbers->hue[2]};
  const uint32_t scale[3] = {static_cast<uint32_t>(numbers->saturation[0]),
                             static_cast<uint32_t>(numbers->saturation[1]),
                             static_cast<uint32_t>(numbers->saturation[2])};
  YuvaColor derived[3];
  deriveSchemeColors(look, turn, scale, derived);
  for (int n = 0; n < 3; ++n)
    vgCalcHBSFromYUVANew(derived[n], &numbers->hue[n], &numbers->brightness[n], &numbers->saturation[n], nullptr);
  vgCalcHBSFromYUVANew(vgRGB2YUV(kPointerFactoryRgb), &numbers->hue[3], &numbers->brightness[3],
                       &numbers->saturation[3], nullptr);
  return 1;
}

void deriveSchemeColors(uint32_t look, const int32_t turn[3], const uint32_t scale[3], YuvaColor out[3]) {
  for (int n = 0; n < 3; ++n) {
    const YuvaColor base = schemeBaseColor(look, n);
    const double u = (static_cast<double>((base >> 16) & 0xFF) - 128.0) / 128.0;
    const double v = (static_cast<double>((base >> 8) & 0xFF) - 128.0) / 128.0;
    const double r = std::sqrt(u * u + v * v);
    double theta = std::acos(u / r);
    if (v < 0) theta = -theta;
    const double phi = turn[n] * kPi / 180.0 + theta;
    const double p = static_cast<double>(scale[n]);
    const double u2 = std::clamp(std::cos(phi) * r * p / 100.0, -0.98, 0.98);
    const double v2 = std::clamp(std::sin(phi) * r * p / 100.0, -0.98, 0.98);
    out[n] = (base & 0xFF000000u) | static_cast<uint32_t>(static_cast<int>(u2 * 128.0 + 128.0)) << 16 |
             static_cast<uint32_t>(static_cast<int>(v2 * 128.0 + 128.0)) << 8 | (base & 0xFFu);
  }
}

}  // namespace vreq
