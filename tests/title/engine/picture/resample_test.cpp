// The image resampler: exact area averages when reducing, interpolation when
// enlarging, independent channels and the buffers' own pitches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "resample.h"

namespace {

std::vector<uint8_t> scaled(const std::vector<uint8_t>& source, int sw, int sh, int dw, int dh) {
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh, 0xEE);
  EXPECT_EQ(scaleImagePixels(source.data(), out.data(), sw, sh, dw, dh), 0);
  return out;
}

std::vector<uint8_t> randomPixels(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The mean of the source over the exact area of destination pixel (i, j), as a
// fraction computed in integers: source column c covers [c dw, (c + 1) dw) and
// destination column i covers [i sw, (i + 1) sw) in units of 1 / (sw dw).
double exactAreaMean(const std::vector<uint8_t>& s, int sw, int sh, int dw, int dh, int i, int j) {
  auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) { return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0)); };
  int64_t sum = 0;
  for (int r = 0; r < sh; ++r) {
    const int64_t oy = overlap(int64_t{r} * dh, int64_t{r + 1} * dh, int64_t{j} * sh, int64_t{j + 1} * sh);
    if (!oy) continue;
    for (int c = 0; c < sw; ++c) {
      const int64_t ox = overlap(int64_t{c} * dw, int64_t{c + 1} * dw, int64_t{i} * sw, int64_t{i + 1} * sw);
      sum += s[static_cast<size_t>(r) * sw + c] * ox * oy;
    }
  }
  return static_cast<double>(sum) / (static_cast<double>(sw) * sh);
}

}  // namespace

TEST(Resample, SmallCasesByAxisMode) {
  struct Case {
    int sw, sh, dw, dh;
    std::vector<uint8_t> source, expected;
  };
  const Case cases[] = {
      {4, 1, 2, 1, {10, 20, 30, 40}, {15, 35}},
      // Each destination pixel samples the end of its half-pixel segment, the
      // last column repeated past the edge.
      {2, 1, 4, 1, {0, 100}, {50, 100, 100, 100}},
      // Two thirds of a pixel: 0.667 of the way gives 60, then the next column.
      {2, 1, 3, 1, {0, 90}, {60, 90, 90}},
      // x reduced, y enlarged: column pairs averaged, rows interpolated.
      {4, 2, 2, 4, {10, 20, 30, 40, 50, 60, 70, 80}, {35, 55, 55, 75, 55, 75, 55, 75}},
      // x enlarged, y reduced.
      {2, 2, 4, 1, {0, 100, 100, 200}, {100, 150, 150, 150}},
      // both enlarged: the first pixel samples the middle of the four.
      {2, 2, 4, 4, {0, 100, 100, 200}, {100, 150, 150, 150, 150, 200, 200, 200, 150, 200, 200, 200, 150, 200, 200, 200}},
      // one pixel from many and many from one
      {3, 2, 1, 1, {0, 30, 60, 90, 120, 150}, {75}},
      {1, 1, 3, 2, {77}, {77, 77, 77, 77, 77, 77}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaled(c.source, c.sw, c.sh, c.dw, c.dh), c.expected)
        << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

TEST(Resample, EqualSizesCopy) {
  std::mt19937 rng(1);
  for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{64, 17}}) {
    const auto src = randomPixels(rng, static_cast<size_t>(w) * h);
    EXPECT_EQ(scaled(src, w, h, w, h), src) << w << "x" << h;
  }
}

// Reductions on both axes against the exact area mean: the byte is the mean
// truncated, within the last bit of the double arithmetic.
TEST(Resample, ReductionIsTheExactAreaMean) {
  std::mt19937 rng(2);
  const int sizes[][4] = {{10, 10, 3, 3}, {97, 41, 13, 40}, {64, 64, 64, 1}, {720, 8, 240, 7}, {33, 29, 32, 28}};
  for (const auto& s : sizes) {
    const int sw = s[0], sh = s[1], dw = s[2], dh = s[3];
    const auto src = randomPixels(rng, static_cast<size_t>(sw) * sh);
    const auto out = scaled(src, sw, sh, dw, dh);
    int exactlyFloor = 0;
    for (int j = 0; j < dh; ++j) {
      for (int i = 0; i < dw; ++i) {
        const double mean = exactAreaMean(src, sw, sh, dw, dh, i, j);
        const int got = out[static_cast<size_t>(j) * dw + i];
        ASSERT_LT(std::fabs(got - mean), 1.0) << sw << "x" << sh << " -> " << dw << "x" << dh << " at " << i << ","
                                              << j << " mean " << mean;
        exactlyFloor += got == static_cast<int>(std::floor(mean));
      }
    }
    // Away from exact integers the truncation is the floor of the mean.
    EXPECT_GT(exactlyFloor, dw * dh * 9 / 10) << sw << "x" << sh;
  }
}

