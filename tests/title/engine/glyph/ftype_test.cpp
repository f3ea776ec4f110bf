// Glyph rasterisation: coverage maps against FreeType's own rendering of the
// same glyph, charmap choice, the Japanese code table, synthetic italic, bold
// and border, blank glyphs, the fallback font and the overlay cuts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "fontfixture.h"
#include "editorutil.h"
#include "logger_capture.h"

using namespace glyphtest;

namespace {

bool marginEmpty(const GlyphMaps* maps) {
  for (int x = 0; x < maps->width; ++x)
    if (maps->coverageMap[at(maps, x, 0)] || maps->coverageMap[at(maps, x, maps->height - 1)]) return false;
  for (int y = 0; y < maps->height; ++y)
    if (maps->coverageMap[at(maps, 0, y)] || maps->coverageMap[at(maps, maps->width - 1, y)]) return false;
  return true;
}

// FreeType's own renderer first moves the outline to positive coordinates,
// where the rasteriser rounds a few edge cells below the baseline one or two
// levels differently; the glyph stage renders the outline where it lies.
::testing::AssertionResult closeTo(const Ink& got, const Ink& want) {
  if (got.width != want.width || got.height != want.height)
    return ::testing::AssertionFailure() << got.width << "x" << got.height << " against " << want.width << "x"
                                         << want.height;
  size_t differing = 0;
  for (size_t i = 0; i < got.pixels.size(); ++i) {
    const int d = std::abs(int(got.pixels[i]) - int(want.pixels[i]));
    if (d > 4) return ::testing::AssertionFailure() << "pixel " << i << " differs by " << d;
    differing += d != 0;
  }
  if (differing * 50 > got.pixels.size())
    return ::testing::AssertionFailure() << differing << " of " << got.pixels.size() << " pixels differ";
  return ::testing::AssertionSuccess();
}

size_t ftypeEvents(int level) {
  size_t n = 0;
  for (const LogEvent& e : loggerCapturedFor(TITLE_MODULE)) n += e.level == level && e.file == "src\\ftype";
  return n;
}

class Rasterise : public FontHome {
 protected:
  void SetUp() override {
    FontHome::SetUp();
    if (dejavuSans().empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  }
};

TEST_F(Rasterise, CoverageMatchesFreeType) {
  struct Case {
    uint16_t code;
    int32_t size;      // 26.6
    int32_t widthPct;
    double scale;
  };
  const Case cases[] = {{'A', 0x1900, 100, 1.0}, {'g', 0x1900, 100, 1.0}, {'W', 0x0C80, 100, 1.0},
                        {'@', 0x1900, 150, 1.0}, {'8', 0x1900, 60, 1.0},  {'e', 0x1900, 100, 0.5},
                        {0x00E9, 0x2A80, 100, 1.0}};
  for (const Case& c : cases) {
    CharPtr ch = charIn(u"DejaVu Sans Book", c.code);
    ch->size = ch->widthSize = c.size;
    ch->width = c.widthPct;
    doc_.scaleX = doc_.scaleY = c.scale;
    ASSERT_TRUE(rasterise(ch.get())) << c.code;
    const GlyphMaps* maps = ch->glyphMaps;
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->width % 2, 0);
    EXPECT_EQ(maps->height % 2, 0);
    EXPECT_TRUE(marginEmpty(maps)) << c.code;
    const FreeTypeGlyph ref =
        renderWithFreeType(dejavuSans(), charWidth26(&doc_, ch.get()), roundToInt(c.size * c.scale), c.code);
    EXPECT_TRUE(closeTo(inkOf(maps), ref.ink)) << "code " << c.code << " size " << c.size;
    // The ink starts in the first column and ends in the last row inside
    // the margin.
    uint8_t firstColumn = 0, lastRow = 0;
    for (int y = 0; y < maps->height; ++y) firstColumn |= maps->coverageMap[at(maps, 1, y)];
    for (int x = 0; x < maps->width; ++x) lastRow |= maps->coverageMap[at(maps, x, maps->height - 2)];
    EXPECT_NE(firstColumn, 0) << c.code;
    EXPECT_NE(lastRow, 0) << c.code;
    EXPECT_EQ(ch->glyphAdvance, ref.metrics.horiAdvance);
    EXPECT_EQ(ch->glyphBearingX, ref.metrics.horiBearingX);
    EXPECT_EQ(ch->glyphBearingY, ref.metrics.horiBearingY);
    EXPECT_EQ(ch->glyphWidth, ref.metrics.width);
    EXPECT_EQ(ch->glyphHeight, ref.metrics.height);
    EXPECT_EQ(ch->faceAscender, ref.size.ascender);
    EXPECT_EQ(ch->faceLineHeight, ref.size.ascender - ref.size.descender);
    EXPECT_EQ(ch->faceMaxAdvance, ref.size.max_advance);
    EXPECT_EQ(ch->ftFace, nullptr);
    EXPECT_EQ(ch->ftLibrary, nullptr);
  }
}

TEST_F(Rasterise, ItalicShearsToTheRight) {
  for (uint16_t code : {u'I', u'l', u'H', u'.'}) {
    CharPtr ch = charIn(u"DejaVu Sans Book", code);
    ch->italic = 1;
    ASSERT_TRUE(rasterise(ch.get()));
    ReferenceOptions italic;
    italic.italic = true;
    const FreeTypeGlyph ref = renderWithFreeType(dejavuSans(), 0x1900, 0x1900, code, italic);
    const FreeTypeGlyph upright = renderWithFreeType(dejavuSans(), 0x1900, 0x1900, code);
    EXPECT_TRUE(closeTo(inkOf(ch->glyphMaps), ref.ink)) << char(code);
    EXPECT_GT(ref.ink.width, upright.ink.width) << char(code);
    // The bearing keeps its distance to the ink's left edge.
    EXPECT_EQ(ch->glyphBearingX, ref.box.xMin + (upright.metrics.horiBearingX - upright.box.xMin)) << char(code);
  }
  // The top of an I lies to the right of its foot.
  CharPtr ch = charIn(u"DejaVu Sans Book", 'I');
  ch->italic = 1;
  ASSERT_TRUE(rasterise(ch.get()));
  const GlyphMaps* maps = ch->glyphMaps;
  auto firstInk = [&](int y) {
    for (int x = 0; x < maps->width; ++x)
      if (maps->coverageMap[at(maps, x, y)] > 128) return x;
    return -1;
  };
  EXPECT_GT(firstInk(2), firstInk(maps->height - 3) + 15);
}

TEST_F(Rasterise, SyntheticBoldAndBorderGrowTheOutline) {
  setMode(1, 0);
  struct Case {
    const char* name;
    uint32_t textFlags;
    uint32_t effects;
    int32_t borderMode;
    int32_t widthSize;
    std::vector<FT_Pos> strengths;
    FT_Pos bearingX, bearingY, advance;  // gains
  };
  const Case cases[] = {
      {"bold at 100 px", TEXT_BOLD, 0, 0, 0x1900, {256}, -128, 128, 256},
      {"bold at 80 px", TEXT_BOLD, 0, 0, 0x1400, {128}, -64, 64, 128},
      {"bold at 32 px", TEXT_BOLD, 0, 0, 0x0800, {128}, -64, 64, 128},
      {"bold at 192 px", TEXT_BOLD, 0, 0, 0x3000, {512}, -256, 256, 512},
      {"border outside", 0, EFFECT_BORDER, 2, 0x1900, {256}, 0, 128, 256},
      {"border centred", 0, EFFECT_BORDER, 1, 0x1900, {128}, 0, 64, 128},
      {"border without its effect", 0, 0, 2, 0x1900, {}, 0, 0, 0},
      {"border outside and bold", TEXT_BOLD, EFFECT_BORDER, 2, 0x1900, {256, 256}, -128, 256, 512},
  };
  const FreeTypeGlyph plainRef = renderWithFreeType(dejavuSans(), 0x1900, 0x1900, 'o');
  for (const Case& c : cases) {
    CharPtr ch = charIn(u"DejaVu Sans Book", 'o');
    ASSERT_NE(ch->extension, nullptr);
    ch->extension->textFlags = c.textFlags;
    ch->extension->effectFlags = c.effects;
    ch->extension->borderMode = c.borderMode;
    ch->widthSize = c.widthSize;
    ch->size = 0x1900;
    // The character width follows the width size; the reference uses the same.
    ASSERT_TRUE(rasterise(ch.get())) << c.name;
    ReferenceOptions grown;
    grown.embolden = c.strengths;
    const FreeTypeGlyph ref = renderWithFreeType(dejavuSans(), charWidth26(&doc_, ch.get()), 0x1900, 'o', grown);
    const FreeTypeGlyph plain = renderWithFreeType(dejavuSans(), charWidth26(&doc_, ch.get()), 0x1900, 'o');
    EXPECT_TRUE(closeTo(inkOf(ch->glyphMaps), ref.ink)) << c.name;
    EXPECT_EQ(ch->glyphBearingX - plain.metrics.horiBearingX, c.bearingX) << c.name;
    EXPECT_EQ(ch->glyphBearingY - plain.metrics.horiBearingY, c.bearingY) << c.name;
    EXPECT_EQ(ch->glyphAdvance - plain.metrics.horiAdvance, c.advance) << c.name;
    EXPECT_LE(ch->faceAscender, plainRef.size.ascender) << c.name;
  }
}

TEST_F(Rasterise, DistortionChangesTheRenderedOutline) {
  CharPtr plain = charIn(u"DejaVu Sans Book", 'O');
  ASSERT_TRUE(rasterise(plain.get()));
  struct Case {
    uint32_t newGui;
    uint32_t effects;
    bool distorted;
  };
  for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{1, EFFECT_DISTORTION, true}}) {
    setMode(c.newGui, 0);
    CharPtr ch = charIn(u"DejaVu Sans Book", 'O');
    if (ch->extension) ch->extension->effectFlags = c.effects;
    ch->distortionAmount = 20;
    ch->distortionStyle = 1;
    ASSERT_TRUE(rasterise(ch.get()));
    EXPECT_EQ(!(inkOf(ch->glyphMaps) == inkOf(plain->glyphMaps)), c.distorted) << c.newGui << " " << c.effects;
    if (c.distorted) {
      EXPECT_GT(ch->glyphMaps->width, plain->glyphMaps->width);
    }
    EXPECT_EQ(distortedOutline(), nullptr);
  }
}

