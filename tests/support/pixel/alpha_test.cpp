// Alpha writes with their marker and empty-pixel rules, and mask writes.
#include "pixeltest.h"

using namespace pixeltest;

namespace {

// Turns a word with alpha in its low byte into one with alpha on top, leaving the other three
// bytes in order: 0x5A3CC8FF becomes 0xFF5A3CC8. This lets the AYUV half of the test below reuse
// the YUVA table.
uint32_t rotr8(uint32_t v) { return v >> 8 | v << 24; }

}  // namespace

// Runs every case twice, once on YUVA words and once with all three words rotated to AYUV, so both
// layouts must follow the same rules. Blends divide by 255 and drop the fraction. With source
// alpha 100 over 0x123456C8, Y is (90*100 + 18*155) / 255 = 46 = 0x2E, and V is (200*100 + 86*155)
// / 255 = 130 = 0x82.
TEST(WriteRectAlpha, YuvaOntoYuvaFollowsTheMarkerRules) {
  struct Case {
    const char* what;
    // Words read Y, U, V, alpha from the top byte down. In the sources, alpha 0x64 (100) stands
    // for the weak side of the rules, 0xC8 (200) for the strong side and 0x28 (40) for a faint
    // pixel.
    uint32_t flags, src, dst, expected;
  } cases[] = {
      {"previews: opaque replaces", 4, 0x5A3CC8FF, 0x123456FF, 0x5A3CC8FF},
      {"previews: faint source changes nothing", 4, 0x5A3CC828, 0x123456FF, 0x123456FF},
      {"previews: both half transparent", 4, 0x5A3CC864, 0x12345664, 0x12345664},
      {"previews: blended over an opaque pixel", 4, 0x5A3CC864, 0x123456C8, 0x2E3782FF},
      {"clear marker under a weak source loses its alpha", 0, 0x5A3CC864, 0x01010133, 0x01010100},
      {"clear marker under a strong source is blended", 0, 0xFF0000C8, 0x01010133, 0xC80000FF},
      {"black under a weak source stays", 0, 0x5A3CC864, 0x108080C8, 0x108080C8},
      {"black under a strong source is blended", 0, 0xFF0000C8, 0x108080C8, 0xCB1B1BFF},
      {"lifted black under a weak source becomes black", 0, 0x5A3CC864, 0x0F7F7FC8, 0x108080C8},
      {"lifted black, both weak, stays", 0, 0x5A3CC864, 0x0F7F7F64, 0x0F7F7F64},
      {"lifted black with a weak alpha takes the source", 0, 0xFF0000C8, 0x0F7F7F64, 0xFF0000C8},
      {"other pixels are blended to opaque", 0, 0xFF0000C8, 0x50505064, 0xD91111FF},
      {"flags bit 1 keeps the destination alpha", 2, 0xFF0000C8, 0x50505064, 0xD9111164},
      {"flags bit 1 wins over bit 2", 6, 0x5A3CC864, 0x01010133, 0x01010100},
      {"flags bit 0 copies the colour", 1, 0x5A3CC801, 0x12345677, 0x5A3CC877},
      {"flags bit 0 skips transparent pixels", 1, 0x5A3CC800, 0x12345677, 0x12345677},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Offset (1, 1) in a picture 3 words wide, stride 14 (the word rows are 12 bytes apart).
    auto dst = wordsAsBytes({0, 0, 0, 0, c.dst, 0, 0, 0, 0});
    const auto src = wordsAsBytes({c.src});
    // The stride of 14 bytes counts as 14 / 4 = 3 whole words, so column 1 of row 1 is word 3 + 1
    // = 4, where c.dst was placed.
    vgcWriteRectAlpha(src.data(), 5, 4, dst.data(), 9, 14, 0, 1, 1, 1, 1, c.flags);
    EXPECT_EQ(word(dst, 4), c.expected);
    // The words on both sides start as 0 and must stay so. With an unrounded stride the pixel
    // would start at byte 14 + 4 = 18 and spill over into word 5.
    EXPECT_EQ(word(dst, 3), 0u);
    EXPECT_EQ(word(dst, 5), 0u) << "the destination address uses the stride rounded to words";
    // The same rules on AYUV words, markers compared on their Y, U and V bytes.
    auto ayuvDst = wordsAsBytes({rotr8(c.dst)});
    const auto ayuvSrc = wordsAsBytes({rotr8(c.src)});
    // Here the picture is a single pixel at the origin, so this half checks only the pixel rules
    // and not the addressing.
    vgcWriteRectAlpha(ayuvSrc.data(), 7, 4, ayuvDst.data(), 4, 4, 0, 0, 0, 1, 1, c.flags);
    EXPECT_EQ(word(ayuvDst, 0), rotr8(c.expected));
  }
}

