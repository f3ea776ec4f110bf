// Fills, native fills and contrast reduction over every layout they serve.
#include <thread>

#include "pixeltest.h"

using namespace pixeltest;

namespace {

constexpr uint8_t kGuard = 0xAB;

// A picture of `columns` pixels by 3 rows, every byte set to the guard, with a
// rectangle of one row at (x, 1) filled; returns the filled row's bytes and
// checks that nothing else changed.
std::vector<uint8_t> fillOneRow(uint32_t colour, int format, int bytesPerPixel, int phase, int x, int w,
                                uint32_t flags = 0, uint8_t background = kGuard) {
  const int columns = 12;
  const uint32_t stride = columns * bytesPerPixel + 3;  // odd stride: rows start anywhere
  std::vector<uint8_t> picture(stride * 3, kGuard);
  std::fill(picture.begin() + stride + x * bytesPerPixel, picture.begin() + stride + (x + w) * bytesPerPixel,
            background);
  vgcRectFill(colour, picture.data(), format, stride, phase, x, 1, w, 1, flags);
  for (uint32_t i = 0; i < stride; ++i) {
    EXPECT_EQ(picture[i], kGuard) << "row 0 byte " << i;
    EXPECT_EQ(picture[2 * stride + i], kGuard) << "row 2 byte " << i;
  }
  for (int i = 0; i < x * bytesPerPixel; ++i) EXPECT_EQ(picture[stride + i], kGuard) << "left of the rectangle";
  for (uint32_t i = (x + w) * bytesPerPixel; i < stride; ++i) EXPECT_EQ(picture[stride + i], kGuard);
  return {picture.begin() + stride + x * bytesPerPixel, picture.begin() + stride + (x + w) * bytesPerPixel};
}

// Y 0x5A, U 0x3C, V 0xC8; vgcYUVA2RGBA gives R 0xA2, G 0x42, B 0x16.
constexpr uint32_t kColour = 0x5A3CC8FF;

}  // namespace

TEST(RectFill, WritesEveryLayoutInItsOwnByteOrder) {
  struct Case {
    const char* what;
    uint32_t colour;
    int format, bpp, phase, x, w;
    std::vector<uint8_t> expected;
  } cases[] = {
      // At x = 1 with phase 0 the first pixel carries V: V, U, V, U, V.
      {"4:2:2 chroma first, odd x, phase 0", kColour, 1, 2, 0, 1, 5,
       bytesOf({0xC8, 0x5A, 0x3C, 0x5A, 0xC8, 0x5A, 0x3C, 0x5A, 0xC8, 0x5A})},
      {"4:2:2 chroma first, odd x, phase 1", kColour, 1, 2, 1, 1, 3, bytesOf({0x3C, 0x5A, 0xC8, 0x5A, 0x3C, 0x5A})},
      {"4:2:2 chroma first, even x, phase 1", kColour, 1, 2, 1, 2, 3, bytesOf({0xC8, 0x5A, 0x3C, 0x5A, 0xC8, 0x5A})},
      {"4:2:2 luma first, even x, phase 0", kColour, 2, 2, 0, 0, 3, bytesOf({0x5A, 0x3C, 0x5A, 0xC8, 0x5A, 0x3C})},
      {"4:2:2 luma first, odd x, phase 0", kColour, 2, 2, 0, 3, 2, bytesOf({0x5A, 0xC8, 0x5A, 0x3C})},
      {"RGB565 of the converted colour", kColour, 3, 2, 0, 1, 3, unitsAsBytes({0xA202, 0xA202, 0xA202})},
      {"AYUV word", kColour, 4, 4, 0, 1, 3, wordsAsBytes({0xFF5A3CC8, 0xFF5A3CC8, 0xFF5A3CC8})},
      {"YUVA word", kColour, 9, 4, 0, 0, 1, wordsAsBytes({kColour})},
      {"ARGB word", kColour, 10, 4, 0, 2, 3, wordsAsBytes({0xFFA24216, 0xFFA24216, 0xFFA24216})},
      // Transparent colours write each layout's empty pixel.
      {"4:2:2 chroma first, transparent", 0x5A3CC800, 1, 2, 0, 1, 3, bytesOf({128, 0, 128, 0, 128, 0})},
      {"4:2:2 luma first, transparent", 0x5A3CC800, 2, 2, 0, 0, 2, bytesOf({0, 128, 0, 128})},
      {"RGB565, transparent", 0x5A3CC800, 3, 2, 0, 0, 1, unitsAsBytes({0xF81F})},
      {"AYUV, transparent", 0x5A3CC800, 4, 4, 0, 0, 1, wordsAsBytes({0x00108080})},
      {"YUVA, transparent", 0x5A3CC800, 9, 4, 0, 0, 1, wordsAsBytes({0x010101FF})},
      {"ARGB, transparent", 0x5A3CC800, 10, 4, 0, 0, 1, wordsAsBytes({0x01000101})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(fillOneRow(c.colour, c.format, c.bpp, c.phase, c.x, c.w)), hex(c.expected));
  }
}

