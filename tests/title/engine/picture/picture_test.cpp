// Picture primitives: clearing, copies, composition and the veil, the mask,
// extrusion lines, and the screen output around open panels and box frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "editorstate.h"
#include "logger_capture.h"
#include "picture.h"
#include "qnvelmgui_driver.h"
#include "records.h"

namespace {

struct ImageFree {
  void operator()(OpImage* image) const { opFreeImage(image); }
};
using Image = std::unique_ptr<OpImage, ImageFree>;

Image makeImage(int w, int h, uint32_t type = OP_IMAGE_YUVA) { return Image(opAllocImage(w, h, type, 0)); }

uint32_t& px(OpImage* image, int x, int y) {
  return reinterpret_cast<uint32_t*>(image->data + y * size_t{image->bytesPerRow})[x];
}

uint8_t& byteAt(OpImage* image, int x, int y) { return image->data[y * size_t{image->bytesPerRow} + x]; }

// Every pixel a different, recognisable value (Y from the row, U from the
// column, V the tag) with the given alpha.
void fillPattern(OpImage* image, uint8_t tag, uint8_t alpha = 0xFF) {
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      px(image, x, y) = (uint32_t(16 + y) << 24) | (uint32_t(x) << 16) | (uint32_t(tag) << 8) | alpha;
}

}  // namespace

TEST(PictureClear, ClearsTheTopLeftPartByType) {
  struct Case {
    uint32_t type;
    bool black;
    uint32_t expected;  // 0 for type 3
  };
  for (const Case c : {Case{OP_IMAGE_YUVA, false, 0x80808000}, Case{OP_IMAGE_YUVA, true, 0x10808000},
                       Case{OP_IMAGE_BYTE, false, 0}, Case{OP_IMAGE_BYTE, true, 0}}) {
    Image image = makeImage(6, 4, c.type);
    std::memset(image->data, 0x5A, image->bytesPerRow * 4);
    // The asked size runs past the image's height: it is cut to the image.
    if (c.black) {
      clearImageToBlack(image.get(), 3, 9);
    } else {
      clearImage(image.get(), 3, 9);
    }
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool cleared = x < 3;
        if (c.type == OP_IMAGE_YUVA) {
          EXPECT_EQ(px(image.get(), x, y), cleared ? c.expected : 0x5A5A5A5Au) << x << "," << y;
        } else {
          EXPECT_EQ(byteAt(image.get(), x, y), cleared ? 0 : 0x5A) << x << "," << y;
        }
      }
    }
  }
  // Other types are left as they are.
  Image packed = makeImage(4, 2, OP_IMAGE_UYVY);
  std::memset(packed->data, 0x5A, packed->bytesPerRow * 2);
  clearImage(packed.get(), 4, 2);
  EXPECT_EQ(packed->data[0], 0x5A);
}

TEST(PictureCopy, PlacesEachSourcePixelAtItsOffsetAndCutsTheRest) {
  struct Case {
    int ox, oy, x, y, w, h;
  };
  // Source pixel (sx, sy) of the asked rectangle belongs at (ox + sx, oy + sy);
  // whatever falls outside either image is left out, the rest keeps its place.
  const Case cases[] = {
      {2, 1, 1, 1, 4, 3},      // inside
      {-3, 0, 0, 0, 8, 6},     // negative offset: the left columns fall off
      {-3, -2, 5, 4, 3, 2},    // negative offset with a rectangle further in: lands at (2, 2)
      {0, 0, -2, -1, 5, 4},    // negative source corner: only its inner part exists
      {9, 5, 0, 0, 8, 6},      // runs off the destination's right and bottom
      {10, 0, 0, 0, 4, 4},     // offset at the destination's width: nothing
      {1, 1, 6, 4, 10, 10},    // runs off the source's right and bottom
      {0, 0, 0, 0, 0, 3},      // empty
  };
  for (const Case& c : cases) {
    Image source = makeImage(8, 6);
    Image dest = makeImage(10, 7);
    fillPattern(source.get(), 1);
    fillPattern(dest.get(), 2);
    Image before(opCloneImage(dest.get(), 0));
    copyImageRect(source.get(), dest.get(), c.ox, c.oy, c.x, c.y, c.w, c.h);
    for (int dy = 0; dy < 7; ++dy) {
      for (int dx = 0; dx < 10; ++dx) {
        const int sx = dx - c.ox, sy = dy - c.oy;
        const bool copied = sx >= c.x && sx < c.x + c.w && sy >= c.y && sy < c.y + c.h && sx >= 0 && sy >= 0 &&
                            sx < 8 && sy < 6;
        const uint32_t want = copied ? px(source.get(), sx, sy) : px(before.get(), dx, dy);
        ASSERT_EQ(px(dest.get(), dx, dy), want) << "case " << (&c - cases) << " at " << dx << "," << dy;
      }
    }
  }
}

