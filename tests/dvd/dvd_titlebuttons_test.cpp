// Title-button layout, colour-table conversion and menu sub-picture
// preparation, read back through libavcodec's sub-picture decoder.
#include <gtest/gtest.h>

#include <vector>

#include "dvd_test_support.h"
#include "titlebuttons.h"

namespace {

// Checks three steps of building a title menu: placing the buttons, converting RGB colours to
// colour-table words, and turning an image or button frames into sub-picture units. The layout
// tests set titleCount in a context, run layoutTitleButtons and compare slots as Rect values,
// which the stream operator prints on failure. The sub-picture tests pass a bitmap through prepare
// or prepareButtonSubPicture, then decode the resulting units and look at single pixels with at.
// They first assert that decoding succeeded, since a failed decode leaves no pixels.
struct Rect {
  uint32_t xStart, yStart, xEnd, yEnd;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.xStart << "-" << r.xEnd << " x " << r.yStart << "-" << r.yEnd;
}

// Buttons are 135 by 105, and neighbours start 186 apart. Up to three share one row at y 294 in
// both video modes; with four to six, the first three fill the upper row and the rest are centred
// below, so five titles put slots 3 and 4 at x 199 and 385.
TEST(TitleButtons, LayoutsForOneToSixTitles) {
  const std::vector<uint32_t> x1 = {292}, x2 = {199, 385}, x3 = {106, 292, 478};
  const std::vector<std::vector<uint32_t>> oneRow = {{}, x1, x2, x3};
  for (bool ntsc : {false, true}) {
    for (uint32_t titles = 1; titles <= 8; ++titles) {
      ContextPtr ctx = newContext();
      if (ntsc) dvdvSetVideoMode(ctx.get(), 1);
      // Marks the seventh slot: counts of 7 and 8 must lay out six buttons and leave it alone.
      ctx->titleButtons[6] = {1, 2, 3, 4, 0, 0, 0};
      ctx->titleCount = titles;
      layoutTitleButtons(ctx.get());
      std::vector<Rect> expected;
      uint32_t n = std::min(titles, 6u);
      if (n <= 3) {
        for (uint32_t x : oneRow[n]) expected.push_back({x, 294, x + 135, 399});
      } else {
        uint32_t y1 = ntsc ? 134 : 174, y2 = ntsc ? 314 : 354;
        for (uint32_t x : x3) expected.push_back({x, y1, x + 135, y1 + 105});
        for (uint32_t x : oneRow[n - 3]) expected.push_back({x, y2, x + 135, y2 + 105});
      }
      for (size_t i = 0; i < expected.size(); ++i) {
        const TitleMenuButton& b = ctx->titleButtons[i];
        EXPECT_EQ((Rect{b.xStart, b.yStart, b.xEnd, b.yEnd}), expected[i])
            << titles << " titles, " << (ntsc ? "NTSC" : "PAL") << ", slot " << i;
      }
      const TitleMenuButton& seventh = ctx->titleButtons[6];
      EXPECT_EQ((Rect{seventh.xStart, seventh.yStart, seventh.xEnd, seventh.yEnd}), (Rect{1, 2, 3, 4}))
          << "slots from the seventh on keep their values";
    }
  }
  // Five PAL titles, as the host sees them.
  ContextPtr ctx = newContext();
  ctx->titleCount = 5;
  layoutTitleButtons(ctx.get());
  EXPECT_EQ(ctx->titleButtons[3].xEnd, 334u);
  EXPECT_EQ(ctx->titleButtons[4].xStart, 385u);
  EXPECT_EQ(ctx->titleButtons[4].xEnd, 520u);
  EXPECT_EQ(ctx->titleButtons[4].yEnd, 459u);
  // No titles: nothing placed.
  ContextPtr none = newContext();
  layoutTitleButtons(none.get());
  EXPECT_EQ(none->titleButtons[0].xStart, 0u);
}

// Placing the buttons is a separate step: layoutTitleButtons would put slot 0 of two titles at x
// 199, but here it keeps 0.
TEST(TitleButtons, SetTitleCountDoesNotLayOut) {
  ContextPtr ctx = newContext();
  dvdvSetTitleCount(ctx.get(), 2);
  EXPECT_EQ(ctx->titleButtons[0].xStart, 0u);
}

// Input is 0xRRGGBBAA, output 0x00YYCrCb in video range. Luma fractions are dropped: grey 0x10
// gives 16 + 16 * 219 / 255 = 29.7, stored as 0x1D, which is 29.
TEST(ColourConversion, RgbToColourTableEntries) {
  struct Case {
    uint32_t rgb, ycrcb;
  } cases[] = {
      {0xFFFFFFFF, 0x00EB8080}, {0x000000FF, 0x00108080}, {0xBFBB99FF, 0x00AE8471},
      {0x8484BFFF, 0x00877C99}, {0xFF0000FF, 0x0051F05B}, {0x101010FF, 0x001D8080},
      {0x707070FF, 0x00708080}, {0x00FF0000, 0x00902336}, {0x0000FF12, 0x00286EF0},
  };
  for (const Case& c : cases) EXPECT_EQ(rgbToYCrCb(c.rgb), c.ycrcb) << std::hex << c.rgb;
  // Every result stays in video range.
  for (uint32_t rgb = 0; rgb < 0x1000; ++rgb) {
    uint32_t v = rgbToYCrCb((rgb & 0xF00) << 20 | (rgb & 0x0F0) << 16 | (rgb & 0x00F) << 12 | 0xF0F0F000);
    ASSERT_GE(v >> 16, 16u);
    ASSERT_LE(v >> 16, 235u);
    ASSERT_GE((v >> 8) & 0xFF, 16u);
    ASSERT_LE((v >> 8) & 0xFF, 240u);
    ASSERT_GE(v & 0xFF, 16u);
    ASSERT_LE(v & 0xFF, 240u);
  }
}

// A source whose rows differ: row r holds index r % 3 + 1 in its top bits
// from column 0 to width - 1.
std::vector<uint8_t> stripedSource(int width, int height) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
  // The low six bits are filled with 0x15 to show that they do not affect the index: rows 0, 1 and
  // 2 hold 0x55, 0x95 and 0xD5 and must come back as 1, 2 and 3.
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      px[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)] =
          static_cast<uint8_t>((r % 3 + 1) << 6 | 0x15);
  return px;
}