// Blank glyphs are one line tall, and a normal event: every paragraph marker
// is one, so none is logged as an error.
TEST_F(Rasterise, BlankGlyphsAreOneLineTall) {
  loggerCaptureClear();
  for (uint16_t code : {uint16_t(' '), PARAGRAPH_MARKER}) {
    CharPtr ch = charIn(u"DejaVu Sans Book", code);
    ASSERT_TRUE(rasterise(ch.get())) << code;
    const GlyphMaps* maps = ch->glyphMaps;
    int32_t lines = (ch->faceLineHeight + 32) / 64;
    lines += lines & 1;
    EXPECT_EQ(maps->width, 2) << code;
    EXPECT_EQ(maps->height, lines) << code;
    EXPECT_EQ(inkOf(maps).width, 0) << code;
  }
  EXPECT_EQ(ftypeEvents(3), 0u);
}

// ---- Faces, charmaps and the fallback font (generated fonts) ----

class Faces : public FontHome {
 protected:
  FT_Face openFace(const char* file) {
    if (!library_ && FT_Init_FreeType(&library_) != 0) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, (home_ + "/ttf_user/" + file).c_str(), 0, &face) != 0) return nullptr;
    faces_.push_back(face);
    return face;
  }
  void TearDown() override {
    for (FT_Face f : faces_) FT_Done_Face(f);
    if (library_) FT_Done_FreeType(library_);
    FontHome::TearDown();
  }
  FT_Library library_ = nullptr;
  std::vector<FT_Face> faces_;
};

