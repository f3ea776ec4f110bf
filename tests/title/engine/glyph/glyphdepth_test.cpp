// The depth of a glyph: inside distances against a brute-force search, the
// bevel light, the 3D side grown behind the glyph, and the distorted outline
// checked by FreeType itself.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "editorutil.h"
#include "glyphfixture.h"

using namespace glyphtest;

namespace {

// The nearest edge estimate of every covered pixel over all pixels, the empty
// ring just outside the maps included.
uint16_t bruteForceDistance(const GlyphMaps* maps, int px, int py) {
  double best = 1e9;
  for (int y = -1; y <= maps->height; ++y)
    for (int x = -1; x <= maps->width; ++x) {
      if (x == px && y == py) continue;
      const bool inside = x >= 0 && y >= 0 && x < maps->width && y < maps->height;
      const int a = inside ? maps->coverageMap[at(maps, x, y)] : 0;
      if (a == 255) continue;
      const double dx = x - px, dy = y - py;
      const double e = (127.0 - a) / 255.0;
      const double l1 = std::fabs(dx) + std::fabs(dy);
      const double ex = dx - (dx > 0 ? 1 : dx < 0 ? -1 : 0) * e * std::fabs(dx) / l1;
      const double ey = dy - (dy > 0 ? 1 : dy < 0 ? -1 : 0) * e * std::fabs(dy) / l1;
      best = std::min(best, std::sqrt(ex * ex + ey * ey));
    }
  return static_cast<uint16_t>(std::min(0x7FFF, roundToInt(best * 256.0)));
}

// A disc with an anti-aliased rim; with speckles, a few inside pixels are
// only partly covered too.
std::vector<uint8_t> disc(int size, double radius, bool speckles) {
  std::vector<uint8_t> c(size_t(size) * size, 0);
  uint32_t seed = 12345;
  const double centre = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double r = std::hypot(x - centre, y - centre);
      double v = std::clamp(radius - r + 0.5, 0.0, 1.0) * 255.0;
      seed = seed * 1103515245u + 12345u;
      if (speckles && v == 255.0 && (seed >> 16) % 17 == 0) v = double((seed >> 8) % 256);
      c[size_t(y) * size + x] = static_cast<uint8_t>(v);
    }
  return c;
}

// Mostly covered noise: many partly covered pixels at every depth.
std::vector<uint8_t> noise(int width, int height) {
  std::vector<uint8_t> c(size_t(width) * height);
  uint32_t seed = 99;
  for (uint8_t& v : c) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t r = seed >> 8;
    v = r % 10 < 8 ? 255 : uint8_t(r >> 8);
  }
  return c;
}

class DistanceField : public GuiModeTest {};

TEST_F(DistanceField, MatchesBruteForceSearch) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<uint8_t> coverage;
  };
  const Case cases[] = {
      {"square", 12, 12, filledRect(12, 12, 1, 1, 10, 10)},
      {"thin bar", 20, 5, filledRect(20, 5, 1, 1, 18, 3, 200)},
      {"disc", 31, 31, disc(31, 13.3, false)},
      {"speckled disc", 29, 29, disc(29, 12.0, true)},
      {"touching the edge", 8, 8, filledRect(8, 8, 0, 0, 8, 8)},
      {"noise", 40, 40, noise(40, 40)},
      {"wide noise", 90, 30, noise(90, 30)},
  };
  for (const Case& c : cases) {
    CharPtr ch = newChar();
    ch->glyphMaps = mapsWithCoverage(c.width, c.height, c.coverage);
    ASSERT_EQ(computeDistanceAndLight(ch.get()), 1) << c.name;
    const GlyphMaps* maps = ch->glyphMaps;
    double deepest = 0.0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const uint16_t got = maps->distanceMap[at(maps, x, y)];
        if (maps->coverageMap[at(maps, x, y)] == 0) {
          EXPECT_EQ(got, 0) << c.name << " empty pixel " << x << "," << y;
          continue;
        }
        EXPECT_EQ(got, bruteForceDistance(maps, x, y)) << c.name << " at " << x << "," << y;
        deepest = std::max(deepest, got / 256.0);
      }
    EXPECT_NEAR(maps->deepestDistance, deepest, 0.5 / 256) << c.name;
  }
}

