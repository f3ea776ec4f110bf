// Image records: layouts, project size, record-only images, conversions
// checked against libswscale, area-average scaling checked against a direct
// computation, field flags, frame scaling and field order.
#include <gtest/gtest.h>

#include "outside/imagetest.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "opbridgecommon.h"

namespace {

using imagetest::Image;
using imagetest::word;
using imagetest::setWord;

Image alloc(int w, int h, uint32_t type, uint32_t flags = 0) { return Image(opAllocImage(w, h, type, flags)); }

int channel(uint32_t w, int c) { return static_cast<int>((w >> (24 - 8 * c)) & 0xFF); }

// ---------------------------------------------------------------- layouts

struct LayoutCase {
  uint32_t type;
  int w, h;
  uint32_t bytesPerPixel, bytesPerRow;
  ptrdiff_t offsetU, offsetV;  // -1 = no plane
  uint32_t strideU;
  size_t total;  // bytes the pixels span
};

TEST(OpImageLayout, EachTypeHasItsSizeRowsAndPlanes) {
  const LayoutCase cases[] = {
      {0, 720, 288, 1, 720, 720 * 288, 720 * 288 + 8, 720, 720 * 288 * 2},
      {0, 20, 3, 1, 20, 60, 68, 32, 60 + 32 * 3},
      {1, 720, 288, 4, 2880, -1, -1, 0, 2880 * 288},
      {2, 720, 288, 2, 1440, -1, -1, 0, 1440 * 288},
      {2, 7, 5, 2, 16, -1, -1, 0, 16 * 5},
      {3, 7, 5, 1, 7, -1, -1, 0, 35},
      {4, 7, 5, 1, 7, 35, 35 + 20, 4, 35 + 40},
      {5, 7, 5, 3, 21, -1, -1, 0, 105},
      {6, 720, 288, 1, 500, -1, -1, 0, 144000},
      {6, 720, 240, 1, 500, -1, -1, 0, 120000},
      {7, 1920, 1080, 1, 1920, 1920 * 1080, 1920 * 1080 + 960 * 540, 960, 1920 * 1080 * 3 / 2},
      {7, 7, 5, 1, 7, 35, 35 + 12, 4, 35 + 24},
      {98, 7, 5, 4, 28, -1, -1, 0, 140},
      {0x60, 7, 5, 4, 28, -1, -1, 0, 140},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.w << "x" << c.h);
    Image image = alloc(c.w, c.h, c.type);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.w);
    EXPECT_EQ(image->height, c.h);
    EXPECT_EQ(image->type, c.type);
    EXPECT_EQ(image->bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(image->bytesPerRow, c.bytesPerRow);
    if (c.offsetU < 0) {
      EXPECT_EQ(image->planeU, nullptr);
      EXPECT_EQ(image->planeV, nullptr);
    } else {
      EXPECT_EQ(image->planeU - image->data, c.offsetU);
      EXPECT_EQ(image->planeV - image->data, c.offsetV);
      EXPECT_EQ(image->bytesPerRowU, c.strideU);
      EXPECT_EQ(image->bytesPerRowV, c.strideU);
    }
    // Every byte of the layout is the image's own (ASan checks the extent)
    // and starts zeroed.
    std::vector<uint8_t> zeros(c.total, 0);
    EXPECT_EQ(std::memcmp(image->data, zeros.data(), c.total), 0);
    std::memset(image->data, 0x5A, c.total);
    EXPECT_EQ(image->visibleWidth, c.w);
    EXPECT_EQ(image->cropWidth, c.w);
    EXPECT_EQ(image->cropHeight, c.h);
  }
}

TEST(OpImageLayout, FieldFormatKeepsChromaInGroupsOfEight) {
  // Pixel pair k carries U = 10 + k, V = 100 + k.
  Image yuva = alloc(32, 1, OP_IMAGE_YUVA);
  for (int x = 0; x < 32; ++x) setWord(*yuva, x, 0, (50u << 24) | ((10u + x / 2) << 16) | ((100u + x / 2) << 8) | 255);
  Image field(opConvertImage(yuva.get(), OP_IMAGE_FIELD, OP_CONVERT_COPY));
  ASSERT_NE(field, nullptr);
  const uint8_t* chroma = field->planeU;
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(chroma[k], 10 + k);
    EXPECT_EQ(chroma[8 + k], 100 + k);
    EXPECT_EQ(chroma[16 + k], 18 + k);
    EXPECT_EQ(chroma[24 + k], 108 + k);
  }
  EXPECT_EQ(field->planeV, field->planeU + 8);
  EXPECT_EQ(field->data[5], 50);
}