TEST_F(Faces, CharmapsInTheirOrder) {
  struct Case {
    const char* file;
    uint32_t code;
    const char* glyph;  // null: no glyph
  };
  const Case cases[] = {
      {"QgSymbol.ttf", 'A', "w300"},  // found at 0xF041
      {"QgSymbol.ttf", 'B', "w400"},  // 0xF042 is not mapped, 0x42 is
      {"QgSymbol.ttf", 'C', nullptr},
      {"QgTall.ttf", 'T', "w300"},
      {"QgTall.ttf", 0xF054, nullptr},  // a Unicode charmap takes the code as it is
  };
  for (const Case& c : cases) {
    FT_Face face = openFace(c.file);
    ASSERT_NE(face, nullptr) << c.file;
    const FT_UInt expected = c.glyph ? FT_Get_Name_Index(face, c.glyph) : 0;
    if (c.glyph) {
      ASSERT_NE(expected, 0u);
    }
    EXPECT_EQ(mapCharToGlyph(face, c.code), expected) << c.file << " " << c.code;
  }
}

TEST_F(Faces, UnknownFontsRenderWithTheStandardFont) {
  CharPtr ch = charIn(u"No Such Font", 'a');
  loggerCaptureClear();
  EXPECT_FALSE(rasterise(ch.get()));  // no Standard.ttf yet
  EXPECT_GE(ftypeEvents(3), 1u);
  EXPECT_EQ(ch->glyphMaps, nullptr);
  EXPECT_EQ(ch->ftLibrary, nullptr);

  fs::copy_file(home_ + "/ttf_user/QgTall.ttf", home_ + "/ttf/Standard.ttf");
  ASSERT_TRUE(rasterise(ch.get()));
  // 'a' of that font is a box 400 units wide: 40 pixels at 100.
  EXPECT_EQ(inkOf(ch->glyphMaps).width, 40);
  EXPECT_EQ(inkOf(ch->glyphMaps).height, 70);
}