TEST(RectFill, RowsWiderThanTheRowBufferAreFilledInPhase) {
  // 6001 four-byte pixels and 9001 packed pixels: more than one row buffer each.
  for (int format : {1, 9}) {
    const int bpp = format == 1 ? 2 : 4;
    const int w = format == 1 ? 9001 : 6001;
    const uint32_t stride = static_cast<uint32_t>(w * bpp + 2);
    std::vector<uint8_t> picture(stride * 2, kGuard);
    vgcRectFill(kColour, picture.data(), format, stride, 0, 0, 0, w, 2, 0);
    for (int r = 0; r < 2; ++r) {
      const uint8_t* row = picture.data() + r * stride;
      for (int i = 0; i < w; ++i) {
        if (format == 9) {
          uint32_t v;
          std::memcpy(&v, row + 4 * i, 4);
          ASSERT_EQ(v, kColour) << "pixel " << i;
        } else {
          ASSERT_EQ(row[2 * i], (i & 1) ? 0xC8 : 0x3C) << "pixel " << i;
          ASSERT_EQ(row[2 * i + 1], 0x5A) << "pixel " << i;
        }
      }
      EXPECT_EQ(row[w * bpp], kGuard);
      EXPECT_EQ(row[w * bpp + 1], kGuard);
    }
  }
}

TEST(RectFill, BlendingMixesByTheColoursAlpha) {
  // Opaque blending is the plain fill; transparent blending leaves the pixel.
  for (int format : {1, 2, 3, 4, 10}) {
    SCOPED_TRACE(format);
    const int bpp = (format == 4 || format == 10) ? 4 : 2;
    for (int phase : {0, 1}) {
      std::vector<uint8_t> written = fillOneRow(kColour, format, bpp, phase, 1, 5, 0);
      if (bpp == 4)  // blending keeps the pixel's own alpha byte
        for (size_t i = 3; i < written.size(); i += 4) written[i] = 0x37;
      EXPECT_EQ(hex(fillOneRow(kColour, format, bpp, phase, 1, 5, 1, 0x37)), hex(written));
    }
    EXPECT_EQ(hex(fillOneRow(0x5A3CC800, format, bpp, 0, 1, 3, 1, 0x37)), hex(std::vector<uint8_t>(3 * bpp, 0x37)));
  }
  // Half alpha on AYUV: V (128*128 + 32*127) / 255 = 80, U 112, Y 144, alpha kept.
  const uint32_t stride = 16;
  auto pixel = wordsAsBytes({0x77604020, 0x77604020});
  vgcRectFill(0xC0A08080, pixel.data(), 4, stride, 0, 1, 0, 1, 1, 1);
  EXPECT_EQ(word(pixel, 0), 0x77604020u);
  EXPECT_EQ(word(pixel, 1), 0x77907050u);
  // Half alpha on RGB565 black; vgcYUVA2RGBA(0xEB8080xx) = 0xEBEBEB, taken as 232 on every channel.
  auto rgb = unitsAsBytes({0x0000});
  vgcRectFill(0xEB808080, rgb.data(), 3, 2, 0, 0, 0, 1, 1, 1);
  // red (232*128 + 1024) / 255 = 120 >> 3 = 15; green (232*128 + 512) / 255 = 118 >> 2 = 29;
  // blue (232*128 + 1024) / 2040 = 15.
  EXPECT_EQ(unit(rgb, 0), (15 << 11) | (29 << 5) | 15);
}

TEST(RectFill, RefusesWhatItCannotFill) {
  loggerCaptureClear();
  std::vector<uint8_t> picture(64, kGuard);
  vgcRectFill(kColour, nullptr, 9, 16, 0, 0, 0, 2, 2, 0);
  vgcRectFill(kColour, picture.data(), 5, 16, 0, 0, 0, 2, 2, 0);
  vgcRectFill(kColour, picture.data(), 7, 16, 0, 0, 0, 2, 2, 0);
  vgcRectFill(kColour, picture.data(), 9, 16, 0, 0, 0, 2, 2, 1);  // no blending on YUVA words
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 4u);
  vgcRectFill(kColour, picture.data(), 9, 16, 0, 0, 0, 0, 2, 0);
  vgcRectFill(kColour, picture.data(), 9, 16, 0, 0, 0, 2, -1, 0);
  // Width and height count as 16-bit: 0x10000 is an empty rectangle.
  vgcRectFill(kColour, picture.data(), 9, 16, 0, 0, 0, 0x10000, 2, 0);
  EXPECT_EQ(picture, std::vector<uint8_t>(64, kGuard));
}