TEST(OpImageLayout, BadSizesAndTypesFail) {
  EXPECT_EQ(opAllocImage(-1, 5, 1, 0), nullptr);
  EXPECT_EQ(errno, static_cast<int>((OPC_MODULE << 16) | OPC_ERR_ARGUMENT));
  EXPECT_EQ(opAllocImage(5, 0, 1, 0), nullptr);
  EXPECT_EQ(opAllocImage(40000, 5, 1, 0), nullptr);
  EXPECT_EQ(opAllocImage(5, 5, 42, 0), nullptr);
  EXPECT_EQ(errno, static_cast<int>((OPC_MODULE << 16) | OPC_ERR_TYPE));
  opFreeImage(nullptr);
}

// ----------------------------------------------------------- project size

TEST(OpImageProject, MinusOneAndZeroGiveTheSettableProjectSize) {
  for (int v : {-1, 0}) {
    Image image = alloc(v, v, OP_IMAGE_YUVA);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 720);
    EXPECT_EQ(image->height, 288);
    EXPECT_EQ(image->visibleX, 40);
    EXPECT_EQ(image->visibleY, 16);
    EXPECT_EQ(image->visibleWidth, 640);
    EXPECT_EQ(image->visibleHeight, 256);
    EXPECT_EQ(image->pixelAspect, opGetPixelAspect(1));
  }
  Image dv = alloc(0, 0, OP_IMAGE_DV);
  EXPECT_EQ(dv->bytesPerRow * dv->height, 144000u);

  ASSERT_EQ(opcSetProjectSize(720, 240, 40, 12, 640, 216, 889), 0);
  Image ntsc = alloc(-1, -1, OP_IMAGE_UYVY);
  EXPECT_EQ(ntsc->width, 720);
  EXPECT_EQ(ntsc->height, 240);
  EXPECT_EQ(ntsc->visibleY, 12);
  EXPECT_EQ(ntsc->visibleHeight, 216);
  EXPECT_EQ(ntsc->pixelAspect, 889);
  Image ntscDv = alloc(0, 0, OP_IMAGE_DV);
  EXPECT_EQ(ntscDv->bytesPerRow * ntscDv->height, 120000u);
  // Only a whole -1/-1 or 0/0 pair means the project.
  EXPECT_EQ(opAllocImage(-1, 10, 1, 0), nullptr);

  EXPECT_EQ(opcSetProjectSize(0, 240, 0, 0, 1, 1, 1000), -1);
  EXPECT_EQ(opcSetProjectSize(720, 240, 100, 0, 640, 10, 1000), -1);  // visible area outside
  EXPECT_EQ(opcSetProjectSize(720, 240, 1, 0, INT32_MAX, 10, 1000), -1);
  EXPECT_EQ(opcSetProjectSize(720, 240, 0, 2, 640, INT32_MAX - 1, 1000), -1);
  ASSERT_EQ(opcSetProjectSize(720, 288, 40, 16, 640, 256, opGetPixelAspect(1)), 0);
}

// ---------------------------------------------------------- record only

TEST(OpImageRecordOnly, CallerSuppliesAndTakesBackThePixels) {
  Image header = alloc(16, 4, OP_IMAGE_YUVA, OP_ALLOC_NO_DATA);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->data, nullptr);
  EXPECT_EQ(header->bytesPerRow, 64u);
  EXPECT_EQ(header->flags, OP_ALLOC_NO_DATA);
  std::vector<uint32_t> pixels(64, 0x80808080u);
  header->data = reinterpret_cast<uint8_t*>(pixels.data());
  Image scaled = alloc(8, 2, OP_IMAGE_YUVA);
  ASSERT_EQ(opScaleImage(header.get(), scaled.get(), 0), 0);
  EXPECT_EQ(word(*scaled, 3, 1), 0x80808080u);
  header->data = nullptr;  // the pixels go back to the caller before the free
  header.reset();

  // A record lent the caller's pixels and converted in place gets pixels of
  // its own; the caller's stay untouched and are not freed by the library.
  Image lent = alloc(16, 4, OP_IMAGE_YUVA, OP_ALLOC_NO_DATA);
  lent->data = reinterpret_cast<uint8_t*>(pixels.data());
  ASSERT_EQ(opConvertImage(lent.get(), OP_IMAGE_UYVY, 0), lent.get());
  EXPECT_NE(lent->data, reinterpret_cast<uint8_t*>(pixels.data()));
  EXPECT_EQ(lent->type, OP_IMAGE_UYVY);
  EXPECT_EQ(pixels[5], 0x80808080u);

  // Converting or scaling a record without pixels fails cleanly.
  Image empty = alloc(16, 4, OP_IMAGE_YUVA, OP_ALLOC_NO_DATA);
  EXPECT_EQ(opConvertImage(empty.get(), OP_IMAGE_RGBA, OP_CONVERT_COPY), nullptr);
  errno = 0;
  EXPECT_EQ(opConvertImage(empty.get(), OP_IMAGE_YUVA, OP_CONVERT_COPY), nullptr);  // a copy needs pixels too
  EXPECT_EQ(errno, static_cast<int>((OPC_MODULE << 16) | OPC_ERR_NODATA));
  EXPECT_EQ(opConvertImage(empty.get(), OP_IMAGE_YUVA, 0), empty.get());  // in place, nothing to do
  EXPECT_EQ(opScaleImage(empty.get(), scaled.get(), 0), -1);
  EXPECT_EQ(errno, static_cast<int>((OPC_MODULE << 16) | OPC_ERR_NODATA));
}

