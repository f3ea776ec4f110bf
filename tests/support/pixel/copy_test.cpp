// Row copies with overlap, copies with a format change and copies with a
// colour conversion into a destination rectangle.
#include "pixeltest.h"

using namespace pixeltest;

namespace {

// A 4 x 4 picture of distinct words r * 16 + c.
std::vector<uint32_t> numbered() {
  std::vector<uint32_t> p(16);
  // No two words are equal, so a pixel that lands in the wrong place, or is overwritten before it
  // is read, shows in a comparison. Index 6 is row 1, column 2 and holds 18.
  for (int i = 0; i < 16; ++i) p[i] = static_cast<uint32_t>((i / 4) * 16 + i % 4);
  return p;
}

}  // namespace

TEST(CopyRect32, OverlappingRectanglesCopyAsIfThroughATemporary) {
  // Offsets count pixels from the start of the 4-wide picture, and w and h keep both rectangles
  // inside its 16 words. For "down and right" the last pixel written is 5 + 2 * 4 + 2 = 15.
  struct Case {
    const char* what;
    int srcOffset, dstOffset, w, h;
  } cases[] = {
      {"shifted down one row", 0, 4, 4, 3},
      {"shifted up one row", 4, 0, 4, 3},
      {"shifted right one pixel", 0, 1, 3, 4},
      {"shifted left one pixel", 1, 0, 3, 4},
      {"down and right", 0, 5, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> picture = numbered();
    std::vector<uint32_t> expected = picture;
    // Reads come from the picture before the call changes it, which gives the result of a copy
    // through a temporary. Words outside the rectangle keep their old values, so stray writes fail
    // too.
    for (int r = 0; r < c.h; ++r)
      for (int i = 0; i < c.w; ++i) expected[c.dstOffset + r * 4 + i] = picture[c.srcOffset + r * 4 + i];
    vgcCopyRect32(picture.data() + c.srcOffset, 4, picture.data() + c.dstOffset, 4, c.w, c.h, 0);
    EXPECT_EQ(picture, expected);
  }
}

TEST(CopyRect32, DoublingModeWritesEverySourceRowTwice) {
  // The 9s are row padding: the source stride is 4 but the width is 3, so a 9 in the result would
  // mean that padding was copied.
  const std::vector<uint32_t> src = {1, 2, 3, 9, 4, 5, 6, 9};
  // Two source rows become four, so the destination needs 2 * h rows. Its stride of 5 leaves two
  // columns that must stay 0.
  std::vector<uint32_t> dst(4 * 5, 0);
  vgcCopyRect32(src.data(), 4, dst.data(), 5, 3, 2, 1);
  const std::vector<uint32_t> expected = {1, 2, 3, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 4, 5, 6, 0, 0};
  EXPECT_EQ(dst, expected);
}

TEST(CopyRect16, ModesCopySwapAndDoubleRows) {
  const std::vector<uint16_t> src = {0x1122, 0x3344, 0x5566, 0x7788};
  // Bit 0 of the mode swaps the bytes of a pixel and bit 1 doubles the rows, so 3 does both. In
  // the 32-bit call above it is mode 1 that doubles.
  struct Case {
    int mode;
    std::vector<uint16_t> expected;  // 4 destination rows of 2
  } cases[] = {
      {0, {0x1122, 0x3344, 0x5566, 0x7788, 0, 0, 0, 0}},
      {1, {0x2211, 0x4433, 0x6655, 0x8877, 0, 0, 0, 0}},
      {2, {0x1122, 0x3344, 0x1122, 0x3344, 0x5566, 0x7788, 0x5566, 0x7788}},
      {3, {0x2211, 0x4433, 0x2211, 0x4433, 0x6655, 0x8877, 0x6655, 0x8877}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> dst(8, 0);
    vgcCopyRect16(src.data(), 2, dst.data(), 2, 2, 2, c.mode);
    EXPECT_EQ(dst, c.expected) << "mode " << c.mode;
  }
  // Overlap handling as for 32-bit pixels: one row down within the same picture.
  std::vector<uint16_t> picture = {1, 2, 3, 4, 5, 6};
  // Destination row 0 is source row 1. Copying from the top down would overwrite {3, 4} before
  // reading it and give 1, 2 three times.
  vgcCopyRect16(picture.data(), 2, picture.data() + 2, 2, 2, 2, 0);
  EXPECT_EQ(picture, (std::vector<uint16_t>{1, 2, 1, 2, 3, 4}));
}

TEST(CopyRect32, NullPointersWarnAndEmptyRectanglesDoNothing) {
  loggerCaptureClear();
  std::vector<uint32_t> a = {1, 2}, b = {7, 7};
  // One call lacks its source and the next its destination. The capture was cleared first, so the
  // count of 2 belongs to these calls.
  vgcCopyRect32(nullptr, 1, b.data(), 1, 1, 1, 0);
  vgcCopyRect16(reinterpret_cast<uint16_t*>(a.data()), 1, nullptr, 1, 1, 1, 0);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 2u);
  vgcCopyRect32(a.data(), 1, b.data(), 1, 0, 1, 0);
  // The low 16 bits of -3 are 0xFFFD. They have to be taken as signed, because 65533 rows would
  // run far past both vectors.
  vgcCopyRect32(a.data(), 1, b.data(), 1, 2, -3, 0);
  EXPECT_EQ(b, (std::vector<uint32_t>{7, 7}));
  // Width and height count as 16-bit: 0xFFFF0001 is 1, 0x10000 is empty.
  vgcCopyRect32(a.data(), 1, b.data(), 1, 2, 0x10000, 0);
  EXPECT_EQ(b, (std::vector<uint32_t>{7, 7}));
  // As an int32_t this width is -65535, yet one pixel is copied, so the cut to 16 bits has to come
  // before the test for an empty rectangle.
  vgcCopyRect32(a.data(), 1, b.data(), 1, static_cast<int32_t>(0xFFFF0001u), 1, 0);
  EXPECT_EQ(b, (std::vector<uint32_t>{1, 7}));
  std::vector<uint16_t> c = {1, 2}, d = {7, 7};
  vgcCopyRect16(c.data(), 1, d.data(), 1, 1, static_cast<int32_t>(0xFFFF0002u), 0);
  EXPECT_EQ(d, (std::vector<uint16_t>{1, 2}));
}

TEST(CopyRect, EveryFormatPairGivesItsLayout) {
  struct Case {
    const char* what;
    std::vector<uint8_t> src;
    // Source and destination formats are numbered differently: 4:2:2 is 3 as a source and 1 as a
    // destination, AYUV is 7 and 4, RGB565 is 4 and 3. A 10 means 24-bit RGB as a source but ARGB
    // as a destination.
    int srcFormat, dstFormat, w;
    uint32_t flags;
    std::vector<uint8_t> expected;  // the destination row, guard bytes 0xEE where unwritten
  } cases[] = {
      // The odd last pixel of 4:2:2 takes the V of the pair before it.
      {"4:2:2 to AYUV, odd width", bytesOf({10, 20, 30, 40, 50, 60}), 3, 4, 3, 0,
       wordsAsBytes({0xFF140A1E, 0xFF280A1E, 0xFF3C321E})},
      {"4:2:2 unchanged", bytesOf({1, 2, 3, 4, 5, 6}), 3, 1, 3, 0, bytesOf({1, 2, 3, 4, 5, 6})},
      {"RGB565 unchanged", unitsAsBytes({0xF81F, 0x1234}), 4, 3, 2, 0, unitsAsBytes({0xF81F, 0x1234})},
      {"AYUV to 4:2:2, odd width", wordsAsBytes({0xFF102030, 0xFF405060, 0xFF708090}), 7, 1, 3, 0,
       bytesOf({0x20, 0x10, 0x60, 0x40, 0x80, 0x70})},
      {"AYUV to ARGB", wordsAsBytes({0xFF108080, 0x80EB8080}), 7, 10, 2, 0, wordsAsBytes({0xFF101010, 0x80EBEBEB})},
      {"ARGB to RGB565", wordsAsBytes({0xFFFF8040}), 8, 3, 1, 0, unitsAsBytes({0xFC08})},
      // {V, U, Y} triplets: each pair shares the mean chroma; the odd last pixel
      // means its U with the pixel before.
      {"24-bit YUV to 4:2:2, odd width", bytesOf({10, 20, 30, 40, 50, 60, 70, 80, 90}), 9, 1, 3, 0,
       bytesOf({35, 30, 25, 60, 65, 90})},
      {"24-bit RGB to RGB565", bytesOf({0x40, 0x80, 0xFF}), 10, 3, 1, 0, unitsAsBytes({0xFC08})},
      // Flags bit 0: an all-zero 4:2:2 pair is a hole.
      {"4:2:2 to AYUV over holes", bytesOf({0, 0, 0, 0, 10, 20, 30, 40, 0, 0}), 3, 4, 5, 1,
       bytesOf({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 30, 10, 20, 255, 30, 10, 40, 255, 0xEE, 0xEE, 0xEE,
                0xEE})},
      {"other pairs copy 16-bit units under flags bit 0", wordsAsBytes({0x11223344, 0x55667788}), 7, 10, 2, 1,
       bytesOf({0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE, 0xEE})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The guard fill makes skipped pixels visible: where a hole or a short copy writes nothing,
    // 0xEE has to survive.
    std::vector<uint8_t> dst(c.expected.size(), 0xEE);
    vgcCopyRect(c.src.data(), c.srcFormat, 64, dst.data(), c.dstFormat, 64, c.w, 1, c.flags);
    EXPECT_EQ(hex(dst), hex(c.expected));
  }
  loggerCaptureClear();
  std::vector<uint8_t> src(16, 1), dst(16, 0xEE);
  // No conversion exists for 5 to 9. The next two pairs work in the table above with flags 0 but
  // are refused once bit 0 is set. The last call has a valid pair and a null source.
  vgcCopyRect(src.data(), 5, 16, dst.data(), 9, 16, 2, 1, 0);
  vgcCopyRect(src.data(), 9, 16, dst.data(), 1, 16, 2, 1, 1);
  vgcCopyRect(src.data(), 10, 16, dst.data(), 3, 16, 2, 1, 1);
  vgcCopyRect(nullptr, 3, 16, dst.data(), 1, 16, 2, 1, 0);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 4u);
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xEE));
}

