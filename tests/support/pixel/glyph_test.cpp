// Glyph drawing: coverage bitmaps blended into every layout, and characters
// of a DejaVu face compared with FreeType's own rendering of them.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <memory>

#include "pixeltest.h"

using namespace pixeltest;

namespace {

// Returns the path of a font file that can be opened, or an empty string, which SetUp turns into a
// skipped test.
std::string dejaVuSans() {
  std::string path;
  if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
    char buf[512];
    // One byte is kept back for the terminator. The format string prints no newline, so the path
    // needs no trimming, and a command that prints nothing leaves it empty.
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    buf[n] = '\0';
    path = buf;
  }
  // fc-match answers with its closest match even when the wanted font is absent, so the file name
  // has to be checked before the answer is used.
  if (path.find("DejaVuSans.ttf") == std::string::npos) path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (FILE* f = fopen(path.c_str(), "rb")) {
    fclose(f);
    return path;
  }
  return {};
}

// Two faces of the same font: one the library draws with, one the test asks
// FreeType about directly.
class DejaVu : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dejaVuSans();
    // The skip returns from SetUp and the test body does not run, but TearDown still does. That is
    // why the handles start as null and are tested before they are released.
    if (path_.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    ASSERT_EQ(FT_New_Face(library_, path_.c_str(), 0, &drawn_), 0);
    ASSERT_EQ(FT_New_Face(library_, path_.c_str(), 0, &reference_), 0);
  }
  void TearDown() override {
    // Faces go before the library, because FT_Done_FreeType destroys the faces that still belong
    // to it and would leave these handles dangling.
    if (drawn_) FT_Done_Face(drawn_);
    if (reference_) FT_Done_Face(reference_);
    if (library_) FT_Done_FreeType(library_);
  }
  // Both faces must have the same size, or the reference bitmaps and advances would not be
  // comparable. A width of 0 tells FreeType to use the height for both.
  void setSize(int pixels) {
    ASSERT_EQ(FT_Set_Pixel_Sizes(drawn_, 0, pixels), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(reference_, 0, pixels), 0);
  }

  std::string path_;
  FT_Library library_ = nullptr;
  FT_Face drawn_ = nullptr;
  // A face has one current glyph slot, which every load overwrites. With a face of its own, the
  // test can load glyphs without disturbing the one passed to the drawing calls.
  FT_Face reference_ = nullptr;
};

// The expected pictures are indexed without bounds checks, so the pen and baseline must leave room
// for the largest glyph: 90 rows above the baseline, 30 from it downwards and 30 columns to the
// left.
constexpr int kWidth = 160, kHeight = 120, kBaseline = 90, kPen = 30;

}  // namespace