// Distances exact only below a depth: shallower pixels keep their exact
// distance, deeper ones a lower bound that is still at least that deep, and
// without a bevel the light is the same everywhere.
TEST_F(DistanceField, ExactBelowADepthAndTheSameLight) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<uint8_t> coverage;
  };
  const Case cases[] = {
      {"disc", 31, 31, disc(31, 13.3, false)},
      {"speckled disc", 29, 29, disc(29, 12.0, true)},
      {"noise", 40, 40, noise(40, 40)},
      {"wide block", 90, 30, filledRect(90, 30, 2, 2, 86, 26)},
  };
  for (const Case& c : cases) {
    for (int32_t depth : {0, 256, 512, 0x400, 0x7FFF}) {
      CharPtr exact = newChar();
      CharPtr within = newChar();
      exact->glyphMaps = mapsWithCoverage(c.width, c.height, c.coverage);
      within->glyphMaps = mapsWithCoverage(c.width, c.height, c.coverage);
      ASSERT_EQ(computeDistanceAndLight(exact.get()), 1);
      ASSERT_EQ(computeDistanceAndLightWithin(within.get(), depth), 1);
      const GlyphMaps* a = exact->glyphMaps;
      const GlyphMaps* b = within->glyphMaps;
      int bounded = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const size_t i = at(a, x, y);
          const uint16_t da = a->distanceMap[i], db = b->distanceMap[i];
          if (da < depth) {
            EXPECT_EQ(db, da) << c.name << " depth " << depth << " at " << x << "," << y;
          } else {
            EXPECT_GE(db, depth) << c.name << " at " << x << "," << y;
            EXPECT_LE(db, da) << c.name << " at " << x << "," << y;
            bounded += db != da;
          }
          EXPECT_EQ(b->lightMap[i], a->lightMap[i]) << c.name << " depth " << depth << " at " << x << "," << y;
        }
      if (depth == 0) {
        EXPECT_GT(bounded, 0) << c.name;
      }
    }
  }
}

TEST_F(DistanceField, SquareEdgesAndCentre) {
  CharPtr ch = newChar();
  ch->glyphMaps = mapsWithCoverage(12, 12, filledRect(12, 12, 1, 1, 10, 10));
  ASSERT_EQ(computeDistanceAndLight(ch.get()), 1);
  const GlyphMaps* maps = ch->glyphMaps;
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(maps->distanceMap[at(maps, i, 1)], 129);
    EXPECT_EQ(maps->distanceMap[at(maps, 1, i)], 129);
    EXPECT_EQ(maps->distanceMap[at(maps, i, 10)], 129);
    EXPECT_EQ(maps->distanceMap[at(maps, 10, i)], 129);
  }
  EXPECT_EQ(maps->distanceMap[at(maps, 5, 5)], 1153);
  EXPECT_NEAR(maps->deepestDistance, 5 - 127.0 / 255, 1e-9);
}

TEST_F(DistanceField, MissingMapsAreRefused) {
  CharPtr ch = newChar();
  EXPECT_EQ(computeDistanceAndLight(ch.get()), 0);
  EXPECT_EQ(computeDistanceAndLight(nullptr), 0);
  ch->glyphMaps = allocGlyphMaps(4, 4);
  std::free(ch->glyphMaps->coverageMap);
  ch->glyphMaps->coverageMap = nullptr;
  EXPECT_EQ(computeDistanceAndLight(ch.get()), 0);
}

TEST_F(DistanceField, DistancesStayBelowTheSideMarker) {
  // A solid block whose centre lies more than 128 pixels inside.
  const int size = 262;
  CharPtr ch = newChar();
  ch->glyphMaps = mapsWithCoverage(size, size, filledRect(size, size, 1, 1, size - 2, size - 2));
  ASSERT_EQ(computeDistanceAndLight(ch.get()), 1);
  const GlyphMaps* maps = ch->glyphMaps;
  for (size_t i = 0; i < size_t(size) * size; ++i) ASSERT_LT(maps->distanceMap[i], 0x8000) << i;
  EXPECT_GT(maps->deepestDistance, 128.0);
}