TEST(CopyRect, PackedToAyuvExpandsInPlaceAndOnWideRows) {
  // Two rows of 4:2:2 widened into the same buffer (the destination is twice as wide).
  for (int w : {5, 4500}) {
    SCOPED_TRACE(w);
    Lcg rng{static_cast<uint32_t>(w)};
    std::vector<uint8_t> packed(2 * 2 * w);
    // Setting bit 0 keeps every source byte nonzero, so none can be confused with the zero fill of
    // the output buffers.
    for (auto& b : packed) b = rng.next() | 1;
    std::vector<uint8_t> expected(2 * 4 * w, 0);
    // The conversion between separate buffers is the reference for the one in place.
    vgcCopyRect(packed.data(), 3, 2 * w, expected.data(), 4, 4 * w, w, 2, 0);
    std::vector<uint8_t> inPlace(2 * 4 * w, 0);
    std::copy(packed.begin(), packed.end(), inPlace.begin());
    // With w = 5, source row 1 starts at byte 10, inside destination row 0, which covers bytes 0
    // to 19. The source must therefore be read before the widened pixels reach it.
    vgcCopyRect(inPlace.data(), 3, 2 * w, inPlace.data(), 4, 4 * w, w, 2, 0);
    EXPECT_EQ(inPlace, expected);
    // The last row's first pair, spelled out.
    EXPECT_EQ(word(expected, w), 0xFF000000u | packed[2 * w + 1] << 16 | packed[2 * w] << 8 | packed[2 * w + 2]);
  }
}