TEST_F(DejaVu, DrawnCoverageIsFreeTypesOwnAtSeveralSizes) {
  const uint16_t codes[] = {'A', 'g', 'Q', '@', '&', 0x00E9, 0x03A9};
  for (int size : {9, 14, 23, 40, 64}) {
    setSize(size);
    for (uint16_t code : codes) {
      SCOPED_TRACE(::testing::Message() << "size " << size << " code " << code);
      // Opaque white ARGB over nothing: every byte of a pixel becomes the coverage itself.
      std::vector<uint32_t> picture(kWidth * kHeight, 0);
      // Kerning is on in this call, but a previous glyph of 0 means there is none, so the pens
      // must not move.
      uint32_t previous = 0;
      // The second pen starts elsewhere to show that the two are kept apart, and -1 reveals an
      // advance that was never written.
      int16_t pen = kPen, pen2 = kPen + 7, advance = -1;
      vgcRenderTTCharNC(code, 0xFFFFFFFF, drawn_, 1, &previous, picture.data(), 10, kWidth * 4, 0, kBaseline, &pen,
                        &pen2, &advance);
      const FT_UInt index = FT_Get_Char_Index(reference_, code);
      // Index 0 is FreeType's missing glyph, and comparing that would not test the character.
      ASSERT_NE(index, 0u);
      // The call leaves the index of the glyph it drew, which the next call needs for kerning.
      EXPECT_EQ(previous, index);
      ASSERT_EQ(FT_Load_Glyph(reference_, index, FT_LOAD_DEFAULT), 0);
      ASSERT_EQ(FT_Render_Glyph(reference_->glyph, FT_RENDER_MODE_NORMAL), 0);
      const FT_GlyphSlot slot = reference_->glyph;
      std::vector<uint32_t> expected(kWidth * kHeight, 0);
      for (unsigned r = 0; r < slot->bitmap.rows; ++r)
        for (unsigned i = 0; i < slot->bitmap.width; ++i) {
          const uint32_t c = slot->bitmap.buffer[r * slot->bitmap.pitch + i];
          // bitmap_top counts upwards from the baseline while rows count downwards, so it is
          // subtracted: a top of 10 starts the glyph at row 80. The multiplication repeats the
          // coverage in all four bytes, 0x80 becoming 0x80808080.
          expected[(kBaseline - slot->bitmap_top + r) * kWidth + kPen + slot->bitmap_left + i] = c * 0x01010101u;
        }
      EXPECT_EQ(picture, expected);
      // Advances are in 1/64 pixel, and adding 32 rounds to the nearest pixel: 1000 is 15.625
      // pixels and gives 1032 >> 6 = 16.
      EXPECT_EQ(advance, (slot->advance.x + 32) >> 6);
      EXPECT_EQ(pen, kPen) << "the pen comes back from the left bearing";
      EXPECT_EQ(pen2, kPen + 7);

      // The YUVA drawing blends alpha like the colour: over a transparent
      // picture the alpha byte is the coverage.
      std::vector<uint32_t> ayuv(kWidth * kHeight, 0);
      // Cleared again because the first drawing left this glyph's index here and kerning is still
      // on.
      previous = 0;
      vgcRenderTTChar(code, 0xEB8080FF, drawn_, 1, &previous, ayuv.data(), 4, kWidth * 4, 0, kBaseline, &pen, &pen2,
                      &advance);
      for (size_t i = 0; i < ayuv.size(); ++i) {
        ASSERT_EQ(ayuv[i] >> 24, expected[i] & 0xFF) << "pixel " << i;
        // The blend from 0 towards luma 235 is cut, not rounded: coverage 128 gives 30080 / 255 =
        // 117.
        ASSERT_EQ((ayuv[i] >> 16) & 0xFF, 235 * (expected[i] & 0xFF) / 255) << "pixel " << i;
      }
    }
  }
}

TEST_F(DejaVu, PackedAndRgb565DrawingAgreeWithTheWordLayouts) {
  setSize(30);
  const uint32_t colour = 0x5A3CC8FF;
  // Opaque video black: Y 0x10 with neutral chroma 0x80. The packed picture below starts from the
  // same values, so both blends have equal inputs.
  std::vector<uint32_t> ayuv(kWidth * kHeight, 0xFF108080);
  int16_t pen = kPen + 1, pen2 = 0, advance = 0;
  uint32_t previous = 0;
  vgcRenderTTChar('W', colour, drawn_, 0, &previous, ayuv.data(), 4, kWidth * 4, 0, kBaseline, &pen, &pen2, &advance);
  for (int phase : {0, 1}) {
    SCOPED_TRACE(phase);
    std::vector<uint8_t> packed(kWidth * kHeight * 2);
    for (size_t i = 0; i < packed.size(); i += 2) packed[i] = 128, packed[i + 1] = 16;
    // Kerning is off, so the index left in previous by the earlier drawing has no effect here.
    vgcRenderTTChar('W', colour, drawn_, 0, &previous, packed.data(), 1, kWidth * 2, phase, kBaseline, &pen, &pen2,
                    &advance);
    for (int r = 0; r < kHeight; ++r)
      for (int i = 0; i < kWidth; ++i) {
        const uint32_t w = ayuv[r * kWidth + i];
        const uint8_t* p = &packed[(r * kWidth + i) * 2];
        ASSERT_EQ(p[1], (w >> 16) & 0xFF) << r << "," << i;
        // The phase says which columns carry V: the odd ones for phase 0, the even ones for phase
        // 1. Column 3 is V in the first case and U in the second.
        const bool v = ((i & 1) != 0) != (phase != 0);
        ASSERT_EQ(p[0], v ? (w & 0xFF) : ((w >> 8) & 0xFF)) << r << "," << i;
      }
  }
  // RGB565: full coverage writes the colour's RGB565 exactly, no coverage leaves the picture.
  std::vector<uint16_t> rgb(kWidth * kHeight, 0x1111);
  vgcRenderTTChar('W', colour, drawn_, 0, &previous, rgb.data(), 3, kWidth * 2, 0, kBaseline, &pen, &pen2, &advance);
  size_t full = 0;
  // The AYUV picture serves as a map of the coverage. Pixels still at its background must be
  // untouched here, and pixels at the full colour must be 0xA202. Partly covered pixels are not
  // compared.
  for (size_t i = 0; i < rgb.size(); ++i) {
    if (ayuv[i] == 0xFF108080u) {
      ASSERT_EQ(rgb[i], 0x1111) << i;
    } else if (ayuv[i] == 0xFF5A3CC8u) {
      // The colour converts to R 0xA2, G 0x42, B 0x16. Cut to 5/6/5 bits that is 20, 16 and 2, or
      // 0xA000 | 0x200 | 2.
      ASSERT_EQ(rgb[i], 0xA202) << i;
      ++full;
    }
  }
  // Without this count the loop could pass without having met a fully covered pixel.
  EXPECT_GT(full, 20u);
}