TEST(PictureCopy, CopiesBytePixelsAndRefusesMixedPixelSizes) {
  Image source = makeImage(4, 3, OP_IMAGE_BYTE);
  Image dest = makeImage(5, 4, OP_IMAGE_BYTE);
  for (int i = 0; i < 12; ++i) source->data[i] = uint8_t(i + 1);
  copyImageRect(source.get(), dest.get(), 1, 1, 0, 0, 4, 3);
  EXPECT_EQ(byteAt(dest.get(), 1, 1), 1);
  EXPECT_EQ(byteAt(dest.get(), 4, 3), 12);
  EXPECT_EQ(byteAt(dest.get(), 0, 0), 0);

  Image yuva = makeImage(5, 4);
  copyImageRect(source.get(), yuva.get(), 0, 0, 0, 0, 4, 3);
  EXPECT_EQ(px(yuva.get(), 0, 0), 0u);
}

TEST(PictureBlend, ComposesPixelByAlpha) {
  struct Case {
    uint32_t source, dest, expected;
  };
  const Case cases[] = {
      {0xEB808000, 0x10808080, 0x10808080},  // transparent source: destination stays
      {0xEB8080FF, 0x10808080, 0xEB8080FF},  // opaque source: copied
      {0xEB808080, 0x10808000, 0xEB808080},  // half source over nothing: copied unchanged
      // a = 51 (f = 0.2) over b = 204: Y = trunc(235 * 0.2 + 16 * 0.8) = 59,
      // U = V = 128, alpha = trunc((1 - 0.2 * 0.8) * 255) = 214.
      {0xEB808033, 0x108080CC, 0x3B8080D6},
      // a = 128 over b = 255 with differing chroma: f = 128 / 255.
      // Y trunc(200 f + 100 (1 - f)) = 150, U trunc(16 f + 240 (1 - f)) = 127,
      // V trunc(240 f + 16 (1 - f)) = 128, alpha 255.
      {0xC810F080, 0x64F010FF, 0x967F80FF},
  };
  for (const Case& c : cases) {
    Image source = makeImage(1, 1);
    Image dest = makeImage(1, 1);
    px(source.get(), 0, 0) = c.source;
    px(dest.get(), 0, 0) = c.dest;
    blendImageRect(source.get(), dest.get(), 0, 0, 0, 0, 1, 1, BLEND_OVER);
    EXPECT_EQ(px(dest.get(), 0, 0), c.expected) << std::hex << c.source << " over " << c.dest;
  }
}