// The 10 x 10 square under the default light: the bevel band darkens and
// lightens its four edges by the side they face, and the flat top gets 191.
TEST_F(DistanceField, BevelLight) {
  struct Case {
    int bevelWidth;
    int x, y;
    int16_t light;
  };
  const Case cases[] = {
      {0, 5, 5, 191}, {0, 5, 1, 191}, {0, 1, 5, 191},  {0, 10, 10, 191},
      {100, 5, 5, 191}, {100, 5, 1, 178}, {100, 5, 10, 78}, {100, 1, 5, 162}, {100, 10, 5, 94},
      // Equally near edges above and to the left (or below and to the
      // right): the one visited first in the ring, above (below), shades.
      {100, 3, 3, 178}, {100, 8, 8, 78},
  };
  for (const Case& c : cases) {
    CharPtr ch = newChar();
    ch->bevelWidth = c.bevelWidth;
    ch->glyphMaps = mapsWithCoverage(12, 12, filledRect(12, 12, 1, 1, 10, 10));
    ASSERT_EQ(computeDistanceAndLight(ch.get()), 1);
    EXPECT_EQ(ch->glyphMaps->lightMap[at(ch->glyphMaps, c.x, c.y)], c.light)
        << "bevel " << c.bevelWidth << " at " << c.x << "," << c.y;
    EXPECT_EQ(ch->glyphMaps->lightMap[at(ch->glyphMaps, 0, 0)], 0);
  }
}

TEST_F(DistanceField, LightsAddUpToFullBrightnessAndSkipUnusableOnes) {
  CharPtr ch = newChar();
  ch->glyphMaps = mapsWithCoverage(12, 12, filledRect(12, 12, 1, 1, 10, 10));
  ch->bevelLights[1] = ch->bevelLights[0];
  // A light switched on but without a direction adds nothing.
  ch->bevelLights[2] = {200, 0.0, 0.0, 0.0, 1.0, 0.0};
  ASSERT_EQ(computeDistanceAndLight(ch.get()), 1);
  EXPECT_EQ(ch->glyphMaps->lightMap[at(ch->glyphMaps, 5, 5)], 255);

  CharPtr dim = newChar();
  dim->glyphMaps = mapsWithCoverage(12, 12, filledRect(12, 12, 1, 1, 10, 10));
  dim->bevelLights[0] = {0, 0.0, 0.0, 0.0, 1.0, 0.0};
  dim->bevelLights[3] = {100, 0.0, 0.0, -1.0, 1.0, 1.0};  // straight at the face
  ASSERT_EQ(computeDistanceAndLight(dim.get()), 1);
  EXPECT_EQ(dim->glyphMaps->lightMap[at(dim->glyphMaps, 5, 5)], 100);
}

// ---- 3D extrusion ----

class Extrusion : public GuiModeTest {
 protected:
  // A 4 x 4 glyph in 6 x 6 maps whose left and right columns are half
  // covered; at 100 pixels and depth 10 % the side reaches 5 pixels.
  CharPtr extrudable(int32_t direction) {
    CharPtr ch = newChar();
    ch->depth3D = 10;
    ch->direction3D = direction;
    std::vector<uint8_t> c = filledRect(6, 6, 1, 1, 4, 4);
    for (int y = 1; y <= 4; ++y) c[size_t(y) * 6 + 1] = c[size_t(y) * 6 + 4] = 128;
    ch->glyphMaps = mapsWithCoverage(6, 6, c);
    computeDistanceAndLight(ch.get());
    return ch;
  }
  TitleDocument doc_ = squareDocument();
};

