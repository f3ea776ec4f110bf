// fastPartScale: parts of a picture against a direct area-average computation.
#include "scalelib.h"

#include <gtest/gtest.h>

#include "outside/imagetest.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using imagetest::Image;
using imagetest::word;
using imagetest::setWord;

// Mean of the source over the part of it one target pixel covers.
double directMean(const std::vector<double>& src, int sw, int sh, double x0, double y0, double x1, double y1) {
  // Each source pixel counts by the area of it inside the given rectangle. A rectangle from x 2.5
  // to 4.0 takes half of column 2 and all of column 3.
  double sum = 0, area = 0;
  for (int j = std::max(0, int(std::floor(y0))); j < sh && j < y1; ++j)
    for (int i = std::max(0, int(std::floor(x0))); i < sw && i < x1; ++i) {
      const double a = (std::min(x1, i + 1.0) - std::max(x0, double(i))) *
                       (std::min(y1, j + 1.0) - std::max(y0, double(j)));
      if (a > 0) {
        sum += a * src[j * sw + i];
        area += a;
      }
    }
  // Divides by the area actually collected, so a rectangle cut by the source's edge still gives a
  // true mean. One wholly outside would be 0 / 0, so callers must pass rectangles that overlap the
  // source.
  return sum / area;
}

TEST(FastPartScale, PartsMatchADirectAreaAverage) {
  const int sw = 23, sh = 11;
  Image src(opAllocImage(sw, sh, OP_IMAGE_YUVA, 0));
  std::vector<double> luma(sw * sh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      // Keeps luma within 16 to 235; x = 1, y = 1 gives 29 + 7 + 1 + 16 = 53.
      const int v = (x * 29 + y * y * 7 + (x * y) % 13) % 220 + 16;
      luma[y * sw + x] = v;
      setWord(*src, x, y, (uint32_t(v) << 24) | 0x008080FFu);
    }
  // In turn: the whole source, a fractional start, the right half with rows kept one to one, an
  // enlargement, a single pixel spread over nine, and the bottom right corner.
  const struct {
    double x, y, w, h;
    int tw, th;
  } parts[] = {{0, 0, sw, sh, 7, 5},          {2.5, 1.25, 10.5, 6.0, 7, 5}, {11.5, 0, 11.5, 11, 9, 11},
               {0.25, 3.75, 3.5, 2.5, 12, 8}, {5, 5, 1, 1, 3, 3},           {20, 8, 3, 3, 2, 2}};
  for (const auto& p : parts) {
    SCOPED_TRACE(testing::Message() << "part " << p.x << "," << p.y << " " << p.w << "x" << p.h);
    Image dst(opAllocImage(p.tw, p.th, OP_IMAGE_YUVA, 0));
    ASSERT_EQ(fastPartScale(src.get(), dst.get(), p.x, p.y, p.w, p.h), 0);
    for (int y = 0; y < p.th; ++y)
      for (int x = 0; x < p.tw; ++x) {
        const double expect = directMean(luma, sw, sh, p.x + p.w * x / p.tw, p.y + p.h * y / p.th,
                                         p.x + p.w * (x + 1) / p.tw, p.y + p.h * (y + 1) / p.th);
        // Rounding may move luma by one step; the other three bytes are the same across the
        // source, so averaging must leave them exact.
        EXPECT_NEAR(double(word(*dst, x, y) >> 24), expect, 1.0) << x << "," << y;
        EXPECT_EQ(word(*dst, x, y) & 0xFFFFFF, 0x8080FFu);
      }
  }
}

