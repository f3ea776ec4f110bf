// The step functions of rectangle editing on a reduced picture, with values
// worked out by hand.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iterator>

#include "vreqareaedit.h"
#include "vreqscreen.h"

using namespace vreq;

namespace {

// A picture of 720 x 576 shown 1:1 from the screen's corner, or reduced.
AreaEditState state(double scale = 1.0, int16_t ox = 0, int16_t oy = 0) {
  AreaEditState s;
  s.scaleX = s.scaleY = scale;
  s.ox = ox;
  s.oy = oy;
  s.pw = static_cast<int16_t>(720 / scale);
  s.ph = static_cast<int16_t>(576 / scale);
  s.xmin = s.ymin = 0;
  s.xmax = 719;
  s.ymax = 575;
  s.minW = s.minH = 2;
  s.maxW = 720;
  s.maxH = 576;
  s.setScreenLimits();
  s.x = s.y = 0;
  s.w = s.h = 100;
  refreshArea(s, plainConstraint);
  return s;
}

TEST(AreaEditSteps, SnappingToTheNearestStepTiesUp) {
  struct Case {
    int v, step;
    bool atMax;
    int16_t want;
  } cases[] = {
      {12, 8, false, 16}, {11, 8, false, 8},  {4, 8, false, 8},  {3, 8, false, 0},   {16, 8, false, 16},
      {0, 8, false, 0},   {9, 8, true, 16},   {8, 8, true, 16},  {298, 8, false, 296}, {298, 8, true, 304},
  };
  for (const Case& c : cases) {
    const int16_t got = c.atMax ? nearestStepUp(c.v, c.step, true) : nearestStep(c.v, c.step);
    EXPECT_EQ(got, c.want) << c.v << " step " << c.step << " atMax " << c.atMax;
  }
}

TEST(AreaEditSteps, AspectLockHeightAndWidth) {
  AreaEditState s = state();
  s.a = 2.0;
  EXPECT_EQ(aspectHeight(s, 100), 50);  // (1 + 100) / 2 = 50.5 -> 50
  EXPECT_EQ(aspectHeight(s, 104), 52);
  EXPECT_EQ(aspectHeight(s, 106), 52);  // 53.5 -> 53 -> even 52
  EXPECT_EQ(aspectWidth(s, 56), 112);
  s.a = 1.5;
  EXPECT_EQ(aspectHeight(s, 150), 100);  // (0.75 + 150) / 1.5 = 100.5
  EXPECT_EQ(aspectWidth(s, 99), 148);    // 148.5
}

TEST(AreaEditSteps, StepsFromTheSettingsFileAreHeldToTheSliderRange) {
  const int in[] = {0, 1, 2, 3, 7, 50, 51, 999, -4, INT16_MAX};
  const int16_t want[] = {2, 2, 2, 2, 6, 50, 50, 50, 2, 50};
  for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(clampStep(in[i]), want[i]) << in[i];
}

TEST(AreaEditSteps, KeySizingWithoutTheLock) {
  struct Case {
    uint16_t key;
    int16_t stepX, stepY, w, h;
    bool wholeStepUp;
    int16_t wantW, wantH;
  } cases[] = {
      {kKeyLeft, 2, 4, 100, 100, false, 98, 100},
      {kKeyLeft, 2, 4, 101, 100, false, 98, 100},
      {kKeyRight, 2, 4, 100, 100, false, 102, 100},
      {kKeyDown, 2, 4, 100, 100, false, 100, 104},  // 100 + 2 = 102 -> (25 + 1) * 4
      {kKeyUp, 2, 4, 100, 100, false, 100, 96},     // 100 - 2 = 98 -> 24 * 4
      {kKeyUp, 2, 4, 100, 102, false, 100, 100},    // the area-on-image requester takes half a step
      {kKeyUp, 2, 4, 100, 102, true, 100, 96},      // the image requester a whole one
      {kKeyRight, 8, 8, 101, 99, false, 112, 96},   // ((101 + 4) / 8 + 1) * 8; nearest(99, 8)
  };
  for (const Case& c : cases) {
    AreaEditState s = state();
    s.stepX = c.stepX;
    s.stepY = c.stepY;
    s.w = c.w;
    s.h = c.h;
    s.wholeStepUp = c.wholeStepUp;
    keySizeStep(s, c.key, plainConstraint);
    EXPECT_EQ(s.w, c.wantW) << std::hex << c.key << std::dec << " w " << c.w;
    EXPECT_EQ(s.h, c.wantH) << std::hex << c.key << std::dec << " h " << c.h;
    EXPECT_EQ(s.ew, s.w);
    EXPECT_EQ(s.sw, s.w);
  }
}

TEST(AreaEditSteps, KeySizingWithTheLock) {
  AreaEditState s = state();
  s.lock = true;
  s.a = s.sa = 2.0;
  s.stepX = 8;
  s.stepY = 4;
  s.w = 100;
  s.h = 50;
  keySizeStep(s, kKeyRight, plainConstraint);
  // 100 + 4 = 104 (already on a step); h = (R(104) / 4 + 1) * 4 = 56; w = Wd(56).
  EXPECT_EQ(s.w, 112);
  EXPECT_EQ(s.h, 56);
  keySizeStep(s, kKeyLeft, plainConstraint);
  // ((112 - 16) / 8 + 1) * 8 = 104; h = nearest(R(104) = 52, 4) = 52; w = 104.
  EXPECT_EQ(s.w, 104);
  EXPECT_EQ(s.h, 52);
}

TEST(AreaEditSteps, KeySizingNeverGoesBelowTheMinimum) {
  AreaEditState s = state();
  s.minW = 40;
  s.minH = 30;
  s.stepX = 8;
  s.stepY = 6;
  s.w = 48;
  s.h = 36;
  for (int i = 0; i < 40; ++i) {
    keySizeStep(s, kKeyLeft, plainConstraint);
    keySizeStep(s, kKeyUp, plainConstraint);
    ASSERT_GE(s.w, 40);
    ASSERT_GE(s.h, 30);
  }
  EXPECT_EQ(s.w, 40);
  EXPECT_EQ(s.h, 30);
}

TEST(AreaEditSteps, KeySizingStopsAtTheRangeAndTheMaximum) {
  AreaEditState s = state();
  s.x = 600;
  s.maxH = 200;
  s.stepX = s.stepY = 50;
  for (int i = 0; i < 20; ++i) keySizeStep(s, kKeyDown, plainConstraint);
  for (int i = 0; i < 20; ++i) keySizeStep(s, kKeyRight, plainConstraint);
  EXPECT_EQ(s.w, 120);  // xmax - x + 1
  EXPECT_EQ(s.h, 200);
}

TEST(AreaEditSteps, KeyMovesStayInTheRange) {
  AreaEditState s = state();
  s.stepX = s.stepY = 50;
  for (int i = 0; i < 30; ++i) keyMoveStep(s, kKeyRight, plainConstraint);
  for (int i = 0; i < 30; ++i) keyMoveStep(s, kKeyDown, plainConstraint);
  EXPECT_EQ(s.x, 620);  // 720 - 100
  EXPECT_EQ(s.y, 476);
  for (int i = 0; i < 30; ++i) keyMoveStep(s, kKeyLeft, plainConstraint);
  keyMoveStep(s, kKeyUp, plainConstraint);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 426);
}