TEST_F(Extrusion, GlyphPlaceAndSideByDirection) {
  struct Case {
    int32_t direction;
    int glyphX, glyphY;
    int sideDx, sideDy;  // where the side lies from the glyph: -1, 0 or +1 each way
  };
  const Case cases[] = {{0, 0, 5, 1, -1}, {1, 0, 0, 1, 1}, {2, 5, 0, -1, 1}, {3, 5, 5, -1, -1}};
  for (const Case& c : cases) {
    CharPtr ch = extrudable(c.direction);
    GlyphMaps before = *ch->glyphMaps;
    std::vector<uint16_t> distance(before.distanceMap, before.distanceMap + 36);
    std::vector<int16_t> light(before.lightMap, before.lightMap + 36);
    ASSERT_EQ(extrudeGlyphMaps(&doc_, ch.get()), 1);
    const GlyphMaps* maps = ch->glyphMaps;
    ASSERT_EQ(maps->width, 11);
    ASSERT_EQ(maps->height, 11);
    EXPECT_EQ(maps->deepestDistance, 0.0);
    for (int y = 1; y <= 4; ++y)
      for (int x = 2; x <= 3; ++x) {
        const size_t g = at(maps, x + c.glyphX, y + c.glyphY);
        EXPECT_EQ(maps->coverageMap[g], 255) << "direction " << c.direction;
        EXPECT_EQ(maps->regionMap[g], 0);
        EXPECT_EQ(maps->distanceMap[g], distance[size_t(y) * 6 + x]);
        EXPECT_EQ(maps->lightMap[g], light[size_t(y) * 6 + x]);
      }
    // Side pixels lie only on the side the direction names, beyond the glyph.
    int sidePixels = 0;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 11; ++x) {
        if (maps->distanceMap[at(maps, x, y)] < 0x8000) continue;
        ++sidePixels;
        const int gx = x - c.glyphX, gy = y - c.glyphY;
        EXPECT_TRUE(c.sideDx > 0 ? gx >= 1 : gx <= 4) << "direction " << c.direction << " x " << gx;
        EXPECT_TRUE(c.sideDy > 0 ? gy >= 0 : gy <= 5) << "direction " << c.direction << " y " << gy;
        EXPECT_GT(maps->coverageMap[at(maps, x, y)], 0);
      }
    EXPECT_GT(sidePixels, 20) << "direction " << c.direction;
  }
}

TEST_F(Extrusion, PartlyCoveredEdgesOverTheSideKeepItsStep) {
  CharPtr ch = extrudable(1);
  ASSERT_EQ(extrudeGlyphMaps(&doc_, ch.get()), 1);
  const GlyphMaps* maps = ch->glyphMaps;
  // Down-right: the left column has nothing behind it, the right column lies
  // over the side cast by the glyph pixels to its left.
  for (int y = 1; y <= 4; ++y) {
    const size_t left = at(maps, 1, y);
    EXPECT_EQ(maps->regionMap[left], 1) << y;
    EXPECT_EQ(maps->coverageMap[left], 128);
    EXPECT_LT(maps->distanceMap[left], 0x8000);
  }
  int overSide = 0;
  for (int y = 1; y <= 4; ++y) {
    const size_t right = at(maps, 4, y);
    EXPECT_EQ(maps->coverageMap[right], 128) << y;
    if (maps->regionMap[right] == 255) {
      ++overSide;
      EXPECT_GE(maps->distanceMap[right], 0x8000);
      EXPECT_EQ(maps->distanceMap[right] & 0xFF, 0xFF);
    } else {
      EXPECT_EQ(maps->regionMap[right], 1);
    }
  }
  EXPECT_GE(overSide, 3);
}

TEST_F(Extrusion, NothingToDo) {
  struct Case {
    const char* name;
    uint32_t newGui;
    uint32_t effects;
    int32_t depth;
    int32_t direction;
    int width;  // of the maps afterwards
    bool side;
  };
  const Case cases[] = {
      {"no depth", 0, 0, 0, 0, 6, false},
      {"generation 3 without the 3D effect", 1, 0, 10, 0, 6, false},
      {"generation 3 with the 3D effect", 1, EFFECT_3D, 10, 1, 11, true},
      {"unknown direction grows the maps only", 0, 0, 10, 7, 11, false},
  };
  for (const Case& c : cases) {
    setMode(c.newGui, 0);
    CharPtr ch = extrudable(c.direction);
    ch->depth3D = c.depth;
    if (ch->extension) ch->extension->effectFlags = c.effects;
    ASSERT_EQ(extrudeGlyphMaps(&doc_, ch.get()), 1) << c.name;
    const GlyphMaps* maps = ch->glyphMaps;
    EXPECT_EQ(maps->width, c.width) << c.name;
    bool side = false;
    for (int i = 0; i < maps->width * maps->height; ++i) side |= maps->distanceMap[i] >= 0x8000;
    EXPECT_EQ(side, c.side) << c.name;
    EXPECT_EQ(maps->coverageMap[at(maps, 2, 2)], 255) << c.name;
  }
  CharPtr none = newChar();
  none->depth3D = 10;
  EXPECT_EQ(extrudeGlyphMaps(&doc_, none.get()), 1);
  EXPECT_EQ(none->glyphMaps, nullptr);
}

