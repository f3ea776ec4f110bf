// The YUV layout conversions, checked against FFmpeg's swscale where it has the
// layout (packed 4:2:2 and planar 4:2:0) and against worked pixels elsewhere.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "qnmmxlib.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Converts one picture with swscale at the same size, exact rounding, no dithering.
Bytes swscaleConvert(const Bytes& src, AVPixelFormat from, AVPixelFormat to, int w, int h) {
  SwsContext* ctx = sws_getContext(w, h, from, w, h, to, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                                   nullptr, nullptr);
  EXPECT_NE(ctx, nullptr);
  Bytes dst(static_cast<size_t>(w) * h * 2);
  const uint8_t* srcPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
  int srcStrides[4] = {0, 0, 0, 0};
  uint8_t* dstPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
  int dstStrides[4] = {0, 0, 0, 0};
  auto describe = [&](AVPixelFormat f, uint8_t* base, uint8_t** planes, int* strides) {
    if (f == AV_PIX_FMT_YUYV422) {
      planes[0] = base;
      strides[0] = 2 * w;
    } else {
      planes[0] = base;
      planes[1] = base + w * h;
      planes[2] = planes[1] + (w / 2) * (h / 2);
      strides[0] = w;
      strides[1] = strides[2] = w / 2;
    }
  };
  describe(from, const_cast<uint8_t*>(src.data()), const_cast<uint8_t**>(srcPlanes), srcStrides);
  describe(to, dst.data(), dstPlanes, dstStrides);
  sws_scale(ctx, srcPlanes, srcStrides, 0, h, dstPlanes, dstStrides);
  sws_freeContext(ctx);
  dst.resize(to == AV_PIX_FMT_YUYV422 ? static_cast<size_t>(w) * h * 2 : static_cast<size_t>(w) * h * 3 / 2);
  return dst;
}

// Video-level samples; chroma rows come in equal pairs so that every way of
// reducing 4:2:2 to 4:2:0 agrees on them.
Bytes randomYuyv(int w, int h, bool pairedChromaRows) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240);
  Bytes p(static_cast<size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 2; x += 2) {
      p[y * w * 2 + x] = static_cast<uint8_t>(luma(rng));
      p[y * w * 2 + x + 1] = pairedChromaRows && (y & 1) ? p[(y - 1) * w * 2 + x + 1]
                                                          : static_cast<uint8_t>(chroma(rng));
    }
  return p;
}

TEST(QnmmxlibTest, PackedAndPlanarAgreeWithSwscale) {
  const int w = 64, h = 32;
  Bytes yuyv = randomYuyv(w, h, true);
  Bytes planar(w * h * 3 / 2);
  ASSERT_EQ(qnmmxYUYVtoYUV420(yuyv.data(), planar.data(), 2 * w, w, w, h), 0);
  EXPECT_EQ(planar, swscaleConvert(yuyv, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P, w, h));

  Bytes packed(w * h * 2);
  ASSERT_EQ(qnmmxYUV420toYUYV(planar.data(), packed.data(), w, 2 * w, w, h), 0);
  EXPECT_EQ(packed, swscaleConvert(planar, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422, w, h));
  EXPECT_EQ(packed, yuyv);  // paired chroma rows survive the round trip
}

TEST(QnmmxlibTest, ReducedChromaIsTheRoundedMean) {
  // A 2 x 2 picture as YUVA words: chroma 10, 11, 12, 14 gives (47 + 2) / 4 = 12.
  const uint32_t yuva[4] = {0x100A64FFu, 0x200B65FFu, 0x300C66FFu, 0x400E68FFu};
  uint8_t planar[6];
  ASSERT_EQ(qnmmxYUVAtoYUV420(yuva, planar, 8, 2, 2, 2), 0);
  EXPECT_EQ(Bytes(planar, planar + 6), (Bytes{0x10, 0x20, 0x30, 0x40, 12, 0x66}));
  // Pairs: (10 + 11 + 1) / 2 = 11, (100 + 101 + 1) / 2 = 101.
  uint8_t yuyv[8];
  ASSERT_EQ(qnmmxYUVAtoYUYV(yuva, yuyv, 8, 4, 2, 2), 0);
  EXPECT_EQ(Bytes(yuyv, yuyv + 8), (Bytes{0x10, 11, 0x20, 101, 0x30, 13, 0x40, 103}));
  // Vertical pairs of packed 4:2:2: (90 + 91 + 1) / 2 = 91.
  const uint8_t packed[8] = {16, 90, 17, 200, 18, 91, 19, 201};
  ASSERT_EQ(qnmmxYUYVtoYUV420(packed, planar, 4, 2, 2, 2), 0);
  EXPECT_EQ(Bytes(planar, planar + 6), (Bytes{16, 17, 18, 19, 91, 201}));
}