// Each source pixel carries one chroma byte, so the parity of its column decides whether that byte
// is U or V. In the first case pixel 1 gets chroma (0x50*200 + 0x20*55) / 255 = 0x45 and luma
// (0xA0*200 + 0x30*55) / 255 = 0x87. Pixel 0 has luma 0 under the weak alpha 100 and becomes 0, 0.
TEST(WriteRectAlpha, TripletsOntoPackedVideoWithEmptyPixels) {
  // Sources {alpha, chroma, luma}: alpha 100, 200, 200.
  const auto src = bytesOf({100, 0x40, 0x90, 200, 0x50, 0xA0, 200, 0x60, 0xB0});
  struct Case {
    const char* what;
    // Format 1 stores chroma before luma and format 2 the reverse. Column 1 with phase 0 and
    // column 0 with phase 1 both start on V, so those two cases expect the same bytes. There pixel
    // 1 blends the chroma of pixel 0: (0x40*200 + 0x20*55) / 255 = 0x39.
    int format, x, phase;
    std::vector<uint8_t> dst, expected;
  } cases[] = {
      // First pixel carries U: each pixel its own chroma; luma 0 is empty whatever the chroma.
      {"chroma first, starting on U", 1, 0, 0, bytesOf({128, 0, 0x20, 0x30, 0x70, 0}),
       bytesOf({0, 0, 0x45, 0x87, 0x63, 0x8A})},
      // First pixel carries V: a pair swaps chroma, the odd last pixel keeps its
      // own; an empty pixel under a strong source takes the scaled source.
      {"chroma first, starting on V", 1, 1, 0, bytesOf({128, 0, 0x20, 0x30, 128, 0}),
       bytesOf({0, 0, 0x39, 0x87, 0x4B, 0x8A})},
      {"chroma first, starting on V by phase", 1, 0, 1, bytesOf({128, 0, 0x20, 0x30, 128, 0}),
       bytesOf({0, 0, 0x39, 0x87, 0x4B, 0x8A})},
      {"luma first", 2, 0, 0, bytesOf({0, 128, 0x30, 0x20, 0, 0x70}), bytesOf({0, 0, 0x87, 0x45, 0x8A, 0x63})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> dst(2 * 8, 0xEE);
    // The row is placed at column x, two bytes per pixel, because x also sets the chroma parity
    // and cannot be left at 0 for every case.
    std::copy(c.dst.begin(), c.dst.end(), dst.begin() + 2 * c.x);
    vgcWriteRectAlpha(src.data(), 1, 9, dst.data(), c.format, 16, c.phase, c.x, 0, 3, 1, 0);
    EXPECT_EQ(hex({dst.begin() + 2 * c.x, dst.begin() + 2 * c.x + 6}), hex(c.expected));
  }
  // Flags bit 2: a faint source pixel (alpha 49 or less) leaves chroma-first video alone.
  const auto faint = bytesOf({40, 0x40, 0x90});
  auto packed = bytesOf({0x20, 0x30});
  vgcWriteRectAlpha(faint.data(), 1, 3, packed.data(), 1, 2, 0, 0, 0, 1, 1, 4);
  EXPECT_EQ(hex(packed), hex(bytesOf({0x20, 0x30})));
  // This relies on the call above having left the bytes alone. Without bit 2 the same alpha of 40
  // is blended: chroma (0x40*40 + 0x20*215) / 255 = 0x25, luma (0x90*40 + 0x30*215) / 255 = 0x3F.
  vgcWriteRectAlpha(faint.data(), 1, 3, packed.data(), 1, 2, 0, 0, 0, 1, 1, 0);
  EXPECT_EQ(hex(packed), hex(bytesOf({0x25, 0x3F})));
}

TEST(WriteRectAlpha, RgbSourcesOntoRgbDestinations) {
  // Alpha-RGB565 triplets onto RGB565.
  struct Rgb565Case {
    // White at alpha 128 over black gives 0x8410, which is red 16, green 32 and blue 16, about
    // half of the full 31, 63 and 31. Alpha 0 must return the destination bit for bit.
    int alpha;
    uint16_t dst, expected;
  } rgb565[] = {{128, 0x0000, 0x8410}, {255, 0x0000, 0xFFFF}, {0, 0x1234, 0x1234}};
  for (const auto& c : rgb565) {
    const auto src = bytesOf({c.alpha, 0xFF, 0xFF});
    auto dst = unitsAsBytes({c.dst});
    vgcWriteRectAlpha(src.data(), 2, 3, dst.data(), 3, 2, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(unit(dst, 0), c.expected) << c.alpha;
  }
  // ARGB onto ARGB, by flags.
  struct ArgbCase {
    // Bit 0 copies the colour and keeps the destination alpha, unless the source alpha is 0. Bit 1
    // blends and also keeps that alpha, as in 0xC8808080, while with flags 4 or 0 a blend ends
    // opaque, as in 0xFF808080. The same half transparent source leaves a destination of alpha
    // 0x80 (flags 2) or 0x64 (flags 0) unchanged.
    uint32_t flags, src, dst, expected;
  } argb[] = {
      {1, 0x01AABBCC, 0x55112233, 0x55AABBCC}, {1, 0x00AABBCC, 0x55112233, 0x55112233},
      {2, 0x80FFFFFF, 0x80000000, 0x80000000}, {2, 0x80FFFFFF, 0xC8000000, 0xC8808080},
      {4, 0x28FFFFFF, 0xC8000000, 0xC8000000}, {4, 0x80FFFFFF, 0xC8000000, 0xFF808080},
      {0, 0x80FFFFFF, 0xC8000000, 0xFF808080}, {0, 0x80FFFFFF, 0x64000000, 0x64000000},
  };
  for (const auto& c : argb) {
    const auto src = wordsAsBytes({c.src});
    auto dst = wordsAsBytes({c.dst});
    vgcWriteRectAlpha(src.data(), 8, 4, dst.data(), 10, 4, 0, 0, 0, 1, 1, c.flags);
    EXPECT_EQ(word(dst, 0), c.expected) << std::hex << c.flags << " " << c.src << " " << c.dst;
  }
  // AYUV onto ARGB through vgcYUVA2RGBA.
  struct AyuvCase {
    // The source is converted before it is blended: luma 0xEB with neutral chroma 0x80 becomes
    // grey 0xEB. At alpha 128 over black that gives 235*128 / 255 = 117 = 0x75, and the result is
    // opaque. Over a fully transparent pixel the same source writes nothing.
    uint32_t src, dst, expected;
  } ayuv[] = {
      {0xFFEB8080, 0x00000000, 0xFFEBEBEB}, {0x80EB8080, 0x00000000, 0x00000000}, {0x80EB8080, 0xC8000000, 0xFF757575}};
  for (const auto& c : ayuv) {
    const auto src = wordsAsBytes({c.src});
    auto dst = wordsAsBytes({c.dst});
    vgcWriteRectAlpha(src.data(), 7, 4, dst.data(), 10, 4, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(word(dst, 0), c.expected) << std::hex << c.src;
  }
}

TEST(WriteRectAlpha, AyuvOntoPackedVideo) {
  // Columns of the rectangle choose U or V (the phase does not); luma-0 video under a weak source empties.
  const auto src = wordsAsBytes({0xFF5A3CC8, 0xFF5A3CC8, 0x645A3CC8});
  auto dst = bytesOf({0xEE, 0xEE, 0x10, 0x20, 0x10, 0x20, 0x77, 0});
  // The first two source pixels are opaque and replace the video. Column 0 of the rectangle stores
  // U 0x3C and column 1 stores V 0xC8, each with luma 0x5A. The third has alpha 0x64 over luma 0,
  // so its chroma 0x77 is cleared as well.
  vgcWriteRectAlpha(src.data(), 7, 12, dst.data(), 1, 8, 1, 1, 0, 3, 1, 0);
  // The leading 0xEE pair is the pixel left of the rectangle, which has to survive.
  EXPECT_EQ(hex(dst), hex(bytesOf({0xEE, 0xEE, 0x3C, 0x5A, 0xC8, 0x5A, 0, 0})));
}

TEST(WriteRectAlpha, WordDestinationRowsStepByTheStrideRoundedToWords) {
  // Stride 14 bytes on 32-bit pixels: every row, not only the first, lies
  // 3 words (12 bytes) after the one above it.
  const auto src = wordsAsBytes({0x5A3CC8FF, 0x5A3CC8FF});
  auto yuva = wordsAsBytes({0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Flags bit 0 copies only the colour, so the zero alpha of the background stays and the written
  // word is 0x5A3CC800. The two rows land in words 1 and 3 + 1 = 4; a step of 14 bytes would split
  // the second pixel between words 4 and 5.
  vgcWriteRectAlpha(src.data(), 5, 4, yuva.data(), 9, 14, 0, 1, 0, 1, 2, 1);
  EXPECT_EQ(hex(yuva), hex(wordsAsBytes({0, 0x5A3CC800, 0, 0, 0x5A3CC800, 0, 0, 0, 0})));
  const auto argbSrc = wordsAsBytes({0x80FFFFFF, 0x80FFFFFF});
  auto argb = wordsAsBytes({0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The source alpha 0x80 neither scales the colour nor is stored under flags bit 0, hence
  // 0x00FFFFFF in both rows.
  vgcWriteRectAlpha(argbSrc.data(), 8, 4, argb.data(), 10, 14, 0, 1, 0, 1, 2, 1);
  EXPECT_EQ(hex(argb), hex(wordsAsBytes({0, 0x00FFFFFF, 0, 0, 0x00FFFFFF, 0, 0, 0, 0})));
}

TEST(WriteRectMask, WordDestinationRowsStepByTheStrideRoundedToWords) {
  const auto src = wordsAsBytes({0x12345678, 0x12345678});
  for (int srcType : {7, 8}) {
    SCOPED_TRACE(srcType);
    // Each source type is paired with the destination that has the same byte order, so the pixel
    // is stored unchanged and one expected picture serves both passes.
    const int dstFormat = srcType == 7 ? 4 : 10;
    auto dst = wordsAsBytes({0, 0, 0, 0, 0, 0, 0, 0, 0});
    vgcWriteRectMask(src.data(), srcType, 4, dst.data(), dstFormat, 14, 1, 0, 1, 2, 0);
    EXPECT_EQ(hex(dst), hex(wordsAsBytes({0, 0x12345678, 0, 0, 0x12345678, 0, 0, 0, 0})));
  }
}

TEST(WriteRectAlpha, RefusesUnservedPairs) {
  // The log is emptied first because the count below must cover these calls alone.
  loggerCaptureClear();
  std::vector<uint8_t> src(16, 0xFF), dst(16, 0xEE);
  // The first two calls name format pairs that are not served, the other two pass a null picture.
  // Each must log exactly one warning and return before it writes.
  vgcWriteRectAlpha(src.data(), 5, 16, dst.data(), 4, 16, 0, 0, 0, 2, 1, 0);
  vgcWriteRectAlpha(src.data(), 8, 16, dst.data(), 9, 16, 0, 0, 0, 2, 1, 0);
  vgcWriteRectAlpha(nullptr, 5, 16, dst.data(), 9, 16, 0, 0, 0, 2, 1, 0);
  vgcWriteRectAlpha(src.data(), 5, 16, nullptr, 9, 16, 0, 0, 0, 2, 1, 0);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 4u);
  // The source is all 0xFF and the destination all 0xEE, so even a partial write would show here.
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xEE));
}

// Mask writes do not blend: a pixel is either stored whole or skipped. What counts as transparent
// depends on the pair. 0x0842 is skipped when RGB565 goes to RGB565, but converted to 0xFF88B766
// when it goes to ARGB. An AYUV marker leaves an AYUV destination alone, but writes 0 into ARGB.
TEST(WriteRectMask, EveryPairWritesWhereTheSourceIsNotTransparent) {
  struct Case {
    const char* what;
    int srcType, dstFormat, x, w, mode;
    // An 0xEE byte in the expected row marks a skipped pixel. In the odd-column 4:2:2 cases,
    // 0x2111 and 0x2212 swap their low chroma bytes and become 0x2112 and 0x2211, while 0x2313
    // keeps its own because its partner 0x0000 is not written.
    std::vector<uint8_t> src, expected;  // expected: the written destination row from x
  } cases[] = {
      {"RGB565 without the key", 4, 3, 0, 2, 0, unitsAsBytes({0x1234, 0x0842}), bytesOf({0x34, 0x12, 0xEE, 0xEE})},
      {"RGB565 to ARGB", 4, 10, 0, 3, 0, unitsAsBytes({0xF81F, 0x0842, 0xFC28}),
       wordsAsBytes({0xFF55A4A2, 0xFF88B766, 0xFFF88040})},
      {"4:2:2 at an even column", 3, 1, 0, 3, 0, unitsAsBytes({0x1234, 0x0000, 0x5678}),
       bytesOf({0x34, 0x12, 0xEE, 0xEE, 0x78, 0x56})},
      // At an odd column two written neighbours exchange chroma; the odd last pixel is as it is.
      {"4:2:2 at an odd column", 3, 1, 1, 5, 0, unitsAsBytes({0x2111, 0x2212, 0x2313, 0x0000, 0x2515}),
       unitsAsBytes({0x2112, 0x2211, 0x2313, 0xEEEE, 0x2515})},
      {"4:2:2 luma first at an odd column", 3, 2, 1, 5, 0, unitsAsBytes({0x2111, 0x2212, 0x2313, 0x0000, 0x2515}),
       unitsAsBytes({0x1221, 0x1122, 0x1323, 0xEEEE, 0x1525})},
      {"4:2:2 luma first at an even column", 3, 2, 2, 2, 0, unitsAsBytes({0x2111, 0x0000}),
       unitsAsBytes({0x1121, 0xEEEE})},
      {"4:2:2 to ARGB", 3, 10, 0, 2, 0, bytesOf({0x80, 0xEB, 0x80, 0x10}), wordsAsBytes({0xFFEBEBEB, 0xFF101010})},
      {"ARGB without the key", 8, 10, 1, 2, 0, wordsAsBytes({0x00020202, 0x12345678}),
       wordsAsBytes({0xEEEEEEEE, 0x12345678})},
      {"AYUV to ARGB, markers and transparency write 0", 7, 10, 0, 4, 0,
       wordsAsBytes({0xFF010101, 0xFF010202, 0x00EB8080, 0xFFEB8080}), wordsAsBytes({0, 0, 0, 0xFFEBEBEB})},
      {"AYUV without the markers", 7, 4, 0, 4, 0, wordsAsBytes({0xFF010101, 0xFF010202, 0x00EB8080, 0xFFEB8080}),
       wordsAsBytes({0xEEEEEEEE, 0xEEEEEEEE, 0, 0xFFEB8080})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Formats 4 and 10 hold 32-bit pixels; the other formats in this table hold 16-bit ones.
    const int bpp = (c.dstFormat == 4 || c.dstFormat == 10) ? 4 : 2;
    std::vector<uint8_t> dst(bpp * 8, 0xEE);
    vgcWriteRectMask(c.src.data(), c.srcType, 64, dst.data(), c.dstFormat, bpp * 8, c.x, 0, c.w, 1, c.mode);
    // The expected row is a full 8 pixels of filler with the case laid in at x, so a write on
    // either side of the rectangle fails too.
    std::vector<uint8_t> expected(bpp * 8, 0xEE);
    std::copy(c.expected.begin(), c.expected.end(), expected.begin() + bpp * c.x);
    EXPECT_EQ(hex(dst), hex(expected));
  }
}

// In mode 1 the height counts source rows, so the destination needs twice as many. A transparent
// source pixel must leave a gap in both of its copies.
TEST(WriteRectMask, DoubledRowsWriteEverySourceRowTwice) {
  // A 2-row RGB565 source writes 4 destination rows and leaves pixels under 0x0842.
  const auto src = unitsAsBytes({0x1234, 0x0842, 0x0842, 0x5678});
  std::vector<uint8_t> dst(4 * 4, 0xEE);
  vgcWriteRectMask(src.data(), 4, 4, dst.data(), 3, 4, 0, 0, 2, 2, 1);
  EXPECT_EQ(hex(dst), hex(unitsAsBytes({0x1234, 0xEEEE, 0x1234, 0xEEEE, 0xEEEE, 0x5678, 0xEEEE, 0x5678})));
  const auto packed = unitsAsBytes({0x1234, 0x0000});
  for (int format : {1, 2}) {
    std::vector<uint8_t> out(2 * 4, 0xEE);
    vgcWriteRectMask(packed.data(), 3, 4, out.data(), format, 4, 0, 0, 2, 1, 1);
    // The source bytes are 0x34 (chroma) and 0x12 (luma). Format 1 keeps that order and format 2
    // swaps it, which reads as 0x3412 in a little-endian unit.
    const uint16_t written = format == 1 ? 0x1234 : 0x3412;
    EXPECT_EQ(hex(out), hex(unitsAsBytes({written, 0xEEEE, written, 0xEEEE})));
  }
  loggerCaptureClear();
  std::vector<uint8_t> out(16, 0xEE);
  // RGB565 to ARGB is served in mode 0, as the table above shows, but refused with doubled rows.
  // The next two calls are refused for their format pair and for the null source.
  vgcWriteRectMask(src.data(), 4, 4, out.data(), 10, 8, 0, 0, 1, 1, 1);
  vgcWriteRectMask(src.data(), 5, 4, out.data(), 9, 8, 0, 0, 1, 1, 0);
  vgcWriteRectMask(nullptr, 4, 4, out.data(), 3, 8, 0, 0, 1, 1, 0);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 3u);
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
}
