/*
 * Tests two kinds of operator helper: finding the time offset between two stereo recordings, and
 * turning a side-by-side stereo picture into other views, arrangements and anaglyphs. The inputs
 * are synthetic, noise from a fixed seed and pictures with one flat colour in each half, so the
 * right answer is known beforehand. Pictures are built as packed RGB, converted to type 1 and
 * marked as side by side. Most results are asked for as type 98 again, so their colours can be
 * read back directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "opbridge.h"
#include "opbridgecommon.h"

namespace {

// A recording with an uneven loudness: bursts of noise of random length and level.
std::vector<int16_t> takeOf(uint32_t frames, uint32_t seed) {
  // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same raw numbers on
  // each run and platform.
  std::mt19937 rng(seed);
  // Left and right samples alternate, two to a frame. Widening before the product keeps it from
  // overflowing 32 bits.
  std::vector<int16_t> v(2 * size_t(frames));
  uint32_t i = 0;
  while (i < frames) {
    // Bursts last 200 to 3199 frames; the test on i in the loop below cuts the last one at the end
    // of the recording.
    const uint32_t len = 200 + rng() % 3000;
    const int level = int(rng() % 20000);
    for (uint32_t k = 0; k < len && i < frames; ++k, ++i) {
      // The remainder runs from 0 to 2 * level, so the sample lies between -level and level. With
      // level at most 19999 it fits 16 bits, and level 0 gives silence.
      v[2 * i] = int16_t(int(rng() % (2 * level + 1)) - level);
      v[2 * i + 1] = int16_t(int(rng() % (2 * level + 1)) - level);
    }
  }
  return v;
}

TEST(AudioOffset, FindsAShiftOfTenBlocks) {
  const uint32_t frames = 96000;
  std::vector<int16_t> first = takeOf(frames, 7);
  // The second take holds the same sound 960 frames later.
  std::vector<int16_t> second(2 * size_t(frames + 960), 0);
  // 960 frames are 1920 samples, hence the factor 2. The zeros before them stay as leading
  // silence.
  std::copy(first.begin(), first.end(), second.begin() + 2 * 960);
  // A start value that is no right answer, so a call that leaves the offset unwritten fails the
  // check.
  int32_t offset = 12345;
  ASSERT_EQ(opCompareAudio(first.data(), second.data(), frames, frames + 960, &offset), 0);
  // The offset is negative when the second take has the sound later than the first.
  EXPECT_EQ(offset, -960);
  ASSERT_EQ(opCompareAudio(first.data(), first.data(), frames, frames, &offset), 0);
  EXPECT_EQ(offset, 0);
}

TEST(AudioOffset, ShortInputsFindNothing) {
  std::vector<int16_t> tiny = takeOf(900, 3);
  int32_t offset = 99;
  EXPECT_EQ(opCompareAudio(tiny.data(), tiny.data(), 900, 900, &offset), 0);
  EXPECT_EQ(offset, 0);
  // A second take shorter than the search window reaches: no read past it (ASan).
  std::vector<int16_t> first = takeOf(96000, 5);
  // Holds exactly 20000 frames, so a read beyond them leaves the allocation. The offset found here
  // is not checked, only that the call succeeds.
  std::vector<int16_t> second(first.begin(), first.begin() + 2 * 20000);
  EXPECT_EQ(opCompareAudio(first.data(), second.data(), 96000, 20000, &offset), 0);
  EXPECT_EQ(opCompareAudio(first.data(), first.data(), 96000, 96000, nullptr), -1);
}

// A side-by-side picture whose left half is one RGB colour and right half another.
struct Rgb {
  int r, g, b;
};
// The stereo mark and the aspect are set after the conversion, on the picture that is returned.
// The width should be even for equal halves.
OpImage* sideBySide(Rgb left, Rgb right, int w = 16, int h = 4) {
  OpImage* rgba = opAllocImage(w, h, 98, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = x < w / 2 ? left : right;
      // Red sits in the top byte and opaque alpha in the lowest: 200, 40, 60 becomes 0xC8283CFF.
      // Rows are found through bytesPerRow, which may be larger than the width needs.
      reinterpret_cast<uint32_t*>(rgba->data + y * rgba->bytesPerRow)[x] =
          uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | 0xFF;
    }
  OpImage* yuva = opConvertImage(rgba, 1, 0);
  yuva->mode3D = 1;
  yuva->pixelAspect = 1500;
  return yuva;
}

// Fits packed 32-bit pictures with red on top, as type 98 is; other types would be misread.
Rgb rgbAt(const OpImage* img, int x, int y) {
  const uint32_t p = reinterpret_cast<const uint32_t*>(img->data + y * img->bytesPerRow)[x];
  return {int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF)};
}

// The slack of 4 absorbs rounding on the way from RGB to type 1 and back. The column is used for
// the failure message alone.
void expectNear(Rgb got, Rgb want, const char* what, int x) {
  EXPECT_NEAR(got.r, want.r, 4) << what << " red at " << x;
  EXPECT_NEAR(got.g, want.g, 4) << what << " green at " << x;
  EXPECT_NEAR(got.b, want.b, 4) << what << " blue at " << x;
}

TEST(StereoImage, ViewsAndArrangements) {
  const Rgb L{200, 40, 60}, R{30, 180, 90};
  OpImage* src = sideBySide(L, R);
  struct Case {
    uint32_t mode;
    const char* what;
    Rgb leftHalf, rightHalf, bottom;  // bottom: the lowest row at the left edge
  } cases[] = {
      {9, "left view", L, L, L},
      {10, "right view", R, R, R},
      {1, "side by side", L, R, L},
      {2, "top/bottom", L, L, R},
  };
  for (const Case& c : cases) {
    OpImage* out = opCreateImage3D(src, 98, c.mode);
    ASSERT_NE(out, nullptr) << c.what;
    EXPECT_EQ(out->width, 16);
    EXPECT_EQ(out->height, 4);
    EXPECT_EQ(out->type, 98u);
    EXPECT_EQ(out->pixelAspect, 1500);
    // Columns 1 and 14 lie well inside their halves, away from the seam between 7 and 8 where
    // scaling could mix colours.
    expectNear(rgbAt(out, 1, 0), c.leftHalf, c.what, 1);
    expectNear(rgbAt(out, 14, 0), c.rightHalf, c.what, 14);
    expectNear(rgbAt(out, 1, 3), c.bottom, c.what, 1);
    // A single view is no longer a stereo picture and is marked 0; an arrangement carries its own
    // mode.
    EXPECT_EQ(out->mode3D, c.mode == 9 || c.mode == 10 ? 0 : c.mode) << c.what;
    opFreeImage(out);
  }
  opFreeImage(src);
}

TEST(StereoImage, AnaglyphMixes) {
  const Rgb L{200, 40, 60}, R{30, 180, 90};
  // Both greys come to 100, as each colour adds up to 300.
  const int grayL = (L.r + L.g + L.b) / 3, grayR = (R.r + R.g + R.b) / 3;
  OpImage* src = sideBySide(L, R);
  // Modes 6 and 8 weigh a neighbouring channel in by a third. For mode 6 red is (180 + 2 * 30) / 3
  // = 80 and blue (180 + 2 * 90) / 3 = 120; for mode 8 red is (40 + 2 * 200) / 3 = 146 and green
  // (60 + 2 * 40) / 3 = 46.
  struct Case {
    uint32_t mode;
    Rgb want;
  } cases[] = {
      {4, {L.r, R.g, R.b}},
      {5, {R.r, grayL, R.b}},
      {6, {(R.g + 2 * R.r) / 3, grayL, (R.g + 2 * R.b) / 3}},
      {7, {L.r, L.g, grayR}},
      {8, {(L.g + 2 * L.r) / 3, (L.b + 2 * L.g) / 3, grayR}},
  };
  for (const Case& c : cases) {
    OpImage* out = opCreateImage3D(src, 98, c.mode);
    ASSERT_NE(out, nullptr) << c.mode;
    // Both views cover the full width in an anaglyph, so the edges and the old seam show one
    // colour. The label joins mode and column: 407 is mode 4, column 7.
    for (int x : {0, 7, 15}) expectNear(rgbAt(out, x, 2), c.want, "anaglyph", static_cast<int>(c.mode) * 100 + x);
    opFreeImage(out);
  }
  opFreeImage(src);
}

TEST(StereoImage, PlainPicturesAreOnlyConverted) {
  OpImage* src = sideBySide({10, 20, 30}, {200, 210, 220});
  src->mode3D = 0;
  // Asks for the left view of a picture not marked as stereo. The right edge keeping its own
  // colour shows that the request was ignored.
  OpImage* out = opCreateImage3D(src, 98, 9);
  ASSERT_NE(out, nullptr);
  expectNear(rgbAt(out, 15, 0), {200, 210, 220}, "plain", 15);  // nothing was stretched
  opFreeImage(out);
  src->mode3D = 1;
  out = opCreateImage3D(src, 2, 1);  // already side by side: converted only
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->type, 2u);
  opFreeImage(out);
  EXPECT_EQ(opCreateImage3D(nullptr, 1, 1), nullptr);
  opFreeImage(src);
}

}  // namespace