// Every level of source and destination under every source alpha that is
// blended, with destination alphas spread over all values, against the
// blend's double formula; then runs of one colour over one colour, as a box
// background is drawn, and the pixel after such a run.
TEST(PictureBlend, EveryLevelAndAlphaBlendsAsTheDoubleFormula) {
  auto expected = [](uint32_t s, uint32_t d) {
    const double f = (s & 0xFF) / 255.0, b = (d & 0xFF) / 255.0;
    uint32_t out = 0;
    for (int shift = 24; shift >= 8; shift -= 8)
      out |= uint32_t(((s >> shift) & 0xFF) * f + ((d >> shift) & 0xFF) * (1.0 - f)) << shift;
    return out | uint32_t((1.0 - (1.0 - b) * (1.0 - f)) * 255.0);
  };
  Image source = makeImage(256, 256);
  Image dest = makeImage(256, 256);
  for (uint32_t a = 1; a < 255; ++a) {
    for (uint32_t y = 0; y < 256; ++y) {
      for (uint32_t x = 0; x < 256; ++x) {
        px(source.get(), x, y) = (x << 24) | ((255 - x) << 16) | (((x * 37) & 0xFF) << 8) | a;
        px(dest.get(), x, y) = (y << 24) | (((y * 11) & 0xFF) << 16) | ((255 - y) << 8) | (1 + (x + 3 * y) % 255);
      }
    }
    blendImageRect(source.get(), dest.get(), 0, 0, 0, 0, 256, 256, BLEND_OVER);
    for (uint32_t y = 0; y < 256; ++y) {
      for (uint32_t x = 0; x < 256; ++x) {
        const uint32_t s = px(source.get(), x, y);
        const uint32_t d = (y << 24) | (((y * 11) & 0xFF) << 16) | ((255 - y) << 8) | (1 + (x + 3 * y) % 255);
        ASSERT_EQ(px(dest.get(), x, y), expected(s, d)) << std::hex << s << " over " << d;
      }
    }
  }

  // Row 0: one source over a destination that changes halfway; row 1: a
  // source that changes at its end over one destination.
  Image run = makeImage(9, 2);
  Image under = makeImage(9, 2);
  auto underAt = [](int x, int y) { return y == 0 && x >= 5 ? 0x60808080u : 0x10808080u; };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) {
      px(run.get(), x, y) = y == 1 && x == 8 ? 0x5A5AF0C1u : 0x5A5AF0C0u;
      px(under.get(), x, y) = underAt(x, y);
    }
  blendImageRect(run.get(), under.get(), 0, 0, 0, 0, 9, 2, BLEND_OVER);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(px(under.get(), x, y), expected(px(run.get(), x, y), underAt(x, y))) << x << "," << y;
}

TEST(PictureBlend, NegativePositionShiftsTheSourceAndCutsToTheDestination) {
  Image source = makeImage(6, 4);
  Image dest = makeImage(5, 3);
  fillPattern(source.get(), 3);  // opaque
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) px(dest.get(), x, y) = 0x11111111;
  blendImageRect(source.get(), dest.get(), -2, 1, 1, 0, 6, 4, BLEND_OVER);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const int sx = x + 2 + 1, sy = y - 1;
      const bool from = sy >= 0 && sx < 6;
      EXPECT_EQ(px(dest.get(), x, y), from ? px(source.get(), sx, sy) : 0x11111111u) << x << "," << y;
    }
  }
}

TEST(PictureBlend, VeilPullsTowardGreyAndRaisesAlphaByGui) {
  struct Case {
    uint32_t gui;
    uint32_t dest, expected;
  };
  // Y 16 and V 16 become (159 * 16 + 12288) / 255 = 58, U 240 becomes 197.
  const Case cases[] = {
      {1, 0x10808000, 0x808080A0}, {0, 0x10808000, 0x80808060},
      {1, 0xEB8080FF, 0xC28080FF}, {0, 0xEB8080FF, 0xC28080FF},  // Y (159 * 235 + 12288) / 255 = 194
      {1, 0x10F01040, 0x3AC53AE0}, {0, 0x10F01040, 0x3AC53AA0},
  };
  for (const Case& c : cases) {
    useNewGui = c.gui;
    Image dest = makeImage(3, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) px(dest.get(), x, y) = c.dest;
    blendImageRect(nullptr, dest.get(), 1, 0, 0, 0, 9, 1, BLEND_VEIL);
    EXPECT_EQ(px(dest.get(), 1, 0), c.expected) << std::hex << c.dest << " gui " << c.gui;
    EXPECT_EQ(px(dest.get(), 2, 0), c.expected);
    EXPECT_EQ(px(dest.get(), 0, 0), c.dest);
    EXPECT_EQ(px(dest.get(), 1, 1), c.dest);
  }
  useNewGui = 0;
}

