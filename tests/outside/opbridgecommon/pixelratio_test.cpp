// Pixel-aspect kinds, display pixel aspects and the size fitting rule.
#include <gtest/gtest.h>

#include "opbridgecommon.h"

namespace {

TEST(PixelAspect, KindsGiveTheVideoStandardsAspects) {
  const struct {
    uint32_t kind;
    int32_t aspect;
  } cases[] = {{1, 1067}, {3, 1422}, {4, 889}, {5, 1185}, {6, 1000}, {8, 1333},
               {10, 1422}, {11, 1185}, {12, 1333}, {9, 1000}, {0, 1000}, {99, 1000}};
  for (const auto& c : cases) EXPECT_EQ(opGetPixelAspect(c.kind), c.aspect) << "kind " << c.kind;
  // A 4096-wide picture with flag 0x20 has one aspect whichever kind names it.
  EXPECT_EQ(opGetPixelAspect(16), opGetPixelAspect(18));
}

TEST(PixelAspect, DisplayAspectOfAScreen) {
  EXPECT_EQ(opCalcPixelAspect(720, 576, 1, 0, 0, 0), 1067);
  EXPECT_EQ(opCalcPixelAspect(720, 576, 2, 0, 0, 0), 1422);
  EXPECT_EQ(opCalcPixelAspect(1920, 1080, 2, 0, 0, 0), 1000);
  EXPECT_EQ(opCalcPixelAspect(1024, 768, 1, 0, 0, 0), 1000);
  EXPECT_EQ(opCalcPixelAspect(1280, 800, 5, 0, 0, 0), 1000);
  EXPECT_EQ(opCalcPixelAspect(1280, 1024, 1, 0, 0, 0), 1067);
  EXPECT_EQ(opCalcPixelAspect(1280, 1024, 7, 0, 0, 0), 1000);
  EXPECT_EQ(opCalcPixelAspect(0, 1024, 1, 0, 0, 0), 1000);
}

TEST(CalcDims, FitsKeepingTheDisplayedShape) {
  const struct {
    int32_t w, h, aspect, boxW, boxH, boxAspect;
    uint32_t mode;
    int32_t fw, fh;
  } cases[] = {
      {100, 50, 1000, 400, 400, 1000, 0, 400, 200},     // square into square, wide picture
      {50, 100, 1000, 400, 400, 1000, 0, 200, 400},     // tall picture
      {100, 50, 1000, 400, 400, 1000, 4, 100, 50},      // mode 4 never enlarges
      {800, 400, 1000, 400, 400, 1000, 4, 400, 200},    // ... but shrinks
      {720, 576, 1067, 1920, 1080, 1000, 0, 1440, 1080},  // PAL 4:3 on a square screen
      {720, 576, 1422, 1920, 1080, 1000, 0, 1920, 1080},  // PAL 16:9 fills 16:9
      {720, 480, 889, 640, 480, 1000, 0, 640, 480},     // NTSC 4:3 on VGA
      {1920, 1080, 1000, 720, 576, 1422, 0, 720, 576},  // HD into a 16:9 PAL frame
      {1920, 1080, 1000, 720, 576, 1067, 0, 720, 432},  // HD letterboxed in 4:3 PAL
      {64, 64, 0, 100, 50, 0, 0, 50, 50},               // 0 counts as square
  };
  for (const auto& c : cases) {
    int32_t w = c.w, h = c.h;
    ASSERT_EQ(opCalcDims(&w, &h, c.aspect, c.boxW, c.boxH, c.boxAspect, c.mode), 0);
    EXPECT_EQ(w, c.fw) << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH;
    EXPECT_EQ(h, c.fh) << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH;
  }
  int32_t w = 10, h = 0;
  EXPECT_EQ(opCalcDims(&w, &h, 1000, 10, 10, 1000, 0), -1);
  EXPECT_EQ(w, 10);
  h = 10;
  EXPECT_EQ(opCalcDims(&w, &h, 1000, 0, 10, 1000, 0), -1);
  EXPECT_EQ(opCalcDims(nullptr, &h, 1000, 10, 10, 1000, 0), -1);
}

}  // namespace
