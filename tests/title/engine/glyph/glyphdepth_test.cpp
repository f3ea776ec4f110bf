#include "../classic/editorutil.h"
// The depth of a glyph: inside distances against a brute-force search, the
#include "../classic/editorutil.h"
// bevel light, the 3D side grown behind the glyph, and the distorted outline
#include "../classic/editorutil.h"
// checked by FreeType itself.
#include "../classic/editorutil.h"
#include <ft2build.h>
#include "../classic/editorutil.h"
#include FT_FREETYPE_H
#include "../classic/editorutil.h"
#include FT_OUTLINE_H
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
#include <gtest/gtest.h>
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
#include <cmath>
#include "../classic/editorutil.h"
#include <cstdint>
#include "../classic/editorutil.h"
#include <vector>
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
#include "glyphfixture.h"
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
using namespace glyphtest;
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
namespace {
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
// The nearest edge estimate of every covered pixel over all pixels, the empty
#include "../classic/editorutil.h"
// ring just outside the maps included.
#include "../classic/editorutil.h"
uint16_t bruteForceDistance(const GlyphMaps* maps, int px, int py) {
#include "../classic/editorutil.h"
  double best = 1e9;
#include "../classic/editorutil.h"
  for (int y = -1; y <= maps->height; ++y)
#include "../classic/editorutil.h"
    for (int x = -1; x <= maps->width; ++x) {
#include "../classic/editorutil.h"
      if (x == px && y == py) continue;
#include "../classic/editorutil.h"
      const bool inside = x >= 0 && y >= 0 && x < maps->width && y < maps->height;
#include "../classic/editorutil.h"
      const int a = inside ? maps->coverageMap[at(maps, x, y)] : 0;
#include "../classic/editorutil.h"
      if (a == 255) continue;
#include "../classic/editorutil.h"
      const double dx = x - px, dy = y - py;
#include "../classic/editorutil.h"
      const double e = (127.0 - a) / 255.0;
#include "../classic/editorutil.h"
      const double l1 = std::fabs(dx) + std::fabs(dy);
#include "../classic/editorutil.h"
      const double ex = dx - (dx > 0 ? 1 : dx < 0 ? -1 : 0) * e * std::fabs(dx) / l1;
#include "../classic/editorutil.h"
      const double ey = dy - (dy > 0 ? 1 : dy < 0 ? -1 : 0) * e * std::fabs(dy) / l1;
#include "../classic/editorutil.h"
      best = std::min(best, std::sqrt(ex * ex + ey * ey));
#include "../classic/editorutil.h"
    }
#include "../classic/editorutil.h"
  return static_cast<uint16_t>(std::min(0x7FFF, roundToInt(best * 256.0)));
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
// A disc with an anti-aliased rim; with speckles, a few inside pixels are
#include "../classic/editorutil.h"
// only partly covered too.
#include "../classic/editorutil.h"
std::vector<uint8_t> disc(int size, double radius, bool speckles) {
#include "../classic/editorutil.h"
  std::vector<uint8_t> c(size_t(size) * size, 0);
#include "../classic/editorutil.h"
  uint32_t seed = 12345;
#include "../classic/editorutil.h"
  const double centre = (size - 1) / 2.0;
#include "../classic/editorutil.h"
  for (int y = 0; y < size; ++y)
#include "../classic/editorutil.h"
    for (int x = 0; x < size; ++x) {
#include "../classic/editorutil.h"
      const double r = std::hypot(x - centre, y - centre);
#include "../classic/editorutil.h"
      double v = std::clamp(radius - r + 0.5, 0.0, 1.0) * 255.0;
#include "../classic/editorutil.h"
      seed = seed * 1103515245u + 12345u;
#include "../classic/editorutil.h"
      if (speckles && v == 255.0 && (seed >> 16) % 17 == 0) v = double((seed >> 8) % 256);
#include "../classic/editorutil.h"
      c[size_t(y) * size + x] = static_cast<uint8_t>(v);
#include "../classic/editorutil.h"
    }
#include "../classic/editorutil.h"
  return c;
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
// Mostly covered noise: many partly covered pixels at every depth.
#include "../classic/editorutil.h"
std::vector<uint8_t> noise(int width, int height) {
#include "../classic/editorutil.h"
  std::vector<uint8_t> c(size_t(width) * height);
#include "../classic/editorutil.h"
  uint32_t seed = 99;
#include "../classic/editorutil.h"
  for (uint8_t& v : c) {
#include "../classic/editorutil.h"
    seed = seed * 1664525u + 1013904223u;
#include "../classic/editorutil.h"
    const uint32_t r = seed >> 8;
#include "../classic/editorutil.h"
    v = r % 10 < 8 ? 255 : uint8_t(r >> 8);
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  return c;
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
class DistanceField : public GuiModeTest {};
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(DistanceField, MatchesBruteForceSearch) {
#include "../classic/editorutil.h"
  struct Case {
#include "../classic/editorutil.h"
    const char* name;
#include "../classic/editorutil.h"
    int width, height;
#include "../classic/editorutil.h"
    std::vector<uint8_t> coverage;
#include "../classic/editorutil.h"
  };
#include "../classic/editorutil.h"
  const Case cases[] = {
#include "../classic/editorutil.h"
      {"square", 12, 12, filledRect(12, 12, 1, 1, 10, 10)},
#include "../classic/editorutil.h"
      {"thin bar", 20, 5, filledRect(20, 5, 1, 1, 18, 3, 200)},
#include "../classic/editorutil.h"
      {"disc", 31, 31, disc(31, 13.3, false)},
#include "../classic/editorutil.h"
      {"speckled disc", 29, 29, disc(29, 12.0, true)},
#include "../classic/editorutil.h"
      {"touching the edge", 8, 8, filledRect(8, 8, 0, 0, 8, 8)},
#include "../classic/editorutil.h"
      {"noise", 40, 40, noise(40, 40)},
#include "../classic/editorutil.h"
      {"wide noise", 90, 30, noise(90, 30)},
#include "../classic/editorutil.h"
  };
#include "../classic/editorutil.h"
  for (const Case& c : cases) {
#include "../classic/editorutil.h"
    CharPtr ch = newChar();
#include "../classic/editorutil.h"
    ch->glyphMaps = mapsWithCoverage(c.width, c.height, c.coverage);
#include "../classic/editorutil.h"
    ASSERT_EQ(computeDistanceAndLight(ch.get()), 1) << c.name;
#include "../classic/editorutil.h"
    const GlyphMaps* maps = ch->glyphMaps;
#include "../classic/editorutil.h"
    double deepest = 0.0;
#include "../classic/editorutil.h"
    for (int y = 0; y < c.height; ++y)
#include "../classic/editorutil.h"
      for (int x = 0; x < c.width; ++x) {
#include "../classic/editorutil.h"
        const uint16_t got = maps->distanceMap[at(maps, x, y)];
#include "../classic/editorutil.h"
        if (maps->coverageMap[at(maps, x, y)] == 0) {
#include "../classic/editorutil.h"
          EXPECT_EQ(got, 0) << c.name << " empty pixel " << x << "," << y;
#include "../classic/editorutil.h"
          continue;
#include "../classic/editorutil.h"
        }
#include "../classic/editorutil.h"
        EXPECT_EQ(got, bruteForceDistance(maps, x, y)) << c.name << " at " << x << "," << y;
#include "../classic/editorutil.h"
        deepest = std::max(deepest, got / 256.0);
#include "../classic/editorutil.h"
      }
#include "../classic/editorutil.h"
    EXPECT_NEAR(maps->deepestDistance, deepest, 0.5 / 256) << c.name;
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(DistanceField, SquareEdgesAndCentre) {
#include "../classic/editorutil.h"
  CharPtr ch = newChar();
#include "../classic/editorutil.h"
  ch->glyphMaps = mapsWithCoverage(12, 12, filledRect(12, 12, 1, 1, 10, 10));
#include "../classic/editorutil.h"
  ASSERT_EQ(computeDistanceAndLight(ch.get()), 1);
#include "../classic/editorutil.h"
  const GlyphMaps* maps = ch->glyphMaps;
#include "../classic/editorutil.h"
  for (int i = 1; i <= 10; ++i) {
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->distanceMap[at(maps, i, 1)], 129);
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->distanceMap[at(maps, 1, i)], 129);
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->distanceMap[at(maps, i, 10)], 129);
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->distanceMap[at(maps, 10, i)], 129);
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  EXPECT_EQ(maps->distanceMap[at(maps, 5, 5)], 1153);
#include "../classic/editorutil.h"
  EXPECT_NEAR(maps->deepestDistance, 5 - 127.0 / 255, 1e-9);
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(DistanceField, MissingMapsAreRefused) {
#include "../classic/editorutil.h"
  CharPtr ch = newChar();
#include "../classic/editorutil.h"
  EXPECT_EQ(computeDistanceAndLight(ch.get()), 0);
#include "../classic/editorutil.h"
  EXPECT_EQ(computeDistanceAndLight(nullptr), 0);
#include "../classic/editorutil.h"
  ch->glyphMaps = allocGlyphMaps(4, 4);
#include "../classic/editorutil.h"
  std::free(ch->glyphMaps->coverageMap);
#include "../classic/editorutil.h"
  ch->glyphMaps->coverageMap = nullptr;
#include "../classic/editorutil.h"
  EXPECT_EQ(computeDistanceAndLight(ch.get()), 0);
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(DistanceField, DistancesStayBelowTheSideMarker) {
#include "../classic/editorutil.h"
  // A solid block whose centre lies more than 128 pixels inside.
#include "../classic/editorutil.h"
  const int size = 262;
#include "../classic/editorutil.h"
  CharPtr ch = newChar();
#include "../classic/editorutil.h"
  ch->glyphMaps = mapsWithCoverage(size, size, filledRect(size, size, 1, 1, size - 2, size - 2));
#include "../classic/editorutil.h"
  ASSERT_EQ(computeDistanceAndLight(ch.get()), 1);
#include "../classic/editorutil.h"
  const GlyphMaps* maps = ch->glyphMaps;
#include "../classic/editorutil.h"
  for (size_t i = 0; i < size_t(size) * size; ++i) ASSERT_LT(maps->distanceMap[i], 0x8000) << i;
#include "../classic/editorutil.h"
  EXPECT_GT(maps->deepestDistance, 128.0);
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
// The 10 x 10 square under the default light: the bevel band darkens and
#include "../classic/editorutil.h"
// lightens its four edges by the side they face, and the flat top gets 191.
#include "../classic/editorutil.h"
TEST_F(DistanceField, BevelLight) {
#include "../classic/editorutil.h"
  struct Case {
#include "../classic/editorutil.h"
    int bevelWidth;
#include "../classic/editorutil.h"
    int x, y;
#include "../classic/editorutil.h"
    int16_t light;
#include "../classic/editorutil.h"
  };
#include "../classic/editorutil.h"
  const Case cases[] = {
#include "../classic/editorutil.h"
      {0, 5, 5, 191}, {0, 5, 1, 191}, {0, 1, 5, 191},  {0, 10, 10, 191},
#include "../classic/editorutil.h"
      {100, 5, 5, 191}, {100, 5, 1, 178}, {100, 5, 10, 78}, {100, 1, 5, 162}, {100, 10, 5, 94},
#include "../classic/editorutil.h"
      // Equally near edges above and to the left (or below and to the
#include "../classic/editorutil.h"
      // right): the one visited first in the ring, above (below), shades.
#include "../classic/editorutil.h"
      {100, 3, 3, 178}, {100, 8, 8, 78},
#include "../classic/editorutil.h"
  };
#include "../classic/editorutil.h"
  for (const Case& c : cases) {
#include "../classic/editorutil.h"
    CharPtr ch = newChar();
#include "../classic/editorutil.h"
    ch->bevelWidth = c.bevelWidth;
#include "../classic/editorutil.h"
    ch->glyphMaps = mapsWithCoverage(12, 12, filledRect(12, 12, 1, 1, 10, 10));
#include "../classic/editorutil.h"
    ASSERT_EQ(computeDistanceAndLight(ch.get()), 1);
#include "../classic/editorutil.h"
    EXPECT_EQ(ch->glyphMaps->lightMap[at(ch->glyphMaps, c.x, c.y)], c.light)
#include "../classic/editorutil.h"
        << "bevel " << c.bevelWidth << " at " << c.x << "," << c.y;
#include "../classic/editorutil.h"
    EXPECT_EQ(ch->glyphMaps->lightMap[at(ch->glyphMaps, 0, 0)], 0);
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(DistanceField, LightsAddUpToFullBrightnessAndSkipUnusableOnes) {
#include "../classic/editorutil.h"
  CharPtr ch = newChar();
#include "../classic/editorutil.h"
  ch->glyphMaps = mapsWithCoverage(12, 12, filledRect(12, 12, 1, 1, 10, 10));
#include "../classic/editorutil.h"
  ch->bevelLights[1] = ch->bevelLights[0];
#include "../classic/editorutil.h"
  // A light switched on but without a direction adds nothing.
#include "../classic/editorutil.h"
  ch->bevelLights[2] = {200, 0.0, 0.0, 0.0, 1.0, 0.0};
#include "../classic/editorutil.h"
  ASSERT_EQ(computeDistanceAndLight(ch.get()), 1);
#include "../classic/editorutil.h"
  EXPECT_EQ(ch->glyphMaps->lightMap[at(ch->glyphMaps, 5, 5)], 255);
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
  CharPtr dim = newChar();
#include "../classic/editorutil.h"
  dim->glyphMaps = mapsWithCoverage(12, 12, filledRect(12, 12, 1, 1, 10, 10));
#include "../classic/editorutil.h"
  dim->bevelLights[0] = {0, 0.0, 0.0, 0.0, 1.0, 0.0};
#include "../classic/editorutil.h"
  dim->bevelLights[3] = {100, 0.0, 0.0, -1.0, 1.0, 1.0};  // straight at the face
#include "../classic/editorutil.h"
  ASSERT_EQ(computeDistanceAndLight(dim.get()), 1);
#include "../classic/editorutil.h"
  EXPECT_EQ(dim->glyphMaps->lightMap[at(dim->glyphMaps, 5, 5)], 100);
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
// ---- 3D extrusion ----
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
class Extrusion : public GuiModeTest {
#include "../classic/editorutil.h"
 protected:
#include "../classic/editorutil.h"
  // A 4 x 4 glyph in 6 x 6 maps whose left and right columns are half
#include "../classic/editorutil.h"
  // covered; at 100 pixels and depth 10 % the side reaches 5 pixels.
#include "../classic/editorutil.h"
  CharPtr extrudable(int32_t direction) {
#include "../classic/editorutil.h"
    CharPtr ch = newChar();
#include "../classic/editorutil.h"
    ch->depth3D = 10;
#include "../classic/editorutil.h"
    ch->direction3D = direction;
#include "../classic/editorutil.h"
    std::vector<uint8_t> c = filledRect(6, 6, 1, 1, 4, 4);
#include "../classic/editorutil.h"
    for (int y = 1; y <= 4; ++y) c[size_t(y) * 6 + 1] = c[size_t(y) * 6 + 4] = 128;
#include "../classic/editorutil.h"
    ch->glyphMaps = mapsWithCoverage(6, 6, c);
#include "../classic/editorutil.h"
    computeDistanceAndLight(ch.get());
#include "../classic/editorutil.h"
    return ch;
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  TitleDocument doc_ = squareDocument();
#include "../classic/editorutil.h"
};
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(Extrusion, GlyphPlaceAndSideByDirection) {
#include "../classic/editorutil.h"
  struct Case {
#include "../classic/editorutil.h"
    int32_t direction;
#include "../classic/editorutil.h"
    int glyphX, glyphY;
#include "../classic/editorutil.h"
    int sideDx, sideDy;  // where the side lies from the glyph: -1, 0 or +1 each way
#include "../classic/editorutil.h"
  };
#include "../classic/editorutil.h"
  const Case cases[] = {{0, 0, 5, 1, -1}, {1, 0, 0, 1, 1}, {2, 5, 0, -1, 1}, {3, 5, 5, -1, -1}};
#include "../classic/editorutil.h"
  for (const Case& c : cases) {
#include "../classic/editorutil.h"
    CharPtr ch = extrudable(c.direction);
#include "../classic/editorutil.h"
    GlyphMaps before = *ch->glyphMaps;
#include "../classic/editorutil.h"
    std::vector<uint16_t> distance(before.distanceMap, before.distanceMap + 36);
#include "../classic/editorutil.h"
    std::vector<int16_t> light(before.lightMap, before.lightMap + 36);
#include "../classic/editorutil.h"
    ASSERT_EQ(extrudeGlyphMaps(&doc_, ch.get()), 1);
#include "../classic/editorutil.h"
    const GlyphMaps* maps = ch->glyphMaps;
#include "../classic/editorutil.h"
    ASSERT_EQ(maps->width, 11);
#include "../classic/editorutil.h"
    ASSERT_EQ(maps->height, 11);
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->deepestDistance, 0.0);
#include "../classic/editorutil.h"
    for (int y = 1; y <= 4; ++y)
#include "../classic/editorutil.h"
      for (int x = 2; x <= 3; ++x) {
#include "../classic/editorutil.h"
        const size_t g = at(maps, x + c.glyphX, y + c.glyphY);
#include "../classic/editorutil.h"
        EXPECT_EQ(maps->coverageMap[g], 255) << "direction " << c.direction;
#include "../classic/editorutil.h"
        EXPECT_EQ(maps->regionMap[g], 0);
#include "../classic/editorutil.h"
        EXPECT_EQ(maps->distanceMap[g], distance[size_t(y) * 6 + x]);
#include "../classic/editorutil.h"
        EXPECT_EQ(maps->lightMap[g], light[size_t(y) * 6 + x]);
#include "../classic/editorutil.h"
      }
#include "../classic/editorutil.h"
    // Side pixels lie only on the side the direction names, beyond the glyph.
#include "../classic/editorutil.h"
    int sidePixels = 0;
#include "../classic/editorutil.h"
    for (int y = 0; y < 11; ++y)
#include "../classic/editorutil.h"
      for (int x = 0; x < 11; ++x) {
#include "../classic/editorutil.h"
        if (maps->distanceMap[at(maps, x, y)] < 0x8000) continue;
#include "../classic/editorutil.h"
        ++sidePixels;
#include "../classic/editorutil.h"
        const int gx = x - c.glyphX, gy = y - c.glyphY;
#include "../classic/editorutil.h"
        EXPECT_TRUE(c.sideDx > 0 ? gx >= 1 : gx <= 4) << "direction " << c.direction << " x " << gx;
#include "../classic/editorutil.h"
        EXPECT_TRUE(c.sideDy > 0 ? gy >= 0 : gy <= 5) << "direction " << c.direction << " y " << gy;
#include "../classic/editorutil.h"
        EXPECT_GT(maps->coverageMap[at(maps, x, y)], 0);
#include "../classic/editorutil.h"
      }
#include "../classic/editorutil.h"
    EXPECT_GT(sidePixels, 20) << "direction " << c.direction;
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(Extrusion, PartlyCoveredEdgesOverTheSideKeepItsStep) {
#include "../classic/editorutil.h"
  CharPtr ch = extrudable(1);
#include "../classic/editorutil.h"
  ASSERT_EQ(extrudeGlyphMaps(&doc_, ch.get()), 1);
#include "../classic/editorutil.h"
  const GlyphMaps* maps = ch->glyphMaps;
#include "../classic/editorutil.h"
  // Down-right: the left column has nothing behind it, the right column lies
#include "../classic/editorutil.h"
  // over the side cast by the glyph pixels to its left.
#include "../classic/editorutil.h"
  for (int y = 1; y <= 4; ++y) {
#include "../classic/editorutil.h"
    const size_t left = at(maps, 1, y);
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->regionMap[left], 1) << y;
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->coverageMap[left], 128);
#include "../classic/editorutil.h"
    EXPECT_LT(maps->distanceMap[left], 0x8000);
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  int overSide = 0;
#include "../classic/editorutil.h"
  for (int y = 1; y <= 4; ++y) {
#include "../classic/editorutil.h"
    const size_t right = at(maps, 4, y);
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->coverageMap[right], 128) << y;
#include "../classic/editorutil.h"
    if (maps->regionMap[right] == 255) {
#include "../classic/editorutil.h"
      ++overSide;
#include "../classic/editorutil.h"
      EXPECT_GE(maps->distanceMap[right], 0x8000);
#include "../classic/editorutil.h"
      EXPECT_EQ(maps->distanceMap[right] & 0xFF, 0xFF);
#include "../classic/editorutil.h"
    } else {
#include "../classic/editorutil.h"
      EXPECT_EQ(maps->regionMap[right], 1);
#include "../classic/editorutil.h"
    }
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  EXPECT_GE(overSide, 3);
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(Extrusion, NothingToDo) {
#include "../classic/editorutil.h"
  struct Case {
#include "../classic/editorutil.h"
    const char* name;
#include "../classic/editorutil.h"
    uint32_t newGui;
#include "../classic/editorutil.h"
    uint32_t effects;
#include "../classic/editorutil.h"
    int32_t depth;
#include "../classic/editorutil.h"
    int32_t direction;
#include "../classic/editorutil.h"
    int width;  // of the maps afterwards
#include "../classic/editorutil.h"
    bool side;
#include "../classic/editorutil.h"
  };
#include "../classic/editorutil.h"
  const Case cases[] = {
#include "../classic/editorutil.h"
      {"no depth", 0, 0, 0, 0, 6, false},
#include "../classic/editorutil.h"
      {"generation 3 without the 3D effect", 1, 0, 10, 0, 6, false},
#include "../classic/editorutil.h"
      {"generation 3 with the 3D effect", 1, EFFECT_3D, 10, 1, 11, true},
#include "../classic/editorutil.h"
      {"unknown direction grows the maps only", 0, 0, 10, 7, 11, false},
#include "../classic/editorutil.h"
  };
#include "../classic/editorutil.h"
  for (const Case& c : cases) {
#include "../classic/editorutil.h"
    setMode(c.newGui, 0);
#include "../classic/editorutil.h"
    CharPtr ch = extrudable(c.direction);
#include "../classic/editorutil.h"
    ch->depth3D = c.depth;
#include "../classic/editorutil.h"
    if (ch->extension) ch->extension->effectFlags = c.effects;
#include "../classic/editorutil.h"
    ASSERT_EQ(extrudeGlyphMaps(&doc_, ch.get()), 1) << c.name;
#include "../classic/editorutil.h"
    const GlyphMaps* maps = ch->glyphMaps;
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->width, c.width) << c.name;
#include "../classic/editorutil.h"
    bool side = false;
#include "../classic/editorutil.h"
    for (int i = 0; i < maps->width * maps->height; ++i) side |= maps->distanceMap[i] >= 0x8000;
#include "../classic/editorutil.h"
    EXPECT_EQ(side, c.side) << c.name;
#include "../classic/editorutil.h"
    EXPECT_EQ(maps->coverageMap[at(maps, 2, 2)], 255) << c.name;
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  CharPtr none = newChar();
#include "../classic/editorutil.h"
  none->depth3D = 10;
#include "../classic/editorutil.h"
  EXPECT_EQ(extrudeGlyphMaps(&doc_, none.get()), 1);
#include "../classic/editorutil.h"
  EXPECT_EQ(none->glyphMaps, nullptr);
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(Extrusion, MapsTooLargeToGrowStayAsTheyWere) {
#include "../classic/editorutil.h"
  CharPtr ch = newChar();
#include "../classic/editorutil.h"
  ch->depth3D = 10;
#include "../classic/editorutil.h"
  ch->glyphMaps = mapsWithCoverage(32766, 1, std::vector<uint8_t>(32766, 255));
#include "../classic/editorutil.h"
  GlyphMaps* before = ch->glyphMaps;
#include "../classic/editorutil.h"
  EXPECT_EQ(extrudeGlyphMaps(&doc_, ch.get()), 0);
#include "../classic/editorutil.h"
  EXPECT_EQ(ch->glyphMaps, before);
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
// ---- Outline distortion ----
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
// A glyph slot whose outline the test supplies, and a FreeType library for
#include "../classic/editorutil.h"
// the distorted copy.
#include "../classic/editorutil.h"
class Distortion : public GuiModeTest {
#include "../classic/editorutil.h"
 protected:
#include "../classic/editorutil.h"
  void SetUp() override {
#include "../classic/editorutil.h"
    GuiModeTest::SetUp();
#include "../classic/editorutil.h"
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
#include "../classic/editorutil.h"
    face_.glyph = &slot_;
#include "../classic/editorutil.h"
    ch_ = newChar();
#include "../classic/editorutil.h"
    ch_->ftLibrary = library_;
#include "../classic/editorutil.h"
    ch_->ftFace = &face_;
#include "../classic/editorutil.h"
    ch_->distortionAmount = 10;
#include "../classic/editorutil.h"
    ch_->distortionSubdivision = 0;
#include "../classic/editorutil.h"
    ch_->distortionStyle = 1;
#include "../classic/editorutil.h"
    ch_->distortionScope = 0;
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  void TearDown() override {
#include "../classic/editorutil.h"
    releaseDistortedOutline();
#include "../classic/editorutil.h"
    ch_.reset();
#include "../classic/editorutil.h"
    FT_Done_FreeType(library_);
#include "../classic/editorutil.h"
    GuiModeTest::TearDown();
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  void useOutline(std::vector<FT_Vector> points, std::vector<char> tags, std::vector<short> ends) {
#include "../classic/editorutil.h"
    points_ = std::move(points);
#include "../classic/editorutil.h"
    tags_ = std::move(tags);
#include "../classic/editorutil.h"
    ends_ = std::move(ends);
#include "../classic/editorutil.h"
    FT_Outline& o = slot_.outline;
#include "../classic/editorutil.h"
    o.n_points = static_cast<short>(points_.size());
#include "../classic/editorutil.h"
    o.n_contours = static_cast<short>(ends_.size());
#include "../classic/editorutil.h"
    o.points = points_.data();
#include "../classic/editorutil.h"
    o.tags = tags_.data();
#include "../classic/editorutil.h"
    o.contours = reinterpret_cast<decltype(o.contours)>(ends_.data());
#include "../classic/editorutil.h"
    o.flags = 0;
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  void useSquare() { useOutline({{0, 0}, {0, 640}, {640, 640}, {640, 0}}, {1, 1, 1, 1}, {3}); }
#include "../classic/editorutil.h"
  static std::vector<FT_Vector> pointsOf(const FT_Outline* o) {
#include "../classic/editorutil.h"
    return std::vector<FT_Vector>(o->points, o->points + o->n_points);
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
  FT_Library library_ = nullptr;
#include "../classic/editorutil.h"
  FT_FaceRec face_{};
#include "../classic/editorutil.h"
  FT_GlyphSlotRec slot_{};
#include "../classic/editorutil.h"
  CharPtr ch_;
#include "../classic/editorutil.h"
  std::vector<FT_Vector> points_;
#include "../classic/editorutil.h"
  std::vector<char> tags_;
#include "../classic/editorutil.h"
  std::vector<short> ends_;
#include "../classic/editorutil.h"
};
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
::testing::AssertionResult samePoints(const std::vector<FT_Vector>& a, const std::vector<std::pair<long, long>>& b) {
#include "../classic/editorutil.h"
  bool same = a.size() == b.size();
#include "../classic/editorutil.h"
  for (size_t i = 0; same && i < a.size(); ++i) same = a[i].x == b[i].first && a[i].y == b[i].second;
#include "../classic/editorutil.h"
  if (same) return ::testing::AssertionSuccess();
#include "../classic/editorutil.h"
  auto failure = ::testing::AssertionFailure();
#include "../classic/editorutil.h"
  for (const FT_Vector& p : a) failure << "(" << p.x << ", " << p.y << ") ";
#include "../classic/editorutil.h"
  return failure;
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(Distortion, SquareSubdividedAndMovedByStyleAndScope) {
#include "../classic/editorutil.h"
  // The inserted middles are the odd points; amount 10 of 640 moves by 64,
#include "../classic/editorutil.h"
  // and a coordinate of 320 counts as the upper half.
#include "../classic/editorutil.h"
  struct Case {
#include "../classic/editorutil.h"
    int32_t style, scope;
#include "../classic/editorutil.h"
    std::vector<std::pair<long, long>> points;
#include "../classic/editorutil.h"
  };
#include "../classic/editorutil.h"
  const Case cases[] = {
#include "../classic/editorutil.h"
      {1, 0, {{0, 0}, {-64, 384}, {0, 640}, {384, 704}, {640, 640}, {704, 384}, {640, 0}, {384, -64}}},
#include "../classic/editorutil.h"
      {0, 0, {{0, 0}, {64, 256}, {0, 640}, {256, 576}, {640, 640}, {576, 256}, {640, 0}, {256, 64}}},
#include "../classic/editorutil.h"
      {2, 0, {{0, 0}, {-64, 384}, {0, 640}, {384, 704}, {640, 640}, {704, 384}, {640, 0}, {384, -64}}},
#include "../classic/editorutil.h"
      {3, 0, {{0, 0}, {64, 256}, {0, 640}, {256, 576}, {640, 640}, {576, 256}, {640, 0}, {256, 64}}},
#include "../classic/editorutil.h"
      {1, 1, {{-64, -64}, {-64, 384}, {-64, 704}, {384, 704}, {704, 704}, {704, 384}, {704, -64}, {384, -64}}},
#include "../classic/editorutil.h"
      {2, 1, {{64, 64}, {-64, 384}, {64, 576}, {384, 704}, {576, 576}, {704, 384}, {576, 64}, {384, -64}}},
#include "../classic/editorutil.h"
      {9, 1, {{0, 0}, {0, 320}, {0, 640}, {320, 640}, {640, 640}, {640, 320}, {640, 0}, {320, 0}}},
#include "../classic/editorutil.h"
  };
#include "../classic/editorutil.h"
  for (const Case& c : cases) {
#include "../classic/editorutil.h"
    useSquare();
#include "../classic/editorutil.h"
    ch_->distortionStyle = c.style;
#include "../classic/editorutil.h"
    ch_->distortionScope = c.scope;
#include "../classic/editorutil.h"
    distortOutline(ch_.get());
#include "../classic/editorutil.h"
    const FT_Outline* o = reinterpret_cast<const FT_Outline*>(distortedOutline());
#include "../classic/editorutil.h"
    ASSERT_NE(o, nullptr);
#include "../classic/editorutil.h"
    EXPECT_EQ(FT_Outline_Check(const_cast<FT_Outline*>(o)), 0);
#include "../classic/editorutil.h"
    ASSERT_EQ(o->n_contours, 1);
#include "../classic/editorutil.h"
    EXPECT_EQ(o->contours[0], 7);
#include "../classic/editorutil.h"
    EXPECT_TRUE(samePoints(pointsOf(o), c.points)) << "style " << c.style << " scope " << c.scope;
#include "../classic/editorutil.h"
    for (int i = 0; i < 8; ++i) EXPECT_EQ(o->tags[i], i % 2 ? 0 : 1) << i;
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(Distortion, SubdivisionAroundConicPointsAndContours) {
#include "../classic/editorutil.h"
  // Two contours: a triangle with one conic control point, and an on-curve
#include "../classic/editorutil.h"
  // pair. Subdivision 1 cuts each segment into three; segments with a conic
#include "../classic/editorutil.h"
  // end get one point fewer.
#include "../classic/editorutil.h"
  useOutline({{0, 0}, {300, 600}, {600, 0}, {0, 900}, {90, 900}}, {1, 0, 1, 1, 1}, {2, 4});
#include "../classic/editorutil.h"
  ch_->distortionSubdivision = 1;
#include "../classic/editorutil.h"
  ch_->distortionAmount = 0;
#include "../classic/editorutil.h"
  distortOutline(ch_.get());
#include "../classic/editorutil.h"
  EXPECT_EQ(distortedOutline(), nullptr);  // amount 0: no distortion
#include "../classic/editorutil.h"
  ch_->distortionAmount = 1;
#include "../classic/editorutil.h"
  ch_->distortionScope = 0;
#include "../classic/editorutil.h"
  ch_->distortionStyle = 9;  // no movement, so the subdivision shows as it is
#include "../classic/editorutil.h"
  distortOutline(ch_.get());
#include "../classic/editorutil.h"
  const FT_Outline* o = reinterpret_cast<const FT_Outline*>(distortedOutline());
#include "../classic/editorutil.h"
  ASSERT_NE(o, nullptr);
#include "../classic/editorutil.h"
  EXPECT_EQ(FT_Outline_Check(const_cast<FT_Outline*>(o)), 0);
#include "../classic/editorutil.h"
  const std::vector<std::pair<long, long>> expected = {
#include "../classic/editorutil.h"
      {0, 0},     {100, 200},                // to the conic point: one inserted
#include "../classic/editorutil.h"
      {300, 600}, {400, 400},                // from it: one inserted
#include "../classic/editorutil.h"
      {600, 0},   {400, 0},   {200, 0},      // back to the start: two inserted
#include "../classic/editorutil.h"
      {0, 900},   {30, 900},  {60, 900},     // second contour
#include "../classic/editorutil.h"
      {90, 900},  {60, 900},  {30, 900}};
#include "../classic/editorutil.h"
  EXPECT_TRUE(samePoints(pointsOf(o), expected));
#include "../classic/editorutil.h"
  ASSERT_EQ(o->n_contours, 2);
#include "../classic/editorutil.h"
  EXPECT_EQ(o->contours[0], 6);
#include "../classic/editorutil.h"
  EXPECT_EQ(o->contours[1], 12);
#include "../classic/editorutil.h"
  const char tags[] = {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
#include "../classic/editorutil.h"
  for (int i = 0; i < 13; ++i) EXPECT_EQ(o->tags[i], tags[i]) << i;
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(Distortion, NotBuilt) {
#include "../classic/editorutil.h"
  useSquare();
#include "../classic/editorutil.h"
  distortOutline(ch_.get());
#include "../classic/editorutil.h"
  ASSERT_NE(distortedOutline(), nullptr);
#include "../classic/editorutil.h"
  // Each case below first drops the outline of the case before.
#include "../classic/editorutil.h"
  setMode(1, 0);
#include "../classic/editorutil.h"
  ch_.reset(allocTitleChar(nullptr));
#include "../classic/editorutil.h"
  ch_->ftLibrary = library_;
#include "../classic/editorutil.h"
  ch_->ftFace = &face_;
#include "../classic/editorutil.h"
  ch_->distortionAmount = 10;
#include "../classic/editorutil.h"
  distortOutline(ch_.get());
#include "../classic/editorutil.h"
  EXPECT_EQ(distortedOutline(), nullptr) << "generation 3 without the distortion effect";
#include "../classic/editorutil.h"
  ch_->extension->effectFlags = EFFECT_DISTORTION;
#include "../classic/editorutil.h"
  distortOutline(ch_.get());
#include "../classic/editorutil.h"
  EXPECT_NE(distortedOutline(), nullptr) << "generation 3 with the distortion effect";
#include "../classic/editorutil.h"
  setMode(0, 0);
#include "../classic/editorutil.h"
  // Subdivisions a stored record may hold but FreeType cannot take.
#include "../classic/editorutil.h"
  for (int32_t subdivision : {100000, 0x7FFFFFF0, -2, -1000}) {
#include "../classic/editorutil.h"
    ch_->distortionSubdivision = subdivision;
#include "../classic/editorutil.h"
    distortOutline(ch_.get());
#include "../classic/editorutil.h"
    const FT_Outline* o = reinterpret_cast<const FT_Outline*>(distortedOutline());
#include "../classic/editorutil.h"
    if (subdivision > 0) {
#include "../classic/editorutil.h"
      EXPECT_EQ(o, nullptr) << subdivision;
#include "../classic/editorutil.h"
    } else {
#include "../classic/editorutil.h"
      ASSERT_NE(o, nullptr) << subdivision;
#include "../classic/editorutil.h"
      EXPECT_EQ(o->n_points, 4) << subdivision;  // nothing inserted
#include "../classic/editorutil.h"
    }
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
  useOutline({}, {}, {});
#include "../classic/editorutil.h"
  ch_->distortionSubdivision = 0;
#include "../classic/editorutil.h"
  distortOutline(ch_.get());
#include "../classic/editorutil.h"
  EXPECT_EQ(distortedOutline(), nullptr) << "no contours";
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
TEST_F(Distortion, HugeAmountsStayInsideTheRasterRange) {
#include "../classic/editorutil.h"
  useSquare();
#include "../classic/editorutil.h"
  ch_->distortionAmount = 0x7FFFFFFF;
#include "../classic/editorutil.h"
  ch_->distortionScope = 1;
#include "../classic/editorutil.h"
  distortOutline(ch_.get());
#include "../classic/editorutil.h"
  const FT_Outline* o = reinterpret_cast<const FT_Outline*>(distortedOutline());
#include "../classic/editorutil.h"
  ASSERT_NE(o, nullptr);
#include "../classic/editorutil.h"
  for (const FT_Vector& p : pointsOf(o)) {
#include "../classic/editorutil.h"
    EXPECT_LE(std::labs(p.x), 0x7FFFL * 64);
#include "../classic/editorutil.h"
    EXPECT_LE(std::labs(p.y), 0x7FFFL * 64);
#include "../classic/editorutil.h"
  }
#include "../classic/editorutil.h"
}
#include "../classic/editorutil.h"

#include "../classic/editorutil.h"
}  // namespace