TEST(CopyAndConvertRect, EveryPairLandsAtTheDestinationRectangle) {
  struct Case {
    const char* what;
    std::vector<uint8_t> src;
    int srcType, dstFormat;
    // Bit 2 (value 4) selects the studio conversion, which stretches Y 0x10..0xEB to 0..255.
    // Without it grey keeps its value: 0xEB gives 29, 58, 29 in 5/6/5 bits, which is 0xEF5D.
    uint32_t flags;
    std::vector<uint8_t> expected;  // two pixels written at (1, 1)
  } cases[] = {
      // 0x102030FF converts to 0x004B00FF: red and blue clamp at 0, green 75.
      {"4:2:2 to RGB565", bytesOf({0x80, 0xEB, 0x80, 0x10}), 3, 3, 0, unitsAsBytes({0xEF5D, 0x1082})},
      {"4:2:2 to RGB565, studio", bytesOf({0x80, 0xEB, 0x80, 0x10}), 3, 3, 4, unitsAsBytes({0xFFFF, 0x0000})},
      {"4:2:2 to ARGB", bytesOf({0x80, 0xEB, 0x80, 0x10}), 3, 10, 0, wordsAsBytes({0xFFEBEBEB, 0xFF101010})},
      {"4:2:2 to ARGB, studio", bytesOf({0x80, 0xEB, 0x80, 0x10}), 3, 10, 4, wordsAsBytes({0xFFFFFFFF, 0xFF000000})},
      {"4:2:2 to AYUV", bytesOf({10, 20, 30, 40}), 3, 4, 0, wordsAsBytes({0xFF140A1E, 0xFF280A1E})},
      {"4:2:2 to YUVA", bytesOf({10, 20, 30, 40}), 3, 9, 0, wordsAsBytes({0x140A1EFF, 0x280A1EFF})},
      {"RGB565 to ARGB", unitsAsBytes({0xFC08, 0xF81F}), 4, 10, 0, wordsAsBytes({0xFFF88040, 0xFFF800F8})},
      {"YUVA to ARGB", wordsAsBytes({0xEB808040, 0x108080FF}), 5, 10, 0, wordsAsBytes({0x40EBEBEB, 0xFF101010})},
      {"RGBA to AYUV", wordsAsBytes({0xFF0000FF, 0xFFFFFF00}), 6, 4, 0, wordsAsBytes({0xFF4C33F0, 0x00EB8080})},
      {"RGBA to ARGB", wordsAsBytes({0x11223344, 0x55667788}), 6, 10, 0, wordsAsBytes({0x44112233, 0x88556677})},
      {"AYUV to YUVA", wordsAsBytes({0x44112233, 0x88556677}), 7, 9, 0, wordsAsBytes({0x11223344, 0x55667788})},
      // Pixels with alpha 0 are skipped.
      {"ARGB to RGB565", wordsAsBytes({0xFFFF8040, 0x00FF8040}), 8, 3, 0, bytesOf({0x08, 0xFC, 0xEE, 0xEE})},
      {"24-bit YUV to AYUV", bytesOf({0x30, 0x20, 0x10, 0x80, 0x80, 0xEB}), 9, 4, 0,
       wordsAsBytes({0xFF102030, 0xFFEB8080})},
      {"24-bit YUV to RGB565", bytesOf({0x30, 0x20, 0x10, 0x80, 0x80, 0xEB}), 9, 3, 0,
       unitsAsBytes({0x0240, 0xEF5D})},
      {"24-bit YUV to RGBA", bytesOf({0x30, 0x20, 0x10, 0x80, 0x80, 0xEB}), 9, 8, 0,
       wordsAsBytes({0x004B00FF, 0xEBEBEBFF})},
      {"24-bit YUV to ARGB, studio", bytesOf({0x80, 0x80, 0x10, 0x80, 0x80, 0xEB}), 9, 10, 4,
       wordsAsBytes({0xFF000000, 0xFFFFFFFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int bpp = static_cast<int>(c.expected.size() / 2);
    // The extra byte makes the stride odd and no multiple of the pixel size, so it must be applied
    // in bytes. RGB565 has bpp 2 and stride 9.
    const int stride = 4 * bpp + 1;
    std::vector<uint8_t> dst(3 * stride, 0xEE);
    // A source stride of 0 is enough because a single row is converted.
    vgcCopyAndConvertRect(c.src.data(), c.srcType, 0, dst.data(), c.dstFormat, stride, 1, 1, 2, 1, c.flags);
    std::vector<uint8_t> expected(3 * stride, 0xEE);
    // Pixel (1, 1) starts one stride and one pixel in, at byte 9 + 2 = 11 for RGB565. The rest of
    // the three rows must still hold the guard value.
    std::copy(c.expected.begin(), c.expected.end(), expected.begin() + stride + bpp);
    EXPECT_EQ(hex(dst), hex(expected));
  }
  loggerCaptureClear();
  std::vector<uint8_t> src(16, 1), dst(16, 0xEE);
  // YUVA to YUVA is not a supported pair, and the next call has a supported pair but no
  // destination. Both must warn and leave the guard bytes alone.
  vgcCopyAndConvertRect(src.data(), 5, 16, dst.data(), 9, 16, 0, 0, 2, 1, 0);
  vgcCopyAndConvertRect(src.data(), 3, 16, nullptr, 4, 16, 0, 0, 2, 1, 0);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 2u);
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0xEE));
}