TEST_F(Faces, OpeningOnItsOwnLibraryOnlyProbesTheFont) {
  CharPtr ch = charIn(u"QgTall", 'a');
  ASSERT_EQ(openCharFace(&doc_, ch.get()), 1);
  EXPECT_EQ(ch->ftFace, nullptr);
  EXPECT_EQ(ch->ftLibrary, nullptr);
  EXPECT_EQ(ch->faceLineHeight, 6400);
  EXPECT_EQ(ch->faceAscender, 5120);
  loggerCaptureClear();
  EXPECT_EQ(openCharFace(nullptr, ch.get()), 0);  // no document to size in
  EXPECT_EQ(openCharFace(&doc_, nullptr), 0);
  EXPECT_GE(ftypeEvents(3), 2u);
  EXPECT_EQ(ch->ftLibrary, nullptr);
}

TEST_F(Faces, TallGlyphsRaiseTheLine) {
  CharPtr ch = charIn(u"QgTall", 'T');
  ASSERT_TRUE(rasterise(ch.get()));
  // A box from -200 to 1300 units: 150 pixels against a line of 100.
  EXPECT_EQ(ch->faceLineHeight, 150 * 64 + 1);
  EXPECT_EQ(ch->faceAscender, 80 * 64 + 50 * 64);
  EXPECT_EQ(inkOf(ch->glyphMaps).height, 150);

  CharPtr low = charIn(u"QgTall", 'a');
  ASSERT_TRUE(rasterise(low.get()));
  EXPECT_EQ(low->faceLineHeight, 6400);
}