TEST(OpImageRecordOnly, PlanarHeaderOverForeignPlanesWithOwnStrides) {
  // A 4:2:0 picture in planes with padded strides, as a decoder hands them over.
  const int w = 8, h = 4, ys = 16, cs = 12;
  std::vector<uint8_t> yp(ys * h, 0), up(cs * h / 2, 0), vp(cs * h / 2, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) yp[y * ys + x] = static_cast<uint8_t>(20 + 10 * y + x);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      up[y * cs + x] = static_cast<uint8_t>(60 + x);
      vp[y * cs + x] = static_cast<uint8_t>(160 + y);
    }
  Image header = alloc(w, h, OP_IMAGE_YUV420P, OP_ALLOC_NO_DATA);
  EXPECT_EQ(opSetBytesPerRow(header.get(), 4, cs, cs), -1);  // shorter than a row
  ASSERT_EQ(opSetBytesPerRow(header.get(), ys, cs, cs), 0);
  header->data = yp.data();
  header->planeU = up.data();
  header->planeV = vp.data();
  Image yuva = alloc(w, h, OP_IMAGE_YUVA);
  ASSERT_EQ(opConvertImage2(header.get(), yuva.get(), 0), 0);
  EXPECT_EQ(word(*yuva, 5, 3), (55u << 24) | (62u << 16) | (161u << 8) | 255u);
  header->data = header->planeU = header->planeV = nullptr;
}

// ---------------------------------------------------- swscale comparisons

constexpr int kW = 96, kH = 64;

// A smooth test picture with strong colour: full-range RGB.
void testRgb(int x, int y, int& r, int& g, int& b) {
  r = static_cast<int>(127.5 + 120 * std::sin(x * 0.07 + y * 0.02));
  g = static_cast<int>(127.5 + 120 * std::cos(x * 0.03 - y * 0.05));
  b = x * 2 + y;
}

Image testRgbaImage() {
  Image image = alloc(kW, kH, OP_IMAGE_RGBA);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int r, g, b;
      testRgb(x, y, r, g, b);
      setWord(*image, x, y, (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | 200u);
    }
  return image;
}

// Runs one swscale conversion of a kW x kH picture between packed or planar buffers.
void swsConvert(AVPixelFormat from, const std::vector<const uint8_t*>& srcPlanes, const std::vector<int>& srcStrides,
                AVPixelFormat to, const std::vector<uint8_t*>& dstPlanes, const std::vector<int>& dstStrides) {
  SwsContext* ctx = sws_getContext(kW, kH, from, kW, kH, to, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT |
                                                                 SWS_FULL_CHR_H_INP | SWS_BITEXACT,
                                   nullptr, nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  // BT.601 both ways, video levels on the YUV side, full range on the RGB side.
  const int* coefs = sws_getCoefficients(SWS_CS_ITU601);
  const bool srcRgb = from == AV_PIX_FMT_RGBA, dstRgb = to == AV_PIX_FMT_RGBA;
  sws_setColorspaceDetails(ctx, coefs, srcRgb ? 1 : 0, coefs, dstRgb ? 1 : 0, 0, 1 << 16, 1 << 16);
  const uint8_t* const* src = srcPlanes.data();
  sws_scale(ctx, src, srcStrides.data(), 0, kH, dstPlanes.data(), dstStrides.data());
  sws_freeContext(ctx);
}

struct Deviation {
  int maxLuma = 0, maxChroma = 0;
};

// Largest differences between our YUVA picture and swscale's 4:4:4 planes.
Deviation compareYuv444(const OpImage& yuva, const std::vector<uint8_t>& y, const std::vector<uint8_t>& u,
                        const std::vector<uint8_t>& v) {
  Deviation d;
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) {
      const uint32_t w = word(yuva, x, r);
      const size_t i = static_cast<size_t>(r) * kW + x;
      d.maxLuma = std::max(d.maxLuma, std::abs(channel(w, 0) - y[i]));
      d.maxChroma = std::max({d.maxChroma, std::abs(channel(w, 1) - u[i]), std::abs(channel(w, 2) - v[i])});
    }
  return d;
}