TEST(AreaEditSteps, PointerMovesSnapAndAccumulate) {
  // 1:1: the pointer's screen position is the picture position.
  struct Case {
    int16_t px;
    int16_t wantX;
  } cases[] = {{12, 16}, {11, 8}, {4, 8}, {3, 0}, {-50, 0}, {5000, 620}};
  for (const Case& c : cases) {
    AreaEditState s = state();
    s.stepX = 8;
    s.accX = s.sx;
    s.accY = s.sy;
    EXPECT_EQ(pointerMoveStep(s, c.px, 0, plainConstraint), c.wantX != 0) << c.px;
    EXPECT_EQ(s.x, c.wantX) << c.px;
    EXPECT_EQ(s.accX, s.sx);
  }
  // Reduced by 2 from a screen origin of (100, 50): 6 screen pixels right of
  // the marker are 12 picture pixels, which snap to 16, shown at 108.
  AreaEditState s = state(2.0, 100, 50);
  s.stepX = 8;
  s.accX = s.sx;
  s.accY = s.sy;
  EXPECT_EQ(s.sx, 100);
  EXPECT_TRUE(pointerMoveStep(s, 106, 50, plainConstraint));
  EXPECT_EQ(s.x, 16);
  EXPECT_EQ(s.sx, 108);
}