TEST_F(DejaVu, KerningMovesBothPensOnlyAfterAKnownGlyph) {
  setSize(40);
  ASSERT_TRUE(FT_HAS_KERNING(reference_));
  const FT_UInt a = FT_Get_Char_Index(reference_, 'A'), v = FT_Get_Char_Index(reference_, 'V');
  FT_Vector delta;
  ASSERT_EQ(FT_Get_Kerning(reference_, a, v, FT_KERNING_DEFAULT, &delta), 0);
  // The same rounding also holds for negative values: -128 gives -96 >> 6 = -2, a shift of two
  // pixels to the left.
  const int kern = static_cast<int>((delta.x + 32) >> 6);
  ASSERT_NE(kern, 0) << "the font must kern A V at this size for the test to mean anything";

  // A shift needs both the kerning flag and a known previous glyph. The other two rows take away
  // one condition each.
  struct Case {
    uint32_t kerning;
    bool knownPrevious;
    int shift;
  } cases[] = {{1, true, kern}, {0, true, 0}, {1, false, 0}};
  for (const Case& c : cases) {
    uint32_t previous = c.knownPrevious ? a : 0;
    int16_t pen = 50, pen2 = 60, advance = 0;
    // Measuring moves the pens by the kerning alone. The advance is reported separately, and
    // adding it is left to the caller.
    vgcWidthTTChar('V', drawn_, c.kerning, &previous, &pen, &pen2, &advance);
    EXPECT_EQ(pen, 50 + c.shift);
    EXPECT_EQ(pen2, 60 + c.shift);
    EXPECT_EQ(previous, v);
    ASSERT_EQ(FT_Load_Glyph(reference_, v, FT_LOAD_DEFAULT), 0);
    EXPECT_EQ(advance, (reference_->glyph->advance.x + 32) >> 6);
    // The drawing calls kern the same way.
    std::vector<uint32_t> picture(kWidth * kHeight, 0);
    // The measuring call stored V as the previous glyph and may have moved the pens, so all three
    // are reset before the drawing call.
    previous = c.knownPrevious ? a : 0;
    pen = 50, pen2 = 60;
    vgcRenderTTChar('V', 0xEB8080FF, drawn_, c.kerning, &previous, picture.data(), 10, kWidth * 4, 0, kBaseline, &pen,
                    &pen2, &advance);
    EXPECT_EQ(pen, 50 + c.shift);
  }
}

TEST_F(DejaVu, MissingCharactersAreDrawnAsTilde) {
  setSize(24);
  // The substitution is tested only if the font has no glyph for this private-use character.
  ASSERT_EQ(FT_Get_Char_Index(reference_, 0xE000), 0u);
  std::vector<uint32_t> missing(kWidth * kHeight, 0), tilde(kWidth * kHeight, 0);
  uint32_t previous = 0;
  int16_t pen = kPen, pen2 = 0, advance = 0, tildeAdvance = 0;
  vgcRenderTTChar(0xE000, 0xEB8080FF, drawn_, 0, &previous, missing.data(), 4, kWidth * 4, 0, kBaseline, &pen, &pen2,
                  &advance);
  // The stored index is the tilde's own, so kerning of a following character would use the glyph
  // that was actually drawn.
  EXPECT_EQ(previous, FT_Get_Char_Index(reference_, '~'));
  vgcRenderTTChar('~', 0xEB8080FF, drawn_, 0, &previous, tilde.data(), 4, kWidth * 4, 0, kBaseline, &pen, &pen2,
                  &tildeAdvance);
  EXPECT_EQ(missing, tilde);
  EXPECT_EQ(advance, tildeAdvance);
  // Two blank pictures would also be equal, so some pixel must differ from 0.
  EXPECT_NE(std::count(missing.begin(), missing.end(), 0u), static_cast<long>(missing.size()));
}