TEST(OpImageConvert, RgbaToYuvaMatchesSwscaleBt601) {
  Image rgba = testRgbaImage();
  Image yuva(opConvertImage(rgba.get(), OP_IMAGE_YUVA, OP_CONVERT_COPY));
  ASSERT_NE(yuva, nullptr);
  // swscale reads RGBA bytes R, G, B, A; ours are native words with R high.
  std::vector<uint8_t> packed(kW * kH * 4);
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) {
      const uint32_t w = word(*rgba, x, r);
      for (int c = 0; c < 4; ++c) packed[(r * kW + x) * 4 + c] = static_cast<uint8_t>(channel(w, c));
    }
  std::vector<uint8_t> y(kW * kH), u(kW * kH), v(kW * kH);
  swsConvert(AV_PIX_FMT_RGBA, {packed.data()}, {kW * 4}, AV_PIX_FMT_YUV444P, {y.data(), u.data(), v.data()},
             {kW, kW, kW});
  const Deviation d = compareYuv444(*yuva, y, u, v);
  EXPECT_LE(d.maxLuma, 1);
  EXPECT_LE(d.maxChroma, 1);
  EXPECT_EQ(channel(word(*yuva, 10, 10), 3), 200);  // alpha passes through
  // The source of a copy is untouched.
  EXPECT_EQ(rgba->type, OP_IMAGE_RGBA);
}

TEST(OpImageConvert, YuvaTo422To420ToRgbaMatchSwscale) {
  Image rgba = testRgbaImage();
  Image yuva(opConvertImage(rgba.get(), OP_IMAGE_YUVA, OP_CONVERT_COPY));
  std::vector<uint8_t> y(kW * kH), u(kW * kH), v(kW * kH);
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) {
      const uint32_t w = word(*yuva, x, r);
      y[r * kW + x] = static_cast<uint8_t>(channel(w, 0));
      u[r * kW + x] = static_cast<uint8_t>(channel(w, 1));
      v[r * kW + x] = static_cast<uint8_t>(channel(w, 2));
    }

  // YUVA -> 4:2:2 UYVY.
  Image uyvy(opConvertImage(yuva.get(), OP_IMAGE_UYVY, OP_CONVERT_COPY));
  ASSERT_NE(uyvy, nullptr);
  std::vector<uint8_t> swsUyvy(kW * kH * 2);
  swsConvert(AV_PIX_FMT_YUV444P, {y.data(), u.data(), v.data()}, {kW, kW, kW}, AV_PIX_FMT_UYVY422, {swsUyvy.data()},
             {kW * 2});
  int lumaDev = 0, chromaDev = 0;
  for (int r = 0; r < kH; ++r)
    for (int i = 0; i < kW * 2; ++i) {
      const int d = std::abs(uyvy->data[r * uyvy->bytesPerRow + i] - swsUyvy[r * kW * 2 + i]);
      (i & 1 ? lumaDev : chromaDev) = std::max(i & 1 ? lumaDev : chromaDev, d);
    }
  EXPECT_EQ(lumaDev, 0);
  EXPECT_LE(chromaDev, 3);  // swscale takes one sample of a pair, we take their mean

  // 4:2:2 -> 4:2:0, both from our UYVY picture.
  Image planar(opConvertImage(uyvy.get(), OP_IMAGE_YUV420P, OP_CONVERT_COPY));
  ASSERT_NE(planar, nullptr);
  std::vector<uint8_t> sy(kW * kH), su(kW * kH / 4), sv(kW * kH / 4);
  swsConvert(AV_PIX_FMT_UYVY422, {uyvy->data}, {static_cast<int>(uyvy->bytesPerRow)}, AV_PIX_FMT_YUV420P,
             {sy.data(), su.data(), sv.data()}, {kW, kW / 2, kW / 2});
  lumaDev = chromaDev = 0;
  for (int i = 0; i < kW * kH; ++i) lumaDev = std::max(lumaDev, std::abs(planar->data[i] - sy[i]));
  for (int r = 0; r < kH / 2; ++r)
    for (int x = 0; x < kW / 2; ++x) {
      chromaDev = std::max(chromaDev, std::abs(planar->planeU[r * planar->bytesPerRowU + x] - su[r * kW / 2 + x]));
      chromaDev = std::max(chromaDev, std::abs(planar->planeV[r * planar->bytesPerRowV + x] - sv[r * kW / 2 + x]));
    }
  EXPECT_EQ(lumaDev, 0);
  EXPECT_LE(chromaDev, 1);

  // 4:2:0 -> RGBA.
  Image back(opConvertImage(planar.get(), OP_IMAGE_RGBA, OP_CONVERT_COPY));
  ASSERT_NE(back, nullptr);
  std::vector<uint8_t> swsRgba(kW * kH * 4);
  swsConvert(AV_PIX_FMT_YUV420P, {planar->data, planar->planeU, planar->planeV},
             {static_cast<int>(planar->bytesPerRow), static_cast<int>(planar->bytesPerRowU),
              static_cast<int>(planar->bytesPerRowV)},
             AV_PIX_FMT_RGBA, {swsRgba.data()}, {kW * 4});
  int rgbDev = 0;
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        rgbDev = std::max(rgbDev, std::abs(channel(word(*back, x, r), c) - swsRgba[(r * kW + x) * 4 + c]));
  EXPECT_LE(rgbDev, 1);
  EXPECT_EQ(channel(word(*back, 3, 3), 3), 255);  // 4:2:0 has no alpha
}

