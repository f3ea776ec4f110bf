// The resampler's integer reductions and vectorised enlargements against its
// earlier double-precision implementation: byte for byte, for every kernel
// the processor can run, over a table of size pairs and pictures and a wide
// random sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "resample.h"
#include "resample_reference.h"
#include "resamplekernels.h"

namespace {

using resample_detail::Kernels;

enum class Picture { Random, Black, White, Checkers, Gradient, Mask };

const char* name(Picture p) {
  switch (p) {
    case Picture::Random: return "random";
    case Picture::Black: return "black";
    case Picture::White: return "white";
    case Picture::Checkers: return "checkers";
    case Picture::Gradient: return "gradient";
    case Picture::Mask: return "mask";
  }
  return "?";
}

constexpr Picture kPictures[] = {Picture::Random, Picture::Black,    Picture::White,
                                 Picture::Checkers, Picture::Gradient, Picture::Mask};

// pitch bytes a row, bytesPerPixel bytes a pixel, the padding random too.
std::vector<uint8_t> picture(Picture p, int w, int h, int pitch, int bytesPerPixel, std::mt19937& rng) {
  std::vector<uint8_t> v(static_cast<size_t>(pitch) * h);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  // A mask is a disc of full coverage with an anti-aliased rim.
  const double cx = w * 0.5, cy = h * 0.5, r = 0.4 * std::min(w, h) + 0.5;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < bytesPerPixel; ++k) {
        uint8_t& b = v[static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytesPerPixel + k];
        switch (p) {
          case Picture::Random: break;
          case Picture::Black: b = 0; break;
          case Picture::White: b = 255; break;
          case Picture::Checkers: b = ((x + y + k) & 1) ? 255 : 0; break;
          case Picture::Gradient: b = static_cast<uint8_t>((x * 7 + y * 3 + k * 50) % 256); break;
          case Picture::Mask: {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r;
            b = d <= -1.0 ? 255 : d >= 0.0 ? 0 : static_cast<uint8_t>(-d * 255.0);
            break;
          }
        }
      }
    }
  }
  return v;
}

struct Pair {
  int sw, sh, dw, dh;
};

std::string describe(const Pair& s, Picture p, Kernels k, int channels) {
  return std::to_string(s.sw) + "x" + std::to_string(s.sh) + " -> " + std::to_string(s.dw) + "x" +
         std::to_string(s.dh) + " " + name(p) + (k == Kernels::Best ? " best" : k == Kernels::Avx2 ? " avx2" : " portable") + " channels " +
         std::to_string(channels);
}

// The resampled bytes of both implementations, the destination's padding
// included, must be the same.
void expectSame(const Pair& s, Picture p, int channels, int sourceStep, std::mt19937& rng) {
  const int srcPitch = s.sw * sourceStep + (sourceStep > 1 ? 3 : 0);
  const int dstPitch = s.dw * channels + (channels > 1 ? 5 : 0);
  std::vector<uint8_t> src = picture(p, s.sw, s.sh, srcPitch, sourceStep, rng);
  const PixelBufferDesc from{src.data(), srcPitch, 0, 0, s.sw, s.sh, sourceStep};
  std::vector<uint8_t> want(static_cast<size_t>(dstPitch) * s.dh, 0xA5);
  const PixelBufferDesc wantTo{want.data(), dstPitch, 0, 0, s.dw, s.dh, channels};
  resample_reference::resample(from, wantTo);
  for (Kernels k : {Kernels::Best, Kernels::Avx2, Kernels::Portable}) {
    std::vector<uint8_t> got(want.size(), 0xA5);
    const PixelBufferDesc to{got.data(), dstPitch, 0, 0, s.dw, s.dh, channels};
    ASSERT_EQ(resample_detail::resampleImageWith(&from, &to, k), 0) << describe(s, p, k, channels);
    if (got != want) {
      size_t i = 0;
      while (got[i] == want[i]) ++i;
      FAIL() << describe(s, p, k, channels) << ": byte " << i << " (row " << i / dstPitch << ", column "
             << i % dstPitch << ") is " << int{got[i]} << ", was " << int{want[i]};
    }
  }
}

}  // namespace