TEST(PictureMask, AlphaScalesByTheMaskLuma) {
  Image mask = makeImage(3, 2);
  Image image = makeImage(4, 2);
  const uint32_t maskY[3] = {16, 235, 255};
  for (int x = 0; x < 3; ++x) {
    px(mask.get(), x, 0) = (maskY[x] << 24) | 0x808000;
    px(mask.get(), x, 1) = 0x00808000;
  }
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) px(image.get(), x, y) = 0x9A6050FF;
  applyMaskAlpha(mask.get(), image.get(), 4, 1);
  // Video black keeps 16 / 255 (about 6 %) of the alpha.
  EXPECT_EQ(px(image.get(), 0, 0), 0x9A605010u);
  EXPECT_EQ(px(image.get(), 1, 0), 0x9A6050EBu);
  EXPECT_EQ(px(image.get(), 2, 0), 0x9A6050FFu);
  // Past the mask's width and below the asked height nothing changes.
  EXPECT_EQ(px(image.get(), 3, 0), 0x9A6050FFu);
  EXPECT_EQ(px(image.get(), 0, 1), 0x9A6050FFu);
}

namespace {

struct Maps {
  GlyphMaps* maps;
  explicit Maps(int w, int h) : maps(allocGlyphMaps(w, h)) {}
  ~Maps() { freeGlyphMaps(maps); }
  uint8_t cover(int x, int y) const { return maps->coverageMap[y * maps->width + x]; }
  uint16_t distance(int x, int y) const { return maps->distanceMap[y * maps->width + x]; }
};

}  // namespace

TEST(PictureExtrusionLine, SplitsIntensityBetweenTwoRowsAndStepsAlong) {
  Maps m(8, 8);
  ASSERT_NE(m.maps, nullptr);
  // y = 5.25 on every column: a quarter of 200 goes to row 5, the rest to row 4.
  drawExtrusionLine(m.maps, 200, 8, 8, 1.0, 5.25, 4.0, 5.25);
  for (int x = 0; x < 8; ++x) {
    const bool on = x >= 1 && x <= 4;
    EXPECT_EQ(m.cover(x, 5), on ? 50 : 0) << x;
    EXPECT_EQ(m.cover(x, 4), on ? 150 : 0) << x;
    EXPECT_EQ(m.distance(x, 4), on ? 0x8000 + 0x100 * (x - 1) : 0) << x;
  }

  // Walking left with a slope: y falls by 1.5 / 3 per column from 2.0.
  Maps left(8, 8);
  drawExtrusionLine(left.maps, 100, 8, 8, 6.0, 2.0, 3.0, 0.5);
  const struct {
    int x, row, cover;
  } steps[] = {{6, 1, 100}, {5, 1, 50}, {5, 0, 50}, {4, 1, 0}, {4, 0, 100}, {3, 0, 50}};
  for (const auto& s : steps) EXPECT_EQ(left.cover(s.x, s.row), s.cover) << s.x << "," << s.row;
  EXPECT_EQ(left.distance(3, 0), 0x8300);
  EXPECT_EQ(left.cover(2, 0), 0);
}