TEST(OpImageConvert, YuvaToRgbaAnd420To422To444MatchSwscale) {
  Image rgba = testRgbaImage();
  Image yuva(opConvertImage(rgba.get(), OP_IMAGE_YUVA, OP_CONVERT_COPY));
  std::vector<uint8_t> y(kW * kH), u(kW * kH), v(kW * kH);
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) {
      const uint32_t w = word(*yuva, x, r);
      y[r * kW + x] = static_cast<uint8_t>(channel(w, 0));
      u[r * kW + x] = static_cast<uint8_t>(channel(w, 1));
      v[r * kW + x] = static_cast<uint8_t>(channel(w, 2));
    }
  // YUVA -> RGBA.
  Image back(opConvertImage(yuva.get(), OP_IMAGE_RGBA, OP_CONVERT_COPY));
  std::vector<uint8_t> swsRgba(kW * kH * 4);
  swsConvert(AV_PIX_FMT_YUV444P, {y.data(), u.data(), v.data()}, {kW, kW, kW}, AV_PIX_FMT_RGBA, {swsRgba.data()},
             {kW * 4});
  int rgbDev = 0;
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        rgbDev = std::max(rgbDev, std::abs(channel(word(*back, x, r), c) - swsRgba[(r * kW + x) * 4 + c]));
  EXPECT_LE(rgbDev, 1);
  EXPECT_EQ(channel(word(*back, 5, 5), 3), 200);

  // 4:2:0 -> 4:2:2 (chroma rows repeated).
  Image planar(opConvertImage(yuva.get(), OP_IMAGE_YUV420P, OP_CONVERT_COPY));
  Image uyvy(opConvertImage(planar.get(), OP_IMAGE_UYVY, OP_CONVERT_COPY));
  std::vector<uint8_t> swsUyvy(kW * kH * 2);
  swsConvert(AV_PIX_FMT_YUV420P, {planar->data, planar->planeU, planar->planeV},
             {static_cast<int>(planar->bytesPerRow), static_cast<int>(planar->bytesPerRowU),
              static_cast<int>(planar->bytesPerRowV)},
             AV_PIX_FMT_UYVY422, {swsUyvy.data()}, {kW * 2});
  int dev = 0;
  for (int r = 0; r < kH; ++r)
    for (int i = 0; i < kW * 2; ++i)
      dev = std::max(dev, std::abs(uyvy->data[r * uyvy->bytesPerRow + i] - swsUyvy[r * kW * 2 + i]));
  EXPECT_LE(dev, 1);

  // 4:2:2 -> YUVA (chroma samples repeated).
  Image full(opConvertImage(uyvy.get(), OP_IMAGE_YUVA, OP_CONVERT_COPY));
  std::vector<uint8_t> sy(kW * kH), su(kW * kH), sv(kW * kH);
  swsConvert(AV_PIX_FMT_UYVY422, {uyvy->data}, {static_cast<int>(uyvy->bytesPerRow)}, AV_PIX_FMT_YUV444P,
             {sy.data(), su.data(), sv.data()}, {kW, kW, kW});
  const Deviation d = compareYuv444(*full, sy, su, sv);
  EXPECT_EQ(d.maxLuma, 0);
  EXPECT_LE(d.maxChroma, 1);
  EXPECT_EQ(channel(word(*full, 1, 1), 3), 255);
}