// Reductions (the integer sums, including pairs whose ratios put boundaries
// within the snapping tolerance and pairs too large for 32-bit sums, which
// keep the double path), enlargements (including ratios so small that the
// tolerance swallows whole pixels), single pixels, and the mixed cases.
TEST(ResampleKernels, TableOfSizesMatchesTheDoublePath) {
  const Pair pairs[] = {
      {1920, 1080, 720, 576}, {1024, 1024, 100, 100}, {64, 64, 300, 300},   {1, 1, 1, 1},      {5, 1, 1, 1},
      {1, 7, 1, 3},           {7, 5, 3, 2},           {17, 17, 16, 16},     {33, 29, 32, 28},  {255, 254, 2, 3},
      {1000, 3, 999, 2},      {20001, 2, 20000, 1},   {4096, 3, 1, 1},      {3, 4096, 2, 1},   {1023, 769, 100, 77},
      {640, 480, 9, 7},       {300, 300, 64, 64},     {64, 64, 64, 64},     {719, 577, 720, 576},
      {3000, 2, 7, 1},        {4001, 3001, 101, 99},  {8191, 2, 8190, 1},   {10, 10, 3, 7},    {45, 45, 44, 2},
      {1, 1, 5, 3},           {2, 2, 7, 9},           {3, 7, 10, 10},       {7, 3, 29, 4},     {99, 50, 100, 51},
      {2, 1, 20000, 2},       {1, 2, 3, 30001},       {63, 65, 64, 66},     {100, 100, 1023, 1023},
      {23, 11, 9, 30},        {2, 9, 13, 1},          {720, 8, 240, 70},    {1, 1, 1, 9},
      // so wide that the bound on the double sums' error leaves the bias in doubt: the double path
      {120001, 2, 120000, 1},
  };
  std::mt19937 rng(35);
  for (const Pair& s : pairs) {
    for (Picture p : kPictures) expectSame(s, p, 1, 1, rng);
  }
}

// Channels taken from wider pixels and written between the buffers' own
// pitches go through the portable kernels.
TEST(ResampleKernels, ChannelsAndPitchesMatchTheDoublePath) {
  const Pair pairs[] = {{23, 11, 9, 5}, {9, 5, 23, 11}, {64, 64, 7, 9}, {5, 3, 16, 16}, {40, 4, 40, 4}};
  std::mt19937 rng(36);
  for (const Pair& s : pairs) {
    for (Picture p : {Picture::Random, Picture::Checkers, Picture::White}) {
      expectSame(s, p, 3, 4, rng);
      expectSame(s, p, 2, 2, rng);
      expectSame(s, p, 1, 3, rng);
    }
  }
}

// Random pairs of sizes, small enough to be many, in all four directions.
TEST(ResampleKernels, RandomSizesMatchTheDoublePath) {
  std::mt19937 rng(37);
  std::uniform_int_distribution<int> small(1, 160);
  std::uniform_int_distribution<int> picture(0, 5);
  for (int i = 0; i < 4000; ++i) {
    const Pair s{small(rng), small(rng), small(rng), small(rng)};
    expectSame(s, kPictures[picture(rng)], 1, 1, rng);
    if (HasFatalFailure()) return;
  }
  // A few larger ones, where windows are wide and sums large.
  std::uniform_int_distribution<int> large(1, 2500);
  for (int i = 0; i < 60; ++i) {
    const Pair s{large(rng), large(rng) / 8 + 1, large(rng) / 4 + 1, large(rng) / 32 + 1};
    expectSame(s, kPictures[picture(rng)], 1, 1, rng);
    if (HasFatalFailure()) return;
  }
}