TEST_F(DejaVu, NativeWordDrawingServesOnlyWordFormatsAndStillMeasures) {
  setSize(20);
  std::vector<uint16_t> rgb(kWidth * kHeight, 0x1234);
  uint32_t previous = 0;
  int16_t pen = kPen, pen2 = 0, advance = 0;
  // Format 3 has 16-bit pixels, which this call does not draw. The picture must stay as it was,
  // while the advance is still filled in.
  vgcRenderTTCharNC('M', 0xFFFFFFFF, drawn_, 0, &previous, rgb.data(), 3, kWidth * 2, 0, kBaseline, &pen, &pen2,
                    &advance);
  EXPECT_EQ(rgb, std::vector<uint16_t>(kWidth * kHeight, 0x1234));
  ASSERT_EQ(FT_Load_Glyph(reference_, FT_Get_Char_Index(reference_, 'M'), FT_LOAD_DEFAULT), 0);
  EXPECT_EQ(advance, (reference_->glyph->advance.x + 32) >> 6);
  // A space has an advance and no coverage.
  vgcRenderTTChar(' ', 0xEB8080FF, drawn_, 0, &previous, rgb.data(), 4, kWidth * 4, 0, kBaseline, &pen, &pen2,
                  &advance);
  ASSERT_EQ(FT_Load_Glyph(reference_, FT_Get_Char_Index(reference_, ' '), FT_LOAD_DEFAULT), 0);
  EXPECT_EQ(advance, (reference_->glyph->advance.x + 32) >> 6);

  loggerCaptureClear();
  // A missing picture counts as a warning, while a missing face in the two calls after it counts
  // as an error.
  vgcRenderTTChar('M', 0xEB8080FF, drawn_, 0, &previous, nullptr, 4, 64, 0, 20, &pen, &pen2, &advance);
  EXPECT_EQ(warningsFrom("src\\vgcText"), 1u);
  vgcRenderTTChar('M', 0xEB8080FF, nullptr, 0, &previous, rgb.data(), 4, 64, 0, 20, &pen, &pen2, &advance);
  vgcWidthTTChar('M', nullptr, 0, &previous, &pen, &pen2, &advance);
  EXPECT_EQ(errorsFrom("src\\vgcText"), 2u);
}