TEST(OpImageConvert, PlanarAndPackedForms422AgreeAndGreyAndYuv24RoundTrip) {
  Image rgba = testRgbaImage();
  Image yuva(opConvertImage(rgba.get(), OP_IMAGE_YUVA, OP_CONVERT_COPY));
  // Types 0, 2 and 4 hold the same 4:2:2 samples.
  Image viaUyvy(opConvertImage(yuva.get(), OP_IMAGE_UYVY, OP_CONVERT_COPY));
  Image viaField(opConvertImage(yuva.get(), OP_IMAGE_FIELD, OP_CONVERT_COPY));
  Image viaPlanar(opConvertImage(yuva.get(), OP_IMAGE_YUV422P, OP_CONVERT_COPY));
  ASSERT_TRUE(viaUyvy && viaField && viaPlanar);
  ASSERT_NE(opConvertImage(viaUyvy.get(), OP_IMAGE_YUVA, 0), nullptr);
  ASSERT_NE(opConvertImage(viaField.get(), OP_IMAGE_YUVA, 0), nullptr);
  ASSERT_NE(opConvertImage(viaPlanar.get(), OP_IMAGE_YUVA, 0), nullptr);
  EXPECT_EQ(std::memcmp(viaUyvy->data, viaField->data, kW * kH * 4), 0);
  EXPECT_EQ(std::memcmp(viaUyvy->data, viaPlanar->data, kW * kH * 4), 0);

  // Three bytes a pixel keep Y, U, V exactly; alpha becomes opaque.
  Image yuv24(opConvertImage(yuva.get(), OP_IMAGE_YUV24, OP_CONVERT_COPY));
  const uint32_t first = word(*yuva, 0, 0);
  EXPECT_EQ(yuv24->data[0], channel(first, 2));  // bytes V, U, Y
  EXPECT_EQ(yuv24->data[1], channel(first, 1));
  EXPECT_EQ(yuv24->data[2], channel(first, 0));
  ASSERT_NE(opConvertImage(yuv24.get(), OP_IMAGE_YUVA, 0), nullptr);
  EXPECT_EQ(word(*yuv24, 7, 9), (word(*yuva, 7, 9) & ~0xFFu) | 0xFFu);

  // Grey levels: 0 and 255 are video black and white.
  Image grey = alloc(3, 1, OP_IMAGE_BYTE);
  grey->data[0] = 0;
  grey->data[1] = 128;
  grey->data[2] = 255;
  Image greyYuva(opConvertImage(grey.get(), OP_IMAGE_YUVA, OP_CONVERT_COPY));
  EXPECT_EQ(word(*greyYuva, 0, 0), 0x108080FFu);
  EXPECT_EQ(word(*greyYuva, 2, 0), 0xEB8080FFu);
  Image greyBack(opConvertImage(greyYuva.get(), OP_IMAGE_BYTE, OP_CONVERT_COPY));
  EXPECT_EQ(greyBack->data[0], 0);
  EXPECT_EQ(greyBack->data[1], 128);
  EXPECT_EQ(greyBack->data[2], 255);

  // Compressed frames convert to nothing else.
  Image dv = alloc(720, 288, OP_IMAGE_DV);
  EXPECT_EQ(opConvertImage(dv.get(), OP_IMAGE_YUVA, OP_CONVERT_COPY), nullptr);
  EXPECT_EQ(errno, static_cast<int>((OPC_MODULE << 16) | OPC_ERR_TYPE));
}

TEST(OpImageConvert, InPlaceKeepsTheRecordAndItsMetadata) {
  Image image = alloc(4, 2, OP_IMAGE_YUVA, 4);
  for (int x = 0; x < 4; ++x) setWord(*image, x, 0, 0x108080FFu);
  image->pixelAspect = 1422;
  image->mode3D = 1;
  image->xOffset = -3;
  image->cropX = 2;
  OpImage* same = image.get();
  ASSERT_EQ(opConvertImage(image.get(), OP_IMAGE_RGBA, 0), same);
  EXPECT_EQ(same->type, OP_IMAGE_RGBA);
  EXPECT_EQ(same->pixelAspect, 1422);
  EXPECT_EQ(same->mode3D, 1);
  EXPECT_EQ(same->xOffset, -3);
  EXPECT_EQ(same->cropX, 2);
  EXPECT_EQ(same->flags, 4u);
  // Black in YUVA is black in RGB.
  EXPECT_EQ(word(*same, 0, 0) & 0xFFFFFF00u, 0u);
  // The same type: in place is a no-op, a copy is a clone.
  EXPECT_EQ(opConvertImage(image.get(), OP_IMAGE_RGBA, 0), same);
  Image copy(opConvertImage(image.get(), OP_IMAGE_RGBA, OP_CONVERT_COPY));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), same);
  EXPECT_EQ(copy->pixelAspect, 1422);
}

TEST(OpImageConvert, FieldFlagsSplitAndJoinFrames) {
  const int w = 6, h = 6;
  Image frame = alloc(w, h, OP_IMAGE_YUVA);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) setWord(*frame, x, y, (uint32_t(30 + 20 * y) << 24) | 0x008080FFu);
  Image even = alloc(w, h / 2, OP_IMAGE_UYVY);
  Image odd = alloc(w, h / 2, OP_IMAGE_UYVY);
  ASSERT_EQ(opConvertImage2(frame.get(), even.get(), OP_FIELD_FROM_FRAME), 0);
  ASSERT_EQ(opConvertImage2(frame.get(), odd.get(), OP_FIELD_FROM_FRAME | OP_FIELD_ODD), 0);
  for (int r = 0; r < h / 2; ++r) {
    EXPECT_EQ(even->data[r * even->bytesPerRow + 1], 30 + 40 * r);
    EXPECT_EQ(odd->data[r * odd->bytesPerRow + 1], 50 + 40 * r);
  }
  Image joined = alloc(w, h, OP_IMAGE_YUVA);
  ASSERT_EQ(opConvertImage2(even.get(), joined.get(), OP_FIELD_INTO_FRAME), 0);
  ASSERT_EQ(opConvertImage2(odd.get(), joined.get(), OP_FIELD_INTO_FRAME | OP_FIELD_ODD), 0);
  for (int y = 0; y < h; ++y) EXPECT_EQ(word(*joined, 1, y), word(*frame, 1, y)) << y;
  // A frame of the wrong height only fills the rows it has.
  Image shortFrame = alloc(w, 3, OP_IMAGE_YUVA);
  EXPECT_EQ(opConvertImage2(even.get(), shortFrame.get(), OP_FIELD_INTO_FRAME | OP_FIELD_ODD), 0);
  EXPECT_EQ(opConvertImage2(nullptr, joined.get(), 0), -1);
}