TEST_F(Faces, GlyphsLargerThanAnyPictureAreRefused) {
  struct Case {
    int32_t pixels;
    bool made;
  };
  // 'a' is 0.4 x 0.7 em: 800 x 1,400 pixels fit, 3,200 x 5,600 do not.
  for (const Case c : {Case{2000, true}, Case{8000, false}, Case{60000, false}}) {
    CharPtr ch = charIn(u"QgTall", 'a');
    ch->size = ch->widthSize = c.pixels * 64;
    loggerCaptureClear();
    EXPECT_EQ(rasterise(ch.get()), c.made) << c.pixels;
    EXPECT_EQ(ch->glyphMaps != nullptr, c.made) << c.pixels;
    if (!c.made) {
      EXPECT_GE(ftypeEvents(3), 1u) << c.pixels;
    }
  }
}

TEST_F(Faces, UnmappedCodesAreTakenAsGlyphIndices) {
  // Code 2 has no mapping, so glyph 2 (the second box, 400 units) renders;
  // 'Z' names no glyph of this three-glyph font and renders blank.
  CharPtr two = charIn(u"QgTall", 2);
  ASSERT_TRUE(rasterise(two.get()));
  EXPECT_EQ(inkOf(two->glyphMaps).width, 40);
  CharPtr z = charIn(u"QgTall", 'Z');
  ASSERT_TRUE(rasterise(z.get()));
  EXPECT_EQ(z->glyphMaps->width, 2);
  EXPECT_EQ(z->glyphMaps->height, 100);
  EXPECT_EQ(z->glyphAdvance, 0);
}

// ---- The Japanese code table ----

// Ranges 0x3042..0x3044 and the closing range 0x41..0x41, then a value per
// code: 0x82A0, 0 (left as it is), 0x82A2, and 0 for 0x41.
std::string japaneseTable(bool complete) {
  std::string t = std::string("\x30\x42\x30\x44\x00\x41\x00\x41", 8);
  t += std::string("\x82\xA0\x00\x00\x82\xA2\x00\x00", complete ? 8 : 3);
  return t;
}

class JapaneseTable : public Faces {
 protected:
  void installTables() override {
    if (table_.empty()) return;
    std::ofstream(home_ + "/vje/uni2ajis.tab", std::ios::binary) << table_;
  }
  std::string table_;
};

class JapaneseTableDeathTest : public JapaneseTable {};