TEST(RenderChar, CoverageBlendsIntoEveryLayout) {
  const uint8_t coverage[] = {255, 0, 128};
  // AYUV: the colour's V, U, Y; the pixel keeps its alpha.
  auto ayuv = wordsAsBytes({0x33108080, 0x33108080, 0x33108080});
  // Coverage 128 mixes 128 parts of colour with 127 of background and cuts the result: Y is (90 *
  // 128 + 16 * 127) / 255 = 53, or 0x35. The alpha of 0x33 stays at every coverage.
  vgcRenderChar(coverage, 3, 1, 0x5A3CC8FF, ayuv.data(), 4, 12, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(hex(ayuv), hex(wordsAsBytes({0x335A3CC8, 0x33108080, 0x33355DA4})));
  // Flags bit 2: the colour is an AYUV word already.
  auto asWord = wordsAsBytes({0x33108080});
  vgcRenderChar(coverage, 1, 1, 0x005A3CC8, asWord.data(), 4, 4, 0, 0, 0, 1, 0, 4);
  EXPECT_EQ(word(asWord, 0), 0x335A3CC8u);
  // ARGB: the alpha grows to the coverage, never shrinks.
  const uint8_t c200[] = {200, 200};
  auto argb = wordsAsBytes({0x28000000, 0xDC000000});
  // Coverage 200 lifts the alpha of 40 to 200 but leaves 220 alone.
  vgcRenderChar(c200, 2, 1, 0x5A3CC8FF, argb.data(), 10, 8, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(word(argb, 0) >> 24, 200u);
  EXPECT_EQ(word(argb, 1) >> 24, 220u);
  // ARGB with a transparent colour draws nothing; flags bit 2 takes an ARGB word as it is.
  auto none = wordsAsBytes({0x28000000});
  vgcRenderChar(coverage, 1, 1, 0x5A3CC800, none.data(), 10, 4, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(word(none, 0), 0x28000000u);
  vgcRenderChar(coverage, 1, 1, 0xFFA24216, none.data(), 10, 4, 0, 0, 0, 1, 0, 4);
  EXPECT_EQ(word(none, 0), 0xFFA24216u);
  // RGB565: full coverage writes the converted colour's RGB565.
  auto rgb = unitsAsBytes({0, 0});
  vgcRenderChar(coverage, 2, 1, 0x5A3CC8FF, rgb.data(), 3, 4, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(hex(rgb), hex(unitsAsBytes({0xA202, 0})));
  // 4:2:2: phase 0 puts U on even columns, phase 1 on odd ones.
  const uint8_t two[] = {255, 255};
  for (int phase : {0, 1}) {
    auto packed = bytesOf({0, 0, 0, 0, 0, 0, 0, 0});
    // Drawing starts at column 1, which carries V (0xC8) in phase 0 and U (0x3C) in phase 1. Luma
    // is the second byte of a pixel in both.
    vgcRenderChar(two, 2, 1, 0x5A3CC8FF, packed.data(), 1, 8, phase, 1, 0, 1, 0, 0);
    const auto expected = phase == 0 ? bytesOf({0, 0, 0xC8, 0x5A, 0x3C, 0x5A, 0, 0})
                                     : bytesOf({0, 0, 0x3C, 0x5A, 0xC8, 0x5A, 0, 0});
    EXPECT_EQ(hex(packed), hex(expected)) << phase;
  }
}

TEST(RenderChar, RowCutsDoubledRowsAndBlocks) {
  // An exact-size 3 x 2 coverage on the heap: a cut beyond the row must not read past it.
  auto coverage = std::make_unique<uint8_t[]>(6);
  // Full coverage everywhere makes a drawn pixel equal the colour exactly, so the pictures below
  // need just two values.
  std::fill(coverage.get(), coverage.get() + 6, 255);
  // The drawn word has alpha 0 because AYUV drawing keeps the alpha of the background, which is 0
  // here.
  const uint32_t c = 0x5A3CC8FF, drawn = 0x005A3CC8, bg = 0;
  struct Case {
    const char* what;
    // A nonzero wholeRow ignores widthAdjust. Otherwise the adjustment is added to the drawn width
    // and limited to the coverage: 3 - 1 = 2, while 3 + 3 stops at 3. With blocks it counts
    // destination columns, so 3 * 2 - 1 = 5.
    int wholeRow, widthAdjust;
    uint32_t flags;
    std::vector<const char*> rows;  // '#' drawn, '.' untouched, over a 8 x 5 picture
  } cases[] = {
      {"whole rows", 1, -2, 0, {"###.....", "###.....", "........", "........", "........"}},
      {"cut one column", 0, -1, 0, {"##......", "##......", "........", "........", "........"}},
      {"a wider cut stops at the coverage", 0, 3, 0, {"###.....", "###.....", "........", "........", "........"}},
      {"doubled rows", 1, 0, 1, {"###.....", "###.....", "###.....", "###.....", "........"}},
      {"blocks", 1, 0, 2, {"######..", "######..", "######..", "######..", "........"}},
      {"blocks cut", 0, -1, 2, {"#####...", "#####...", "#####...", "#####...", "........"}},
      {"blocks win over doubled rows", 1, 0, 3, {"######..", "######..", "######..", "######..", "........"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint32_t> picture(8 * 5, bg);
    vgcRenderChar(coverage.get(), 3, 2, c, picture.data(), 4, 32, 0, 0, 0, k.wholeRow, k.widthAdjust, k.flags);
    for (int r = 0; r < 5; ++r)
      for (int i = 0; i < 8; ++i)
        EXPECT_EQ(picture[r * 8 + i], k.rows[r][i] == '#' ? drawn : bg) << r << "," << i;
  }
  // Blocks are for the word formats: 4:2:2 under flags 3 doubles rows only.
  std::vector<uint8_t> packed(2 * 8 * 5, 0);
  vgcRenderChar(coverage.get(), 3, 2, c, packed.data(), 1, 16, 0, 0, 0, 1, 0, 3);
  // Row 3, column 2 is drawn, so two coverage rows filled four. Column 3 and row 4 stay 0: the
  // drawing is neither widened nor taller than that.
  EXPECT_EQ(packed[2 * 8 * 3 + 5], 0x5A);
  EXPECT_EQ(packed[2 * 8 * 3 + 7], 0);
  EXPECT_EQ(packed[2 * 8 * 4 + 1], 0);

  loggerCaptureClear();
  std::vector<uint32_t> picture(8, 0);
  vgcRenderChar(coverage.get(), 3, 2, c, nullptr, 4, 32, 0, 0, 0, 1, 0, 0);
  // Format 9 is accepted as a destination by vgcCopyAndConvertRect but not here, so this call
  // warns just as the null picture does and draws nothing.
  vgcRenderChar(coverage.get(), 3, 1, c, picture.data(), 9, 32, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(warningsFrom("src\\vgcText"), 2u);
  EXPECT_EQ(picture, std::vector<uint32_t>(8, 0));
}