// ---------------------------------------------------------------- scaling

// The area average computed directly: every destination pixel is the mean
// of the source area it covers, in double precision.
std::vector<double> areaAverage(const std::vector<double>& src, int sw, int sh, int dw, int dh) {
  std::vector<double> out(static_cast<size_t>(dw) * dh);
  const double fx = double(sw) / dw, fy = double(sh) / dh;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const double x0 = x * fx, x1 = (x + 1) * fx, y0 = y * fy, y1 = (y + 1) * fy;
      double sum = 0, area = 0;
      for (int j = int(y0); j < sh && j < y1; ++j)
        for (int i = int(x0); i < sw && i < x1; ++i) {
          const double a = (std::min(x1, i + 1.0) - std::max(x0, double(i))) * (std::min(y1, j + 1.0) - std::max(y0, double(j)));
          if (a <= 0) continue;
          sum += a * src[static_cast<size_t>(j) * sw + i];
          area += a;
        }
      out[static_cast<size_t>(y) * dw + x] = sum / area;
    }
  return out;
}

TEST(OpImageScale, DownAndUpMatchADirectAreaAverage) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{64, 48, 24, 20}, {97, 31, 13, 7}, {10, 7, 23, 16}, {5, 5, 5, 5}, {33, 1, 7, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    Image src = alloc(c.sw, c.sh, OP_IMAGE_YUVA);
    std::vector<std::vector<double>> planes(4, std::vector<double>(c.sw * c.sh));
    unsigned seed = 12345;
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) {
        uint32_t w = 0;
        for (int ch = 0; ch < 4; ++ch) {
          seed = seed * 1103515245u + 12345u;
          const int v = ch == 0 ? (x * 37 + y * 11) % 256 : int((seed >> 16) & 0xFF);
          planes[ch][y * c.sw + x] = v;
          w |= uint32_t(v) << (24 - 8 * ch);
        }
        setWord(*src, x, y, w);
      }
    Image dst = alloc(c.dw, c.dh, OP_IMAGE_YUVA);
    ASSERT_EQ(opScaleImage(src.get(), dst.get(), 0), 0);
    int worst = 0;
    for (int ch = 0; ch < 4; ++ch) {
      const std::vector<double> expect = areaAverage(planes[ch], c.sw, c.sh, c.dw, c.dh);
      for (int y = 0; y < c.dh; ++y)
        for (int x = 0; x < c.dw; ++x)
          worst = std::max(worst, int(std::lround(std::abs(channel(word(*dst, x, y), ch) - expect[y * c.dw + x]) * 100)));
    }
    EXPECT_LE(worst, 100) << "largest difference, hundredths of a level";
  }
}

TEST(OpImageScale, PlanarAndConvertingScales) {
  // A 4:2:0 picture scales plane by plane: flat planes stay flat.
  Image src = alloc(40, 30, OP_IMAGE_YUV420P);
  std::memset(src->data, 100, 40 * 30);
  std::memset(src->planeU, 60, 20 * 15);
  std::memset(src->planeV, 200, 20 * 15);
  Image dst = alloc(18, 12, OP_IMAGE_YUV420P);
  ASSERT_EQ(opScaleImage(src.get(), dst.get(), 0), 0);
  EXPECT_EQ(dst->data[17 + 11 * 18], 100);
  EXPECT_EQ(dst->planeU[8 + 5 * 9], 60);
  EXPECT_EQ(dst->planeV[0], 200);
  // Another type is converted into the destination's.
  Image yuva = alloc(9, 6, OP_IMAGE_YUVA);
  ASSERT_EQ(opScaleImage(src.get(), yuva.get(), 0), 0);
  EXPECT_EQ(word(*yuva, 4, 4), (100u << 24) | (60u << 16) | (200u << 8) | 255u);
  // A UYVY picture goes through YUVA and keeps its samples.
  Image uyvy(opConvertImage(yuva.get(), OP_IMAGE_UYVY, OP_CONVERT_COPY));
  Image uyvySmall = alloc(4, 3, OP_IMAGE_UYVY);
  ASSERT_EQ(opScaleImage(uyvy.get(), uyvySmall.get(), 0), 0);
  EXPECT_EQ(uyvySmall->data[0], 60);
  EXPECT_EQ(uyvySmall->data[1], 100);
  EXPECT_EQ(uyvySmall->data[2], 200);
  // The toolkit's own 32-bit type scales channel by channel, like RGBA.
  Image gui = alloc(7, 5, OP_IMAGE_GUI32, OP_ALLOC_NO_DATA), rgba = alloc(7, 5, OP_IMAGE_RGBA);
  for (int i = 0; i < 7 * 5 * 4; ++i) rgba->data[i] = static_cast<uint8_t>(i * 7);
  gui->data = rgba->data;
  Image guiSmall = alloc(3, 2, OP_IMAGE_GUI32), rgbaSmall = alloc(3, 2, OP_IMAGE_RGBA);
  ASSERT_EQ(opScaleImage(gui.get(), guiSmall.get(), 0), 0);
  ASSERT_EQ(opScaleImage(rgba.get(), rgbaSmall.get(), 0), 0);
  EXPECT_EQ(std::memcmp(guiSmall->data, rgbaSmall->data, 3 * 2 * 4), 0);
  gui->data = nullptr;
  EXPECT_EQ(opConvertImage(guiSmall.get(), OP_IMAGE_YUVA, OP_CONVERT_COPY), nullptr);
  Image dv = alloc(720, 288, OP_IMAGE_DV);
  Image dv2 = alloc(720, 288, OP_IMAGE_DV);
  EXPECT_EQ(opScaleImage(dv.get(), dv2.get(), 0), -1);
}