TEST(QnmmxlibTest, WidenedChromaRepeatsAndAlphaIsOpaque) {
  // 4:2:0, 2 x 2: Y 16 32 48 64, U 100, V 200.
  const uint8_t planar[6] = {16, 32, 48, 64, 100, 200};
  uint32_t yuva[4];
  ASSERT_EQ(qnmmxYUV420toYUVA(planar, yuva, 2, 8, 2, 2), 0);
  EXPECT_EQ(yuva[0], 0x1064C8FFu);
  EXPECT_EQ(yuva[3], 0x4064C8FFu);
  // The word's bytes in memory: alpha, V, U, Y.
  uint8_t bytes[4];
  std::memcpy(bytes, &yuva[1], 4);
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0xFF, 200, 100, 32}));

  const uint8_t yuv8[6] = {200, 100, 16, 201, 101, 235};  // V, U, Y per pixel
  ASSERT_EQ(qnmmxYUV8toYUVA(yuv8, yuva, 6, 8, 2, 1), 0);
  EXPECT_EQ(yuva[0], 0x1064C8FFu);
  EXPECT_EQ(yuva[1], 0xEB65C9FFu);
  uint8_t back[6];
  ASSERT_EQ(qnmmxYUVAtoYUV8(yuva, back, 8, 6, 2, 1), 0);
  EXPECT_EQ(Bytes(back, back + 6), Bytes(yuv8, yuv8 + 6));

  const uint8_t yuyv[4] = {16, 100, 235, 200};
  ASSERT_EQ(qnmmxYUYVtoYUVA(yuyv, yuva, 4, 8, 2, 1), 0);
  EXPECT_EQ(yuva[0], 0x1064C8FFu);
  EXPECT_EQ(yuva[1], 0xEB64C8FFu);
}

TEST(QnmmxlibTest, StridesLeaveRowGapsAlone) {
  // 2 x 2 YUYV rows in 12-byte strides into YUVA rows of 12 bytes (one spare word).
  Bytes src(24, 0xEE);
  const uint8_t row0[4] = {16, 128, 17, 129}, row1[4] = {18, 130, 19, 131};
  std::memcpy(&src[0], row0, 4);
  std::memcpy(&src[12], row1, 4);
  Bytes dst(24, 0x55);
  ASSERT_EQ(qnmmxYUYVtoYUVA(src.data(), dst.data(), 12, 12, 2, 2), 0);
  EXPECT_EQ(dst[8], 0x55);
  EXPECT_EQ(dst[23], 0x55);
  uint32_t second;
  std::memcpy(&second, &dst[12 + 4], 4);
  EXPECT_EQ(second, 0x138283FFu);
}

TEST(QnmmxlibTest, RefusesWhatItCannotConvert) {
  Bytes buf(1024, 0x77);
  Bytes out(1024, 0x33);
  using Convert = int (*)(const void*, void*, int32_t, int32_t, int32_t, int32_t);
  struct Case {
    Convert convert;
    int32_t srcStride, dstStride, w, h;
  };
  const Case cases[] = {
      {qnmmxYUYVtoYUVA, 6, 12, 3, 2},      // odd width of packed 4:2:2
      {qnmmxYUVAtoYUV420, 8, 2, 2, 3},     // odd height of 4:2:0
      {qnmmxYUV420toYUYV, 3, 8, 2, 2},     // odd 4:2:0 stride
      {qnmmxYUVAtoYUV8, 7, 6, 2, 2},       // source stride shorter than a row
      {qnmmxYUV8toYUVA, 6, -8, 2, 2},      // negative stride
      {qnmmxYUVAtoYUYV, 8, 4, 0, 2},       // no width
      {qnmmxYUYVtoYUV420, 4, 2, 2, -2},    // negative height
      {qnmmxYUV420toYUVA, 2, 8, 2, 0},     // no height
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.convert(buf.data(), out.data(), c.srcStride, c.dstStride, c.w, c.h), -1);
    EXPECT_EQ(c.convert(nullptr, out.data(), 64, 64, 2, 2), -1);
    EXPECT_EQ(c.convert(buf.data(), nullptr, 64, 64, 2, 2), -1);
  }
  EXPECT_EQ(out, Bytes(1024, 0x33));
}

}  // namespace
