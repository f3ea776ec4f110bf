// The single-word colour conversions with their exact integer results.
#include "pixeltest.h"

using namespace pixeltest;

TEST(ColourWords, YuvaToRgbaKeepsVideoWhiteAndBlackAndUsesUnclampedRedBlue) {
  struct Case {
    uint32_t yuva, rgba;
  } cases[] = {
      {0xEB8080FF, 0xEBEBEBFF},  // video white stays at video level
      {0x108080FF, 0x101010FF},
      {0x10808000, 0x10101000},  // alpha passes through
      // r = 240, b = 16, g = (6978*128 - 2086*240 - 795*16) / 4096 = 92
      {0x8010F033, 0xF05C1033},
      // r = b = -112 clamp to 0, but green is computed from the unclamped values
      {0x10000077, 0x006A0077},
      // r = b = 382 clamp to 255; g = (6978*255 - 2086*382 - 795*382) / 4096 = 165
      {0xFFFFFF01, 0xFFA5FF01},
  };
  for (const Case& c : cases) EXPECT_EQ(vgcYUVA2RGBA(c.yuva), c.rgba) << std::hex << c.yuva;
}

TEST(ColourWords, RgbaToYuvaClampsToVideoLevelsAndFloorsChroma) {
  struct Case {
    uint32_t rgba, yuva;
  } cases[] = {
      {0xFFFFFFFF, 0xEB8080FF},  // Y 254 clamps to 235
      {0x000000FF, 0x108080FF},
      {0xFF0000FF, 0x4C33F0FF},  // V 306 clamps to 240
      // Blue: V = floor(-7471*255 / 65536) + 128 = -30 + 128 (truncation would give 99)
      {0x0000FF40, 0x1DF06240},
      {0x00FF0000, 0x95101000},
  };
  for (const Case& c : cases) EXPECT_EQ(vgcRGBA2YUVA(c.rgba), c.yuva) << std::hex << c.rgba;
}

TEST(ColourWords, StudioRangeMapsVideoBlackAndWhiteToFullRange) {
  // The studio conversion is what flags bit 2 selects; an AYUV to RGBA
  // conversion shows it word for word.
  const auto src = wordsAsBytes({0xFF108080, 0xFFEB8080, 0x7F808080, 0xFF515AF0});
  std::vector<uint8_t> dst(16);
  vgcConvert(src.data(), 7, 16, 0, 0, 4, 1, dst.data(), 8, 4);
  EXPECT_EQ(word(dst, 0), 0x000000FFu);
  EXPECT_EQ(word(dst, 1), 0xFFFFFFFFu);
  // Y 128: (4767*112 + 2048) / 4096 = 130 on every channel.
  EXPECT_EQ(word(dst, 2), 0x8282827Fu);
  // BT.601 red at video levels (Y 81, U 90, V 240) comes back as nearly pure red.
  EXPECT_EQ(word(dst, 3), 0xFE0000FFu);
}