TEST(FastPartScale, LeftHalfOfASideBySidePairFillsTheTarget) {
  Image pair(opAllocImage(16, 4, OP_IMAGE_YUVA, 0));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) setWord(*pair, x, y, x < 8 ? 0x515A5AFFu : 0xD2109AFFu);
  Image left(opAllocImage(16, 4, OP_IMAGE_UYVY, 0));  // converted on the way
  // The part is 8 columns wide for 16 target pixels, so each covers half a source column and none
  // reaches column 8, where the other picture's 0xD2 luma begins.
  ASSERT_EQ(fastPartScale(pair.get(), left.get(), 0.0, 0.0, 16 * 0.5, 4), 0);
  // UYVY packs two pixels into four bytes, so 16 pixels by 4 rows are 128 bytes, read here as one
  // run.
  for (int i = 0; i < 16 * 2 * 4; i += 4) {
    EXPECT_EQ(left->data[i], 0x5A);
    EXPECT_EQ(left->data[i + 1], 0x51);
    EXPECT_EQ(left->data[i + 2], 0x5A);
  }
  // The whole source is opScaleImage's result.
  Image a(opAllocImage(5, 3, OP_IMAGE_YUVA, 0)), b(opAllocImage(5, 3, OP_IMAGE_YUVA, 0));
  ASSERT_EQ(fastPartScale(pair.get(), a.get(), 0, 0, 16, 4), 0);
  ASSERT_EQ(opScaleImage(pair.get(), b.get(), 0), 0);
  EXPECT_EQ(std::memcmp(a->data, b->data, 5 * 3 * 4), 0);
}

TEST(FastPartScale, APartReachingPastTheSourceIsCutAtItsEdges) {
  // Columns of luma 16, 36, 56, ... 156: a part that starts left of the
  // source or ends right of it is the part inside, spread over the target.
  Image src(opAllocImage(8, 2, OP_IMAGE_YUVA, 0));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) setWord(*src, x, y, (uint32_t(16 + 20 * x) << 24) | 0x008080FFu);
  // The cut comes before the scaling. From 6, 10 wide, only columns 6 and 7 are inside, and each
  // fills two target pixels. From -8, 24 wide, all eight columns remain and pairs are averaged:
  // (16 + 36) / 2 = 26.
  const struct {
    double x, w;
    uint32_t luma[4];
  } parts[] = {{-4, 8, {16, 36, 56, 76}}, {6, 10, {136, 136, 156, 156}}, {-8, 24, {26, 66, 106, 146}}};
  for (const auto& p : parts) {
    SCOPED_TRACE(testing::Message() << "part from " << p.x << ", " << p.w << " wide");
    Image dst(opAllocImage(4, 2, OP_IMAGE_YUVA, 0));
    ASSERT_EQ(fastPartScale(src.get(), dst.get(), p.x, -1, p.w, 4), 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(word(*dst, x, y) >> 24, p.luma[x]) << x << "," << y;
  }
}

TEST(FastPartScale, PartsOutsideTheSourceAreClippedAndBadCallsFail) {
  Image src(opAllocImage(8, 8, OP_IMAGE_YUVA, 0));
  // With the same value in every byte, the result does not depend on which pixels are averaged or
  // on byte order.
  for (int i = 0; i < 64; ++i) reinterpret_cast<uint32_t*>(src->data)[i] = 0x40404040u;
  Image dst(opAllocImage(4, 4, OP_IMAGE_YUVA, 0));
  EXPECT_EQ(fastPartScale(src.get(), dst.get(), -20, -20, 100, 100), 0);
  EXPECT_EQ(word(*dst, 3, 3), 0x40404040u);
  EXPECT_EQ(fastPartScale(src.get(), dst.get(), 50, 50, 10, 10), 0);  // the nearest edge pixels
  EXPECT_EQ(word(*dst, 0, 0), 0x40404040u);
  EXPECT_EQ(fastPartScale(src.get(), dst.get(), 0, 0, -1, 4), -1);
  EXPECT_EQ(errno, static_cast<int>((SCALELIB_MODULE << 16) | OPC_ERR_ARGUMENT));
  // Ordered comparisons with NAN are false, so a test for w <= 0 alone would let it through.
  EXPECT_EQ(fastPartScale(src.get(), dst.get(), 0, 0, NAN, 4), -1);
  EXPECT_EQ(fastPartScale(nullptr, dst.get(), 0, 0, 1, 1), -1);
  // An image allocated without data fails with a reason of its own, not with the argument error.
  Image header(opAllocImage(8, 8, OP_IMAGE_YUVA, OP_ALLOC_NO_DATA));
  EXPECT_EQ(fastPartScale(header.get(), dst.get(), 0, 0, 8, 8), -1);
  EXPECT_EQ(errno, static_cast<int>((SCALELIB_MODULE << 16) | OPC_ERR_NODATA));
}

}  // namespace