struct Prepared {
  int units = 0;
  std::vector<DecodedSpu> decoded;
};

// A null chain is reported as zero units and no decoded pictures. The bitmap is only working
// space: it can be freed before the units are read, and stays the caller's to free even when no
// chain comes back.
Prepared prepare(const DvdContext* disc, int bitmapWidth, int bitmapHeight, const SubPictureSource& source,
                 uint32_t aspect) {
  Prepared out;
  SpuBitmap* bitmap = spuNewBitmap(bitmapWidth, bitmapHeight);
  UnitPtr chain(prepareImageSubPicture(disc, bitmap, source, aspect));
  spuFreeBitmap(bitmap);
  if (!chain) return out;
  out.units = spuCountUnits(chain.get());
  for (auto& unit : chainUnits(chain.get())) out.decoded.push_back(decodeSpu(unit.data(), unit.size()));
  return out;
}

uint8_t at(const DecodedSpu& spu, int row, int column) {
  return spu.indices[static_cast<size_t>(row) * static_cast<size_t>(spu.width) + static_cast<size_t>(column)];
}

TEST(MenuSubPicture, FullHeightAndLetterboxRenditions) {
  for (bool ntsc : {false, true}) {
    ContextPtr disc = newContext();
    if (ntsc) dvdvSetVideoMode(disc.get(), 1);
    const int height = ntsc ? 477 : 573, offset = ntsc ? 60 : 72;
    std::vector<uint8_t> px = stripedSource(720, height + 3);
    DvdSpImage image{px.data(), 720, static_cast<int16_t>(height + 3)};
    Prepared p = prepare(disc.get(), 720, height, {&image, 0, false}, 1);
    ASSERT_EQ(p.units, 2);
    ASSERT_TRUE(p.decoded[0].ok);
    ASSERT_TRUE(p.decoded[1].ok);
    const DecodedSpu& full = p.decoded[0];
    // The expected value is that of source row r + 2, so row 0 shows index 3; the source is three
    // rows taller than the bitmap.
    for (int r = 0; r < height; ++r) ASSERT_EQ(at(full, r, 100), (r + 2) % 3 + 1) << "row " << r;
    const DecodedSpu& box = p.decoded[1];
    // Source rows 0, 1, 2, 3 land on rows o - 2, o - 1, o - 1, o: the first one to land wins.
    EXPECT_EQ(at(box, offset - 3, 5), 0);
    EXPECT_EQ(at(box, offset - 2, 5), 1);
    EXPECT_EQ(at(box, offset - 1, 5), 2);
    EXPECT_EQ(at(box, offset, 5), 1);
    // Source row r lands on row (6 * r + 3) / 8 + offset - 2, three quarters of the full height.
    // For PAL the last row, 572, gives 429 + 70 = 499, so row 500 must be blank.
    int last = (6 * (height - 1) + 3) / 8 + offset - 2;
    EXPECT_NE(at(box, last, 5), 0);
    EXPECT_EQ(at(box, last + 1, 5), 0);
    // 4:3 menus get the full-height unit only.
    EXPECT_EQ(prepare(disc.get(), 720, height, {&image, 0, false}, 0).units, 1);
  }
}