TEST_F(Extrusion, MapsTooLargeToGrowStayAsTheyWere) {
  CharPtr ch = newChar();
  ch->depth3D = 10;
  ch->glyphMaps = mapsWithCoverage(32766, 1, std::vector<uint8_t>(32766, 255));
  GlyphMaps* before = ch->glyphMaps;
  EXPECT_EQ(extrudeGlyphMaps(&doc_, ch.get()), 0);
  EXPECT_EQ(ch->glyphMaps, before);
}

// ---- Outline distortion ----

// A glyph slot whose outline the test supplies, and a FreeType library for
// the distorted copy.
class Distortion : public GuiModeTest {
 protected:
  void SetUp() override {
    GuiModeTest::SetUp();
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    face_.glyph = &slot_;
    ch_ = newChar();
    ch_->ftLibrary = library_;
    ch_->ftFace = &face_;
    ch_->distortionAmount = 10;
    ch_->distortionSubdivision = 0;
    ch_->distortionStyle = 1;
    ch_->distortionScope = 0;
  }
  void TearDown() override {
    releaseDistortedOutline();
    ch_.reset();
    FT_Done_FreeType(library_);
    GuiModeTest::TearDown();
  }
  void useOutline(std::vector<FT_Vector> points, std::vector<char> tags, std::vector<short> ends) {
    points_ = std::move(points);
    tags_ = std::move(tags);
    ends_ = std::move(ends);
    FT_Outline& o = slot_.outline;
    o.n_points = static_cast<short>(points_.size());
    o.n_contours = static_cast<short>(ends_.size());
    o.points = points_.data();
    o.tags = tags_.data();
    o.contours = reinterpret_cast<decltype(o.contours)>(ends_.data());
    o.flags = 0;
  }
  void useSquare() { useOutline({{0, 0}, {0, 640}, {640, 640}, {640, 0}}, {1, 1, 1, 1}, {3}); }
  static std::vector<FT_Vector> pointsOf(const FT_Outline* o) {
    return std::vector<FT_Vector>(o->points, o->points + o->n_points);
  }

  FT_Library library_ = nullptr;
  FT_FaceRec face_{};
  FT_GlyphSlotRec slot_{};
  CharPtr ch_;
  std::vector<FT_Vector> points_;
  std::vector<char> tags_;
  std::vector<short> ends_;
};

::testing::AssertionResult samePoints(const std::vector<FT_Vector>& a, const std::vector<std::pair<long, long>>& b) {
  bool same = a.size() == b.size();
  for (size_t i = 0; same && i < a.size(); ++i) same = a[i].x == b[i].first && a[i].y == b[i].second;
  if (same) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  for (const FT_Vector& p : a) failure << "(" << p.x << ", " << p.y << ") ";
  return failure;
}

TEST_F(Distortion, SquareSubdividedAndMovedByStyleAndScope) {
  // The inserted middles are the odd points; amount 10 of 640 moves by 64,
  // and a coordinate of 320 counts as the upper half.
  struct Case {
    int32_t style, scope;
    std::vector<std::pair<long, long>> points;
  };
  const Case cases[] = {
      {1, 0, {{0, 0}, {-64, 384}, {0, 640}, {384, 704}, {640, 640}, {704, 384}, {640, 0}, {384, -64}}},
      {0, 0, {{0, 0}, {64, 256}, {0, 640}, {256, 576}, {640, 640}, {576, 256}, {640, 0}, {256, 64}}},
      {2, 0, {{0, 0}, {-64, 384}, {0, 640}, {384, 704}, {640, 640}, {704, 384}, {640, 0}, {384, -64}}},
      {3, 0, {{0, 0}, {64, 256}, {0, 640}, {256, 576}, {640, 640}, {576, 256}, {640, 0}, {256, 64}}},
      {1, 1, {{-64, -64}, {-64, 384}, {-64, 704}, {384, 704}, {704, 704}, {704, 384}, {704, -64}, {384, -64}}},
      {2, 1, {{64, 64}, {-64, 384}, {64, 576}, {384, 704}, {576, 576}, {704, 384}, {576, 64}, {384, -64}}},
      {9, 1, {{0, 0}, {0, 320}, {0, 640}, {320, 640}, {640, 640}, {640, 320}, {640, 0}, {320, 0}}},
  };
  for (const Case& c : cases) {
    useSquare();
    ch_->distortionStyle = c.style;
    ch_->distortionScope = c.scope;
    distortOutline(ch_.get());
    const FT_Outline* o = reinterpret_cast<const FT_Outline*>(distortedOutline());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(FT_Outline_Check(const_cast<FT_Outline*>(o)), 0);
    ASSERT_EQ(o->n_contours, 1);
    EXPECT_EQ(o->contours[0], 7);
    EXPECT_TRUE(samePoints(pointsOf(o), c.points)) << "style " << c.style << " scope " << c.scope;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(o->tags[i], i % 2 ? 0 : 1) << i;
  }
}