TEST(RectFillNative, WritesTheWordAsItIsForAyuvAndArgbOnly) {
  for (int format : {4, 10}) {
    std::vector<uint8_t> picture(3 * 20, kGuard);
    vgcRectFillNative(0x12345678, reinterpret_cast<uint32_t*>(picture.data()), format, 20, 1, 1, 3, 2);
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 5; ++i) {
        uint32_t v;
        std::memcpy(&v, picture.data() + r * 20 + 4 * i, 4);
        const bool inside = r >= 1 && i >= 1 && i <= 3;
        EXPECT_EQ(v, inside ? 0x12345678u : 0xABABABABu) << r << "," << i;
      }
  }
  loggerCaptureClear();
  std::vector<uint8_t> picture(16, kGuard);
  vgcRectFillNative(1, reinterpret_cast<uint32_t*>(picture.data()), 9, 16, 0, 0, 1, 1);
  vgcRectFillNative(1, nullptr, 4, 16, 0, 0, 1, 1);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 2u);
  EXPECT_EQ(picture, std::vector<uint8_t>(16, kGuard));
}

TEST(ReduceContrast, MixesTowardTheColourWithinVideoLevels) {
  // AYUV {V F0, U 10, Y EB, A 33} half way to black {Y 10, U 80, V 80}.
  auto ayuv = wordsAsBytes({0x33EB10F0});
  vgcReduceContrast(ayuv.data(), 4, 4, 0, 0, 0, 1, 1, 0, 0x108080FF, 50);
  EXPECT_EQ(word(ayuv, 0), 0x337D48B8u);
  // Percent 0 takes the colour, clamped to video levels (Y 0 becomes 16, V 250 becomes 240).
  auto clamped = wordsAsBytes({0x33EB10F0});
  vgcReduceContrast(clamped.data(), 4, 4, 0, 0, 0, 1, 1, 0, 0x0080FAFF, 0);
  EXPECT_EQ(word(clamped, 0), 0x331080F0u);
  // 4:2:2: columns of the rectangle, not of the picture, choose U or V.
  auto packed = bytesOf({200, 200, 200, 200, 200, 200});
  vgcReduceContrast(packed.data(), 1, 6, 0, 1, 0, 2, 1, 0, 0x20406000, 75);
  // chroma (75*200 + 25*0x40) / 100 = 166, then (75*200 + 25*0x60) / 100 = 174; luma 158
  EXPECT_EQ(hex(packed), hex(bytesOf({200, 200, 166, 158, 174, 158})));
  // ARGB against the converted colour: vgcYUVA2RGBA(0xEB8080xx) = 0xEBEBEB; alpha kept.
  auto argb = wordsAsBytes({0x11000000});
  vgcReduceContrast(argb.data(), 10, 4, 0, 0, 0, 1, 1, 0, 0xEB8080FF, 60);
  EXPECT_EQ(word(argb, 0), 0x115E5E5Eu);
  // RGB565 white 40 % of the way to black: (40*248 + 60*16) / 100 = 108 >> 3 = 13,
  // green (40*252 + 60*16) / 100 = 110 >> 2 = 27.
  auto rgb = unitsAsBytes({0xFFFF});
  vgcReduceContrast(rgb.data(), 3, 2, 0, 0, 0, 1, 1, 0, 0x108080FF, 40);
  EXPECT_EQ(unit(rgb, 0), (13 << 11) | (27 << 5) | 13);
  // Other formats are left as they are, without a warning.
  loggerCaptureClear();
  auto yuva = wordsAsBytes({0x80808080});
  vgcReduceContrast(yuva.data(), 9, 4, 0, 0, 0, 1, 1, 0, 0x108080FF, 0);
  EXPECT_EQ(word(yuva, 0), 0x80808080u);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 0u);
}

TEST(ReduceContrast, Rgb565RowsStartOnAnEvenByteOffset) {
  // Stride 5 bytes: row 1 would start at byte 5; the RGB565 screens round that down to 4.
  std::vector<uint8_t> picture(12, 0xFF);
  vgcReduceContrast(picture.data(), 3, 5, 0, 0, 1, 1, 1, 0, 0x108080FF, 0);
  EXPECT_EQ(hex(picture), hex(bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0x82, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
}

TEST(RectFill, FillsAndStagedCopiesRunOnSeveralThreadsAtOnce) {
  // No row buffer is shared: wide fills and staged 4:2:2 copies on four
  // threads each produce their own picture.
  constexpr int kW = 5000;
  std::vector<std::thread> threads;
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &good] {
      const uint32_t colour = 0x20304000u | static_cast<uint32_t>(0x80 + t) << 24 | 0xFF;
      std::vector<uint8_t> packed(2 * kW), ayuv(4 * kW);
      bool ok = true;
      for (int round = 0; round < 20; ++round) {
        vgcRectFill(colour, packed.data(), 1, 2 * kW, 0, 0, 0, kW, 1, 0);
        vgcCopyRect(packed.data(), 3, 2 * kW, ayuv.data(), 4, 4 * kW, kW, 1, 0);
        for (int i = 0; i < kW; ++i) {
          uint32_t v;
          std::memcpy(&v, ayuv.data() + 4 * i, 4);
          ok = ok && v == (0xFF000000u | (colour >> 24) << 16 | 0x3040u);
        }
      }
      good[t] = ok;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, std::vector<int>(4, 1));
}