TEST(PictureExtrusionLine, KeepsStrongerCoverageCapsAndClipsToTheMap) {
  Maps m(6, 4);
  m.maps->coverageMap[1 * 6 + 2] = 120;  // already at or above the intensity: kept
  m.maps->coverageMap[1 * 6 + 3] = 80;   // raised by the full gain (the row is whole)
  m.maps->distanceMap[1 * 6 + 3] = 0x9000;
  m.maps->coverageMap[1 * 6 + 4] = 250;  // below 255 only: intensity 255 line caps it
  drawExtrusionLine(m.maps, 120, 6, 4, 2.0, 2.0, 3.0, 2.0);
  EXPECT_EQ(m.cover(2, 1), 120);
  EXPECT_EQ(m.distance(2, 1), 0);
  EXPECT_EQ(m.cover(3, 1), 200);
  EXPECT_EQ(m.distance(3, 1), 0x9000);  // the larger of the old value and the step
  drawExtrusionLine(m.maps, 255, 6, 4, 4.0, 2.0, 4.0, 3.0);  // x0 = x1: one column
  EXPECT_EQ(m.cover(4, 1), 255);
  EXPECT_EQ(m.cover(4, 2), 0);
  EXPECT_EQ(m.cover(5, 1), 0);

  // A line from far left of the map into it starts its steps at the map's edge;
  // rows above the map and a line far off the map leave everything alone.
  Maps far(6, 4);
  drawExtrusionLine(far.maps, 64, 6, 4, -1e9, 3.0, 1.0, 3.0);
  EXPECT_EQ(far.cover(0, 2), 64);
  EXPECT_EQ(far.distance(0, 2), 0x8000);
  EXPECT_EQ(far.distance(1, 2), 0x8100);
  drawExtrusionLine(far.maps, 64, 6, 4, 0.0, -0.5, 5.0, -0.5);
  drawExtrusionLine(far.maps, 64, 6, 4, 1e12, 1.0, 1e12 + 9, 1.0);
  int lit = 0;
  for (int i = 0; i < 24; ++i) lit += far.maps->coverageMap[i] != 0;
  // y = -0.5 lies between rows -1 and -2: nothing of it reaches row 0.
  EXPECT_EQ(lit, 2);
}

// The 3D side of a deep extrusion is one line per edge pixel as long as the
// side extent: every pixel of it keeps the side marking (0x8000) however long
// the line, its step in bits 8 to 14 counts along the line and stays at 127
// from the 127th column on, and a line on whole-pixel rows puts its whole
// intensity on the row above (f = 0 leaves nothing for row y itself).
TEST(PictureExtrusionLine, LongSidesKeepTheirMarkingAndStopAtTheLastStep) {
  constexpr int kW = 300, kH = 6;
  Maps m(kW, kH);
  ASSERT_NE(m.maps, nullptr);
  drawExtrusionLine(m.maps, 180, kW, kH, 0.0, 3.0, 260.0, 3.0);
  for (int x = 0; x < kW; ++x) {
    const bool on = x <= 260;
    ASSERT_EQ(m.cover(x, 2), on ? 180 : 0) << x;
    ASSERT_EQ(m.cover(x, 3), 0) << x;
    if (!on) continue;
    const uint16_t d = m.distance(x, 2);
    ASSERT_GE(d, 0x8000) << x;
    EXPECT_EQ((d >> 8) & 0x7F, std::min(x, 127)) << x;
  }
  EXPECT_EQ(m.distance(126, 2), 0xFE00);
  EXPECT_EQ(m.distance(127, 2), 0xFF00);
  EXPECT_EQ(m.distance(128, 2), 0xFFFF);
  EXPECT_EQ(m.distance(260, 2), 0xFFFF);
}

namespace {

// The line as the general walk draws it, column by column in floating point:
// what a line with whole-pixel ends must give however it is walked.
void extrusionLineWrittenOut(GlyphMaps* maps, int level, double x0, double y0, double x1, double y1) {
  const int64_t cols = maps->width, rows = maps->height;
  const int dir = x1 >= x0 ? 1 : -1;
  const double span = std::fabs(x1 - x0);
  const double dy = span > 0 ? (y1 - y0) / span : 0.0;
  const int64_t columns = int64_t(std::floor(span)) + 1;
  uint32_t step = 0x8000;
  auto grow = [&](int64_t by) { step = uint32_t(std::min<int64_t>(0xFFFF, step + by * 0x100)); };
  int64_t first = 0;
  if (dir > 0 && x0 < 0) {
    first = int64_t(std::ceil(-x0));
  } else if (dir < 0 && x0 >= double(cols)) {
    first = int64_t(std::floor(x0 - double(cols))) + 1;
    grow(std::min(first, columns));
  }
  auto raise = [&](int64_t col, int64_t row, int gain) {
    if (row < 0 || row >= rows) return;
    uint8_t& cover = maps->coverageMap[row * cols + col];
    if (cover >= level || std::min(255, cover + gain) <= cover) return;
    cover = uint8_t(std::min(255, cover + gain));
    uint16_t& d = maps->distanceMap[row * cols + col];
    d = uint16_t(std::max<uint32_t>(d, step));
  };
  for (int64_t i = first; i < columns; ++i) {
    const int64_t col = int64_t(std::floor(x0 + double(dir * i)));
    if ((dir > 0 && col >= cols) || (dir < 0 && col < 0)) break;
    if (col >= 0 && col < cols) {
      const double yAt = y0 + double(i) * dy;
      const double f = yAt - std::floor(yAt);
      const int64_t row = int64_t(std::floor(yAt));
      raise(col, row, int(f * level + 0.5));
      raise(col, row - 1, int((1.0 - f) * level + 0.5));
    }
    if (col >= 0) grow(1);
  }
}

}  // namespace