TEST_F(Distortion, SubdivisionAroundConicPointsAndContours) {
  // Two contours: a triangle with one conic control point, and an on-curve
  // pair. Subdivision 1 cuts each segment into three; segments with a conic
  // end get one point fewer.
  useOutline({{0, 0}, {300, 600}, {600, 0}, {0, 900}, {90, 900}}, {1, 0, 1, 1, 1}, {2, 4});
  ch_->distortionSubdivision = 1;
  ch_->distortionAmount = 0;
  distortOutline(ch_.get());
  EXPECT_EQ(distortedOutline(), nullptr);  // amount 0: no distortion
  ch_->distortionAmount = 1;
  ch_->distortionScope = 0;
  ch_->distortionStyle = 9;  // no movement, so the subdivision shows as it is
  distortOutline(ch_.get());
  const FT_Outline* o = reinterpret_cast<const FT_Outline*>(distortedOutline());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(FT_Outline_Check(const_cast<FT_Outline*>(o)), 0);
  const std::vector<std::pair<long, long>> expected = {
      {0, 0},     {100, 200},                // to the conic point: one inserted
      {300, 600}, {400, 400},                // from it: one inserted
      {600, 0},   {400, 0},   {200, 0},      // back to the start: two inserted
      {0, 900},   {30, 900},  {60, 900},     // second contour
      {90, 900},  {60, 900},  {30, 900}};
  EXPECT_TRUE(samePoints(pointsOf(o), expected));
  ASSERT_EQ(o->n_contours, 2);
  EXPECT_EQ(o->contours[0], 6);
  EXPECT_EQ(o->contours[1], 12);
  const char tags[] = {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(o->tags[i], tags[i]) << i;
}

TEST_F(Distortion, NotBuilt) {
  useSquare();
  distortOutline(ch_.get());
  ASSERT_NE(distortedOutline(), nullptr);
  // Each case below first drops the outline of the case before.
  setMode(1, 0);
  ch_.reset(allocTitleChar(nullptr));
  ch_->ftLibrary = library_;
  ch_->ftFace = &face_;
  ch_->distortionAmount = 10;
  distortOutline(ch_.get());
  EXPECT_EQ(distortedOutline(), nullptr) << "generation 3 without the distortion effect";
  ch_->extension->effectFlags = EFFECT_DISTORTION;
  distortOutline(ch_.get());
  EXPECT_NE(distortedOutline(), nullptr) << "generation 3 with the distortion effect";
  setMode(0, 0);
  // Subdivisions a stored record may hold but FreeType cannot take.
  for (int32_t subdivision : {100000, 0x7FFFFFF0, -2, -1000}) {
    ch_->distortionSubdivision = subdivision;
    distortOutline(ch_.get());
    const FT_Outline* o = reinterpret_cast<const FT_Outline*>(distortedOutline());
    if (subdivision > 0) {
      EXPECT_EQ(o, nullptr) << subdivision;
    } else {
      ASSERT_NE(o, nullptr) << subdivision;
      EXPECT_EQ(o->n_points, 4) << subdivision;  // nothing inserted
    }
  }
  useOutline({}, {}, {});
  ch_->distortionSubdivision = 0;
  distortOutline(ch_.get());
  EXPECT_EQ(distortedOutline(), nullptr) << "no contours";
}

TEST_F(Distortion, HugeAmountsStayInsideTheRasterRange) {
  useSquare();
  ch_->distortionAmount = 0x7FFFFFFF;
  ch_->distortionScope = 1;
  distortOutline(ch_.get());
  const FT_Outline* o = reinterpret_cast<const FT_Outline*>(distortedOutline());
  ASSERT_NE(o, nullptr);
  for (const FT_Vector& p : pointsOf(o)) {
    EXPECT_LE(std::labs(p.x), 0x7FFFL * 64);
    EXPECT_LE(std::labs(p.y), 0x7FFFL * 64);
  }
}

}  // namespace