// Flat pictures stay flat whatever the ratio, including ratios whose
// boundaries fall within the tolerance of each other.
TEST(Resample, FlatPictureStaysFlat) {
  const int sizes[][4] = {{20001, 1, 20000, 1}, {10, 10, 3, 7}, {3, 7, 10, 10}, {1001, 3, 1000, 5}, {255, 254, 2, 3},
                          {1, 1, 10, 1}, {7, 3, 29, 4},  {2, 9, 13, 40}};
  for (uint8_t level : {uint8_t{1}, uint8_t{32}, uint8_t{77}, uint8_t{201}, uint8_t{240}, uint8_t{255}}) {
    for (const auto& s : sizes) {
      const std::vector<uint8_t> src(static_cast<size_t>(s[0]) * s[1], level);
      for (uint8_t v : scaled(src, s[0], s[1], s[2], s[3])) {
        ASSERT_EQ(v, level) << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3];
      }
    }
  }
}

TEST(Resample, ChannelsAreIndependentAndPitchesRespected) {
  std::mt19937 rng(3);
  for (auto [dw, dh] : {std::pair{9, 30}, std::pair{9, 5}, std::pair{40, 4}}) {
    const int sw = 23, sh = 11;
    // Four bytes a source pixel, three channels resampled: the fourth is padding.
    const int srcPitch = sw * 4 + 5, dstPitch = dw * 3 + 7;
    auto src = randomPixels(rng, static_cast<size_t>(srcPitch) * sh);
    std::vector<uint8_t> dst(static_cast<size_t>(dstPitch) * dh, 0xEE);
    const PixelBufferDesc from{src.data(), srcPitch, 5, 9, sw, sh, 4};
    const PixelBufferDesc to{dst.data(), dstPitch, 0, 0, dw, dh, 3};
    ASSERT_EQ(resampleImage(&from, &to), 0);
    for (int k = 0; k < 3; ++k) {
      std::vector<uint8_t> plane(static_cast<size_t>(sw) * sh);
      for (int r = 0; r < sh; ++r)
        for (int c = 0; c < sw; ++c) plane[r * sw + c] = src[r * srcPitch + c * 4 + k];
      const auto want = scaled(plane, sw, sh, dw, dh);
      for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c) ASSERT_EQ(dst[r * dstPitch + c * 3 + k], want[r * dw + c]) << k;
    }
    for (int r = 0; r < dh; ++r)
      for (int p = dw * 3; p < dstPitch; ++p) ASSERT_EQ(dst[r * dstPitch + p], 0xEE);
  }
}

TEST(Resample, RefusesBuffersThatDoNotDescribeTheirPixels) {
  uint8_t src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t dst[16] = {};
  const PixelBufferDesc good{src, 4, 0, 0, 4, 4, 1};
  const PixelBufferDesc bad[] = {
      {nullptr, 4, 0, 0, 4, 4, 1}, {src, 3, 0, 0, 4, 4, 1}, {src, 4, 0, 0, 0, 4, 1},
      {src, 4, 0, 0, 4, -1, 1},    {src, 4, 0, 0, 4, 4, 0},
  };
  for (const PixelBufferDesc& b : bad) {
    PixelBufferDesc to{dst, 4, 0, 0, 4, 4, 1};
    EXPECT_EQ(resampleImage(&b, &to), -1);
    PixelBufferDesc badTo = b;
    badTo.data = b.data ? dst : nullptr;
    EXPECT_EQ(resampleImage(&good, &badTo), -1);
  }
  // A source with fewer bytes a pixel than the destination's channels.
  const PixelBufferDesc wide{dst, 8, 0, 0, 4, 2, 2};
  EXPECT_EQ(resampleImage(&good, &wide), -1);
  for (uint8_t b : dst) EXPECT_EQ(b, 0);
}