// The table is read once per process, so a table that is missing or short is
// tried in a process of its own.
TEST_F(JapaneseTableDeathTest, MissingOrShortTablesLeaveCodesAsTheyAre) {
  // The font list's scan thread may still be ending: the child starts afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool present : {false, true}) {
    EXPECT_EXIT(
        {
          if (present) {
            std::ofstream(home_ + "/vje/uni2ajis.tab", std::ios::binary) << japaneseTable(false);
          }
          FT_Face face = openFace("QgMac.ttf");
          loggerCaptureClear();
          const bool untranslated = face && mapCharToGlyph(face, 0x3042) == 0 &&
                                    mapCharToGlyph(face, 'A') == FT_Get_Name_Index(face, "w500");
          const bool warned = present ? ftypeEvents(3) == 1 : ftypeEvents(4) == 1;
          std::_Exit(untranslated && warned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (present ? "short table" : "missing table");
  }
}

class JapaneseTablePresent : public JapaneseTable {
 protected:
  void installTables() override {
    table_ = japaneseTable(true);
    JapaneseTable::installTables();
  }
};

TEST_F(JapaneseTablePresent, TranslatesForTheJapaneseCharmap) {
  FT_Face face = openFace("QgMac.ttf");
  ASSERT_NE(face, nullptr);
  struct Case {
    uint32_t code;
    const char* glyph;
  };
  const Case cases[] = {{0x3042, "w600"}, {0x3043, nullptr}, {0x3044, "w700"}, {'A', "w500"}, {0x3045, nullptr}};
  for (const Case& c : cases)
    EXPECT_EQ(mapCharToGlyph(face, c.code), c.glyph ? FT_Get_Name_Index(face, c.glyph) : 0u) << c.code;
}

// ---- Overlay and mask shapes ----

struct ImageDeleter {
  void operator()(OpImage* image) const { opFreeImage(image); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

ImagePtr byteImage(int w, int h, uint8_t value) {
  ImagePtr image(opAllocImage(w, h, OP_IMAGE_BYTE, 0));
  if (image)
    for (int y = 0; y < h; ++y) std::memset(image->data + size_t(y) * image->bytesPerRow, value, size_t(w));
  return image;
}

TEST(OverlayShapes, CentredShapeCutsTheCoverage) {
  struct Case {
    const char* name;
    uint8_t shapeValue;
    bool inverted;
    int cut;  // coverage inside the shape's square; -1 unchanged
  };
  const Case cases[] = {{"dark overlay", 100, false, 100}, {"light overlay", 224, false, -1},
                        {"mask", 200, true, 55},            {"clear mask", 20, true, -1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> coverage = filledRect(8, 8, 1, 1, 6, 6, 180);
    GlyphMaps* maps = mapsWithCoverage(8, 8, coverage);
    ImagePtr shape = byteImage(4, 4, c.shapeValue);
    applyShapeToCoverage(maps, shape.get(), c.inverted);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inShape = x >= 2 && x < 6 && y >= 2 && y < 6;
        const uint8_t before = coverage[size_t(y) * 8 + x];
        const int want = (inShape && before != 0 && c.cut >= 0) ? c.cut : before;
        EXPECT_EQ(maps->coverageMap[at(maps, x, y)], want) << c.name << " " << x << "," << y;
      }
    freeGlyphMaps(maps);
  }
}

TEST(OverlayShapes, TiledCanvasHoldsAnOddNumberOfCopies) {
  ImagePtr shape = byteImage(64, 64, 7);
  struct Case {
    int width, height, spacing;
    int canvasW, canvasH, cell;
  };
  const Case cases[] = {{150, 70, 50, 288, 96, 96}, {40, 40, 0, 64, 64, 64}, {200, 200, -30, 320, 320, 64}};
  for (const Case& c : cases) {
    ImagePtr canvas(tileShape(shape.get(), c.width, c.height, c.spacing, 255));
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->width, c.canvasW) << c.width << "x" << c.height;
    EXPECT_EQ(canvas->height, c.canvasH) << c.width << "x" << c.height;
    EXPECT_EQ(canvas->type, OP_IMAGE_BYTE);
    for (int y = 0; y < canvas->height; ++y)
      for (int x = 0; x < canvas->width; ++x) {
        const bool inCopy = x % c.cell < 64 && y % c.cell < 64;
        ASSERT_EQ(canvas->data[size_t(y) * canvas->bytesPerRow + x], inCopy ? 7 : 255) << x << "," << y;
      }
  }
}

TEST(OverlayShapes, OverlayModesOfTheCharacter) {
  useNewGui = 0;
  liteMode = 0;
  TitleDocument doc = squareDocument();
  CharPtr ch = newChar();
  EXPECT_EQ(applyOverlayToMaps(&doc, ch.get()), 0);  // no maps
  ch->glyphMaps = mapsWithCoverage(8, 8, filledRect(8, 8, 1, 1, 6, 6));
  ch->overlayMode = 0;
  EXPECT_EQ(applyOverlayToMaps(&doc, ch.get()), 1);
  // An overlay picture that cannot be found fails and leaves the glyph whole.
  ch->overlayMode = 1;
  std::snprintf(ch->overlayFile, sizeof ch->overlayFile, "%s", "no-such-shape.png");
  EXPECT_EQ(applyOverlayToMaps(&doc, ch.get()), 0);
  EXPECT_EQ(ch->glyphMaps->coverageMap[at(ch->glyphMaps, 3, 3)], 255);
  // The mask is a generation-3 effect of its own.
  EXPECT_EQ(applyMaskToMaps(&doc, ch.get()), 0);
}

}  // namespace