TEST(AreaEditSteps, PointerMovesNeverLeaveTheRange) {
  AreaEditState s = state(1.5, 40, 20);
  s.xmin = 40;
  s.ymin = 32;
  s.stepX = 6;
  s.stepY = 4;
  s.x = 40;
  s.y = 32;
  refreshArea(s, plainConstraint);
  s.accX = s.sx;
  s.accY = s.sy;
  const int16_t pointer[][2] = {{-3000, -3000}, {30000, 30000}, {0, 900}, {700, -5}, {300, 200}, {32767, 0}};
  for (const auto& p : pointer) {
    pointerMoveStep(s, p[0], p[1], plainConstraint);
    EXPECT_GE(s.x, s.xmin) << p[0];
    EXPECT_LE(s.x, s.xmax - s.w + 1) << p[0];
    EXPECT_GE(s.y, s.ymin) << p[1];
    EXPECT_LE(s.y, s.ymax - s.h + 1) << p[1];
    EXPECT_EQ(s.sx % 2, 0);
  }
}

TEST(AreaEditSteps, TheFirstPointerMessageOfAModeChangesNothing) {
  AreaEditState s = state();
  s.skip = true;
  const AreaEditState before = s;
  EXPECT_FALSE(pointerMoveStep(s, 300, 300, plainConstraint));
  EXPECT_FALSE(s.skip);
  EXPECT_EQ(s.x, before.x);
  s.skip = true;
  EXPECT_FALSE(pointerSizeStep(s, 300, 300, plainConstraint));
  EXPECT_EQ(s.w, before.w);
  EXPECT_EQ(s.h, before.h);
}

TEST(AreaEditSteps, PointerSizingSnapsUpAtTheMaximumThenLimits) {
  AreaEditState s = state();
  s.maxW = 298;
  s.maxH = 200;
  s.setScreenLimits();
  s.stepX = s.stepY = 8;
  s.accX = s.sw;
  s.accY = s.sh;
  // The pointer far beyond the maximum: the accumulator stops at
  // ox + step + smaxW, the width snaps up to 304 and comes back to 298.
  pointerSizeStep(s, 2000, 2000, plainConstraint);
  EXPECT_EQ(s.accX, 0 + 8 + 298);
  EXPECT_EQ(s.w, 298);
  EXPECT_EQ(s.h, 200);
  // Back inside, the accumulators follow the pointer again, still holding
  // the step they were let beyond the maximum: 306 + 4 + 146 - 298 = 158
  // snaps to 160; 208 + 4 + 86 - 200 = 98 snaps to 96.
  pointerSizeStep(s, 150 - 4, 90 - 4, plainConstraint);
  EXPECT_EQ(s.w, 160);
  EXPECT_EQ(s.h, 96);
}

TEST(AreaEditSteps, PointerSizingWithTheLockKeepsTheAspect) {
  AreaEditState s = state();
  s.lock = true;
  s.a = s.sa = 2.0;
  s.stepX = 8;
  s.stepY = 2;
  s.w = 200;
  s.h = 100;
  refreshArea(s, plainConstraint);
  s.accX = s.sw;
  s.accY = s.sh;
  pointerSizeStep(s, 300 - 4, 0, plainConstraint);
  // sw = 300 -> sh = R(300) = 150; w = nearest(300, 8) = 304, h = R(304) = 152, w = Wd(152).
  EXPECT_EQ(s.w, 304);
  EXPECT_EQ(s.h, 152);
  // Pushed past the bottom of the range, the height limits and the width follows it.
  s.y = 500;
  refreshArea(s, plainConstraint);
  pointerSizeStep(s, 600 - 4, 0, plainConstraint);
  EXPECT_EQ(s.h, 76);  // ymax - y + 1
  EXPECT_EQ(s.w, 152);
}

TEST(AreaEditSteps, DegenerateScalesStayDefined) {
  // A preview of no size gives infinite or NaN quotients: they are held to
  // the 16-bit range instead of being undefined.
  EXPECT_EQ(trunc16(1e300), 32767);
  EXPECT_EQ(trunc16(-1e300), -32768);
  EXPECT_EQ(trunc16(std::nan("")), 0);
  EXPECT_EQ(round16(2.5), 3);
  EXPECT_EQ(round16(-2.5), -3);
}

}  // namespace
