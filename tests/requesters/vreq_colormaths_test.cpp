// The chroma-square colour model against an independent computation in
// Python over every input byte, and the values the palette requester's
// stored colours depend on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vreq_test_support.h"
#include "vreqcolormaths.h"

namespace {

using namespace vreq;
using vreqtest::python;
using vreqtest::run;
using vreqtest::sourceDir;

struct Offsets {
  int u, v;
};

Offsets edgeOf(uint16_t hue) {
  const uint32_t e = hueToEdgeUV(hue);
  return {static_cast<int8_t>(e >> 16), static_cast<int8_t>(e >> 8)};
}

TEST(ColourMaths, EveryInputMatchesPython) {
  int status = 0;
  const std::string out = run(python() + " " + sourceDir() + "/tests/requesters/colormaths_check.py", &status);
  ASSERT_EQ(status, 0);
  std::istringstream in(out);
  std::string kind;
  int lines = 0, mismatches = 0;
  while (in >> kind) {
    ++lines;
    if (kind == "E") {
      int h, u, v;
      in >> h >> u >> v;
      const uint32_t e = hueToEdgeUV(static_cast<uint16_t>(h));
      // Only the two offset bytes may be set.
      EXPECT_EQ(e & 0xFF0000FFu, 0u);
      const Offsets got = edgeOf(static_cast<uint16_t>(h));
      if (got.u != u || got.v != v) ADD_FAILURE() << "edge " << h << " " << got.u << "," << got.v, ++mismatches;
    } else if (kind == "H") {
      int u, v, h;
      in >> u >> v >> h;
      if (uvToHue(static_cast<int8_t>(u), static_cast<int8_t>(v)) != h) ADD_FAILURE() << "hue " << u << "," << v, ++mismatches;
    } else if (kind == "S") {
      int u, v, h, s;
      in >> u >> v >> h >> s;
      if (uvToSaturation(static_cast<int8_t>(u), static_cast<int8_t>(v), static_cast<uint16_t>(h)) != s)
        ADD_FAILURE() << "saturation " << u << "," << v, ++mismatches;
    } else if (kind == "C") {
      int s, h, u, v;
      in >> s >> h >> u >> v;
      int8_t gu = 99, gv = 99;
      hueSaturationToUV(static_cast<int8_t>(s), static_cast<uint16_t>(h), &gu, &gv);
      if (gu != u || gv != v) ADD_FAILURE() << "offsets " << s << " " << h, ++mismatches;
    } else {
      FAIL() << "unknown line " << kind;
    }
    if (mismatches > 20) FAIL() << "too many mismatches";
  }
  EXPECT_EQ(lines, 360 + 2 * 65536 + 256 * 360);
}

TEST(ColourMaths, AxesAndTruncation) {
  EXPECT_EQ(edgeOf(0).u, 0);
  EXPECT_EQ(edgeOf(0).v, 112);
  // The short pi leaves 45 degrees just short, so U' stops at 111.
  EXPECT_EQ(edgeOf(45).u, 111);
  EXPECT_EQ(edgeOf(45).v, 112);
  const struct {
    int u, v, hue;
  } hues[] = {{0, 0, HUE_GREY}, {0, 112, 0}, {112, 0, 90}, {0, -112, 180}, {-112, 0, 269}};
  for (const auto& c : hues)
    EXPECT_EQ(uvToHue(static_cast<int8_t>(c.u), static_cast<int8_t>(c.v)), c.hue) << c.u << "," << c.v;
  const Offsets e30 = edgeOf(30);
  EXPECT_EQ(uvToHue(static_cast<int8_t>(e30.u), static_cast<int8_t>(e30.v)), 29);
  EXPECT_EQ(uvToSaturation(0, 86, 0), 86);
  EXPECT_EQ(uvToSaturation(0, 112, 0), 112);
  EXPECT_EQ(uvToSaturation(0, 0, 123), 0);
  // Beyond the square the saturation passes 112.
  EXPECT_GT(uvToSaturation(-128, -128, uvToHue(-128, -128)), 112);
  int8_t u = 1, v = 1;
  hueSaturationToUV(56, 0, &u, &v);
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 56);
  for (uint16_t h = 0; h < 360; h += 17) {
    hueSaturationToUV(0, h, &u, &v);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 0);
  }
}

TEST(ColourMaths, DefaultColoursHues) {
  const struct {
    uint32_t color;
    int hue;
  } cases[] = {{0x108080FF, HUE_GREY}, {0xEB8080FF, HUE_GREY}, {0x3E80D6FF, 0},
               {0x3E2A36FF, 229},      {0x3ED659FF, 114},      {0xAD2093FF, 281}};
  for (const auto& c : cases) {
    const auto u = static_cast<int8_t>(((c.color >> 16) & 0xFF) - 128);
    const auto v = static_cast<int8_t>(((c.color >> 8) & 0xFF) - 128);
    EXPECT_EQ(uvToHue(u, v), c.hue) << std::hex << c.color;
  }
  EXPECT_EQ(uvToSaturation(0, 0x56, 0), 86);
}

}  // namespace