// Side lines on whole pixels (as every 3D side casts them), in and partly
// beyond the map, both ways, flat and steep, over coverage drawn before.
TEST(PictureExtrusionLine, WholePixelLinesAreDrawnAsTheGeneralWalkDrawsThem) {
  constexpr int kW = 23, kH = 17;
  std::mt19937 random(5);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 400; ++round) {
    Maps got(kW, kH), want(kW, kH);
    for (int i = 0; i < kW * kH; ++i) {
      const uint8_t c = pick(0, 3) == 0 ? uint8_t(pick(0, 255)) : 0;
      got.maps->coverageMap[i] = want.maps->coverageMap[i] = c;
      got.maps->distanceMap[i] = want.maps->distanceMap[i] = uint16_t(pick(0, 1) ? 0 : pick(0, 0xFFFF));
    }
    for (int line = 0; line < 6; ++line) {
      const int level = pick(1, 255);
      const double x0 = pick(-30, kW + 30), y0 = pick(-5, kH + 5);
      const int length = pick(0, 160), rise = pick(-2, 2);
      const double x1 = x0 + (pick(0, 1) ? length : -length), y1 = y0 + rise * length;
      drawExtrusionLine(got.maps, level, kW, kH, x0, y0, x1, y1);
      extrusionLineWrittenOut(want.maps, level, x0, y0, x1, y1);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          ASSERT_EQ(got.cover(x, y), want.cover(x, y)) << "round " << round << " at " << x << "," << y;
          ASSERT_EQ(got.distance(x, y), want.distance(x, y)) << "round " << round << " at " << x << "," << y;
        }
    }
  }
}

namespace {

// A small screen, an empty overlay, a screen image of distinct pixels and a
// list of open panels.
class ScreenOutput : public ::testing::Test {
 protected:
  static constexpr int kW = 64, kH = 40;
  void SetUp() override {
    qnguiReset();
    QnguiMetrics m;
    m.screenWidth = kW;
    m.screenHeight = kH;
    qnguiSetMetrics(m);
    qnguiClearJournal();
    screen = makeImage(kW, kH);
    fillPattern(screen.get(), 4);
    initList(&openPanelRegions);
  }
  void TearDown() override {
    for (PanelRegion* r : regions) {
      removeNode(&openPanelRegions, &r->link);
      delete r;
    }
    regions.clear();
    initList(&openPanelRegions);
  }
  void addPanel(int x, int y, int w, int h) {
    auto* r = new PanelRegion{};
    r->x = int16_t(x);
    r->y = int16_t(y);
    r->width = int16_t(w);
    r->height = int16_t(h);
    appendNodeWithData(&openPanelRegions, &r->link, reinterpret_cast<uintptr_t>(r));
    regions.push_back(r);
  }
  bool inPanel(int x, int y) const {
    for (const PanelRegion* r : regions)
      if (x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height) return true;
    return false;
  }
  std::vector<QnguiCall> overlayWrites() const {
    std::vector<QnguiCall> out;
    for (const QnguiCall& c : qnguiJournal())
      if (c.name == "vgmxYUVAtoOvl") out.push_back(c);
    return out;
  }
  Image screen;
  std::vector<PanelRegion*> regions;
};

}  // namespace