TEST(OpImageScale, FrameScaleLetterboxesByPixelAspect) {
  // A 16:9 PAL frame shown in a 4:3 PAL frame: full width, 432 of 576 lines.
  Image src = alloc(720, 576, OP_IMAGE_YUVA);
  for (int i = 0; i < 720 * 576; ++i) reinterpret_cast<uint32_t*>(src->data)[i] = 0xA05070FFu;
  src->pixelAspect = 1422;
  Image dst = alloc(720, 576, OP_IMAGE_UYVY);
  dst->pixelAspect = 1067;
  ASSERT_EQ(opFrameScale(src.get(), dst.get(), 0), 0);
  auto luma = [&](int x, int y) { return dst->data[y * dst->bytesPerRow + 2 * x + 1]; };
  EXPECT_EQ(luma(360, 71), 16);
  EXPECT_EQ(luma(360, 72), 0xA0);
  EXPECT_EQ(luma(0, 300), 0xA0);
  EXPECT_EQ(luma(719, 503), 0xA0);
  EXPECT_EQ(luma(360, 504), 16);
  EXPECT_EQ(dst->data[1], 16);
  EXPECT_EQ(dst->data[0], 128);

  // Fields stay apart: a frame whose odd lines are white keeps them white.
  Image lines = alloc(8, 8, OP_IMAGE_YUVA);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) setWord(*lines, x, y, y & 1 ? 0xEB8080FFu : 0x108080FFu);
  Image half = alloc(4, 4, OP_IMAGE_YUVA);
  lines->pixelAspect = half->pixelAspect = 1000;
  ASSERT_EQ(opFrameScale(lines.get(), half.get(), 0), 0);
  EXPECT_EQ(word(*half, 1, 0), 0x108080FFu);
  EXPECT_EQ(word(*half, 1, 1), 0xEB8080FFu);
  ASSERT_EQ(opFrameScale(lines.get(), half.get(), OP_FRAME_PROGRESSIVE), 0);
  EXPECT_NE(word(*half, 1, 0), 0x108080FFu);  // blended as one picture
}

// ------------------------------------------------------------ other calls

TEST(OpImageCopy, CloneCopyDataAndFieldOrder) {
  Image src = alloc(5, 4, OP_IMAGE_YUV420P);
  for (int i = 0; i < 20; ++i) src->data[i] = static_cast<uint8_t>(i);
  src->planeU[2] = 77;
  src->pixelAspect = 889;
  Image clone(opCloneImage(src.get(), 0));
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->data, src->data);
  EXPECT_EQ(clone->data[19], 19);
  EXPECT_EQ(clone->planeU[2], 77);
  EXPECT_EQ(clone->pixelAspect, 889);

  Image other = alloc(3, 2, OP_IMAGE_YUV420P);
  ASSERT_EQ(opCopyImageData(src.get(), other.get()), 0);
  EXPECT_EQ(other->data[3 + 1], 6);  // row 1 of the source starts at 5
  Image wrongType = alloc(5, 4, OP_IMAGE_YUVA);
  EXPECT_EQ(opCopyImageData(src.get(), wrongType.get()), -1);

  Image frame = alloc(2, 4, OP_IMAGE_BYTE);
  for (int y = 0; y < 4; ++y) frame->data[2 * y] = frame->data[2 * y + 1] = static_cast<uint8_t>(10 * (y + 1));
  ASSERT_EQ(opChangeFieldOrder(frame.get(), 1), 0);
  EXPECT_EQ(frame->data[0], 10);
  EXPECT_EQ(frame->data[2], 10);
  EXPECT_EQ(frame->data[6], 30);
  ASSERT_EQ(opChangeFieldOrder(frame.get(), 2), 0);
  EXPECT_EQ(frame->data[0], 10);
  EXPECT_EQ(frame->data[4], 30);
  EXPECT_EQ(frame->data[6], 30);
  EXPECT_EQ(opChangeFieldOrder(frame.get(), 3), -1);
  EXPECT_EQ(opChangeFieldOrder(nullptr, 1), -1);
}

}  // namespace