TEST(MenuSubPicture, A704PixelSourceInTheMenusWithMotion) {
  ContextPtr disc = newContext();
  std::vector<uint8_t> px(704 * 576, 0xFF);
  DvdSpImage image{px.data(), 704, 576};
  // Shifted by 8, the 704 source pixels cover columns 8 to 711 and leave a blank margin on either
  // side. Row 200 also lies within the letterboxed picture, so the same checks serve both units.
  Prepared p = prepare(disc.get(), 720, 573, {&image, 8, true}, 2);
  ASSERT_EQ(p.units, 2);
  for (const DecodedSpu& spu : p.decoded) {
    ASSERT_TRUE(spu.ok);
    ASSERT_EQ(spu.width, 720);
    EXPECT_EQ(at(spu, 200, 7), 0);
    EXPECT_EQ(at(spu, 200, 8), 3);
    EXPECT_EQ(at(spu, 200, 711), 3);
    EXPECT_EQ(at(spu, 200, 712), 0);
  }
}

TEST(MenuSubPicture, ShortAndNarrowSources) {
  ContextPtr disc = newContext();
  std::vector<uint8_t> px = stripedSource(300, 2);
  DvdSpImage flat{px.data(), 300, 2};
  Prepared p = prepare(disc.get(), 704, 573, {&flat, 0, false}, 0);
  ASSERT_EQ(p.units, 1);
  // Without this the loop below would pass on an empty index list.
  ASSERT_TRUE(p.decoded[0].ok);
  for (uint8_t v : p.decoded[0].indices) ASSERT_EQ(v, 0) << "an image of two rows gives an empty rendition";

  std::vector<uint8_t> narrow = stripedSource(300, 600);
  DvdSpImage image{narrow.data(), 300, 600};
  p = prepare(disc.get(), 704, 573, {&image, 0, false}, 0);
  ASSERT_TRUE(p.decoded[0].ok);
  EXPECT_NE(at(p.decoded[0], 10, 299), 0);
  EXPECT_EQ(at(p.decoded[0], 10, 300), 0);
  SpuBitmap* bitmap = spuNewBitmap(720, 573);
  EXPECT_EQ(prepareImageSubPicture(disc.get(), bitmap, {nullptr, 0, false}, 0), nullptr);
  spuFreeBitmap(bitmap);
}

TEST(MenuSubPicture, TitleButtonFrames) {
  struct Case {
    ButtonFrameMenu menu;
    int width;
    uint32_t intro;
    int xShift, widthExtra;
    // Whether the first button gets a frame: with introMode 1, two of the three menus leave it
    // out, while TitleSetMenuWithMotion still draws it.
    bool slot0;
  } cases[] = {
      {ButtonFrameMenu::VideoManager, 704, 0, -8, 2, true},
      {ButtonFrameMenu::VideoManager, 704, 1, -8, 2, false},
      {ButtonFrameMenu::TitleMenuWithMotion, 720, 1, 0, 1, false},
      {ButtonFrameMenu::TitleSetMenuWithMotion, 720, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    ContextPtr disc = newContext();
    for (int i = 1; i <= 5; ++i) dvdvInsertTitle(disc.get(), i, u"t");
    disc->introMode = c.intro;
    disc->titleMenuFrameWidth = 4;
    SpuBitmap* bitmap = spuNewBitmap(c.width, 573);
    UnitPtr unit(prepareButtonSubPicture(disc.get(), bitmap, c.menu));
    spuFreeBitmap(bitmap);
    ASSERT_TRUE(unit);
    EXPECT_EQ(spuCountUnits(unit.get()), 1);
    DecodedSpu spu = decodeSpu(unit.get(), be16(unit.get()));
    ASSERT_TRUE(spu.ok);
    for (int s = 0; s < 5; ++s) {
      const TitleMenuButton& b = disc->titleButtons[s];
      int x = static_cast<int>(b.xStart) + c.xShift, y = static_cast<int>(b.yStart) - 2;
      int w = static_cast<int>(b.xEnd - b.xStart) + c.widthExtra, h = static_cast<int>(b.yEnd - b.yStart) + 1;
      bool drawn = s > 0 || c.slot0;
      EXPECT_EQ(at(spu, y, x), drawn ? 3 : 0) << s;
      EXPECT_EQ(at(spu, y + h - 1, x + w - 1), drawn ? 3 : 0) << s;
      EXPECT_EQ(at(spu, y + h, x + w - 1), 0) << s;
      EXPECT_EQ(at(spu, y + 4, x + 4), 0) << "inside the frame, slot " << s;
      EXPECT_EQ(at(spu, y + 3, x + 4), drawn ? 3 : 0) << "the frame is 4 pixels thick, slot " << s;
    }
  }
}

}  // namespace