TEST_F(ScreenOutput, OddPositionAndWidthAreWidened) {
  showImageRect(screen.get(), 5, 3, 10, 2);
  const auto writes = overlayWrites();
  ASSERT_EQ(writes.size(), 1u);
  const std::vector<intptr_t> want = {4, 3, 12, 2};
  EXPECT_EQ(std::vector<intptr_t>(writes[0].args.begin() + 3, writes[0].args.end()), want);
  EXPECT_EQ(writes[0].args[2], intptr_t{kW * 4});
  EXPECT_EQ(qnguiOverlayPixel(4, 3), px(screen.get(), 4, 3));
  EXPECT_EQ(qnguiOverlayPixel(15, 4), px(screen.get(), 15, 4));
  EXPECT_EQ(qnguiOverlayPixel(16, 4), 0x10808000u);
}

TEST_F(ScreenOutput, RectangleInsideOnePanelWritesNothing) {
  addPanel(10, 10, 30, 20);
  showImageRect(screen.get(), 12, 12, 10, 8);
  EXPECT_TRUE(overlayWrites().empty());
}

// Random rectangles over random panels: every pixel of the widened rectangle
// that lies on the screen and outside all panels is shown exactly once, and
// no other pixel.
TEST_F(ScreenOutput, ShowsExactlyThePixelsOutsideThePanels) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 60; ++round) {
    TearDown();
    SetUp();
    const int panels = pick(0, 3);
    // Panels are placed on even columns, as the editor lays them out.
    for (int i = 0; i < panels; ++i) addPanel(2 * pick(-3, kW / 2), pick(-5, kH), 2 * pick(1, 15), pick(1, 25));
    int x = pick(-10, kW), y = pick(-10, kH), w = pick(0, 50), h = pick(0, 40);
    showImageRect(screen.get(), x, y, w, h);
    // The rectangle as showImageRect widens it to even x and width.
    if (x & 1) --x, ++w;
    if (w & 1) ++w;
    std::vector<int> hits(kW * kH, 0);
    for (const QnguiCall& c : overlayWrites()) {
      EXPECT_EQ(c.args[3] % 2, 0);
      EXPECT_EQ(c.args[5] % 2, 0);
      for (intptr_t r = 0; r < c.args[6]; ++r)
        for (intptr_t q = 0; q < c.args[5]; ++q) ++hits[(c.args[4] + r) * kW + c.args[3] + q];
    }
    for (int sy = 0; sy < kH; ++sy) {
      for (int sx = 0; sx < kW; ++sx) {
        const bool want = w > 0 && h > 0 && sx >= x && sx < x + w && sy >= y && sy < y + h && !inPanel(sx, sy);
        ASSERT_EQ(hits[sy * kW + sx], want ? 1 : 0) << "round " << round << " at " << sx << "," << sy;
        if (want) {
          ASSERT_EQ(qnguiOverlayPixel(sx, sy), px(screen.get(), sx, sy));
        }
      }
    }
  }
}

TEST_F(ScreenOutput, StraddlingALeftPanelEdgeShowsLeftAboveAndBelow) {
  addPanel(20, 10, 20, 10);
  showImageRect(screen.get(), 10, 6, 20, 20);
  std::vector<std::vector<intptr_t>> got;
  for (const QnguiCall& c : overlayWrites()) got.emplace_back(c.args.begin() + 3, c.args.end());
  const std::vector<std::vector<intptr_t>> want = {{10, 6, 20, 4}, {10, 10, 10, 16}, {20, 20, 10, 6}};
  EXPECT_EQ(got, want);
}

TEST_F(ScreenOutput, BoxFrameDashesPassBehindHigherBoxes) {
  screenImage = screen.get();
  TitleBox boxes[2] = {};
  NodeList list{};
  initList(&list);
  boxes[0].x = 10, boxes[0].y = 10, boxes[0].width = 40, boxes[0].height = 20;
  // The higher box covers the frame's right part: x 40..59, y 0..14.
  boxes[1].x = 40, boxes[1].y = 0, boxes[1].width = 20, boxes[1].height = 15;
  appendNode(&list, &boxes[0].link);
  appendNode(&list, &boxes[1].link);
  const uint32_t blue = 0x29F06EFF;
  fillPattern(screen.get(), 4);
  Image before(opCloneImage(screen.get(), 0));
  drawBoxFrame(10, 10, 49, 29, blue, &boxes[1]);

  // Top row y 8 from x 8: dashes of 30 from the row's first pixel; row 9 one
  // pixel on. The higher box cuts the row at x 40, so the piece is 8..39.
  for (int x = 8; x < 40; ++x) {
    EXPECT_EQ(px(screen.get(), x, 8), (x - 8) / 30 % 2 ? YUVA_FRAME_WHITE : blue) << x;
    EXPECT_EQ(px(screen.get(), x, 9), (x - 8 + 1) / 30 % 2 ? YUVA_FRAME_WHITE : blue) << x;
  }
  for (int x = 40; x < 52; ++x) EXPECT_EQ(px(screen.get(), x, 8), px(before.get(), x, 8)) << x;
  // Right column x 50, 51 from y 8 to y 30: the box hides rows up to 14.
  for (int y = 8; y < 15; ++y) EXPECT_EQ(px(screen.get(), 50, y), px(before.get(), 50, y)) << y;
  for (int y = 15; y <= 29; ++y) {
    EXPECT_EQ(px(screen.get(), 50, y), blue) << y;
    EXPECT_EQ(px(screen.get(), 51, y), blue) << y;
  }
  EXPECT_EQ(px(screen.get(), 50, 31), YUVA_FRAME_WHITE);  // the bottom line's second row
  // Left and bottom lines are whole.
  for (int y = 8; y <= 29; ++y) EXPECT_EQ(px(screen.get(), 8, y), (y - 8) / 30 % 2 ? YUVA_FRAME_WHITE : blue);
  for (int x = 8; x <= 51; ++x) EXPECT_EQ(px(screen.get(), x, 30), (x - 8) / 30 % 2 ? YUVA_FRAME_WHITE : blue);
  // Only the frame changed, and the overlay shows it.
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool frame = (y >= 8 && y <= 31 && x >= 8 && x <= 51) && !(y >= 10 && y <= 29 && x >= 10 && x <= 49);
      if (!frame) {
        ASSERT_EQ(px(screen.get(), x, y), px(before.get(), x, y)) << x << "," << y;
      }
      if (px(screen.get(), x, y) != px(before.get(), x, y)) {
        ASSERT_EQ(qnguiOverlayPixel(x, y), px(screen.get(), x, y)) << x << "," << y;
      }
    }
  }
  // A frame wholly off the screen image draws nothing.
  qnguiClearJournal();
  drawBoxFrame(100, 5, 120, 9, blue, nullptr);
  EXPECT_TRUE(overlayWrites().empty());
  screenImage = nullptr;
}

TEST(PictureGuiImage, CopiesThePixelsAndFreesTheSource) {
  qnguiReset();
  OpImage* image = opAllocImage(3, 2, OP_IMAGE_YUVA, 0);
  fillPattern(image, 5);
  std::vector<uint32_t> want(reinterpret_cast<uint32_t*>(image->data), reinterpret_cast<uint32_t*>(image->data) + 6);
  GuiImage* gui = convertToGuiImage(image);
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->width, 3);
  EXPECT_EQ(gui->height, 2);
  EXPECT_EQ(gui->flags & 0xFFFF, 2u);
  const uint32_t* p = static_cast<const uint32_t*>(gui->data);
  EXPECT_EQ(std::vector<uint32_t>(p, p + 6), want);
  vgFreeImage(gui);

  // Without a toolkit image the source stays the caller's.
  Image kept = makeImage(2, 2);
  loggerCaptureClear();
  qnguiFailNext("vgAllocImage");
  EXPECT_EQ(convertToGuiImage(kept.get()), nullptr);
  ASSERT_FALSE(loggerCaptured().empty());
  EXPECT_EQ(loggerCaptured().back().level, 3);
  EXPECT_EQ(loggerCaptured().back().module, TITLE_MODULE);
}
