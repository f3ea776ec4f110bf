// Byte layouts and colour conversions checked against FFmpeg: its pixel
// format descriptors say where each component lives, and libswscale converts
// the same test pictures for comparison.
extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>

#include "pixeltest.h"

using namespace pixeltest;

namespace {

// A picture in one of FFmpeg's formats, rows packed without padding.
struct Picture {
  AVPixelFormat format;
  int w, h;
  std::vector<uint8_t> bytes;
  uint8_t* data[4] = {};
  int linesize[4] = {};

  Picture(AVPixelFormat f, int width, int height) : format(f), w(width), h(height) {
    bytes.resize(static_cast<size_t>(av_image_get_buffer_size(f, w, h, 1)));
    av_image_fill_arrays(data, linesize, bytes.data(), f, w, h, 1);
  }
  // One component of a row, widened as FFmpeg's descriptor reads it.
  std::vector<int> component(int row, int c) const {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    std::vector<uint16_t> v(static_cast<size_t>(w));
    const uint8_t* planes[4] = {data[0], data[1], data[2], data[3]};
    av_read_image_line2(v.data(), planes, linesize, desc, 0, row, c, w, 0, 2);
    return {v.begin(), v.end()};
  }
};

// libswscale without scaling: point sampling, exact rounding, no dithering.
void swsConvert(const Picture& from, Picture& to, bool tvIn, bool fullOut) {
  SwsContext* ctx = sws_alloc_context();
  av_opt_set_int(ctx, "srcw", from.w, 0);
  av_opt_set_int(ctx, "srch", from.h, 0);
  av_opt_set_int(ctx, "src_format", from.format, 0);
  av_opt_set_int(ctx, "dstw", to.w, 0);
  av_opt_set_int(ctx, "dsth", to.h, 0);
  av_opt_set_int(ctx, "dst_format", to.format, 0);
  av_opt_set_int(ctx, "sws_flags", SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, 0);
  av_opt_set(ctx, "sws_dither", "none", 0);
  av_opt_set_int(ctx, "src_range", tvIn ? 0 : 1, 0);
  av_opt_set_int(ctx, "dst_range", fullOut ? 1 : 0, 0);
  ASSERT_GE(sws_init_context(ctx, nullptr, nullptr), 0);
  const uint8_t* src[4] = {from.data[0], from.data[1], from.data[2], from.data[3]};
  sws_scale(ctx, src, from.linesize, 0, from.h, to.data, to.linesize);
  sws_freeContext(ctx);
}

// Largest difference of one component between two pictures' rows.
int worstDifference(const Picture& a, int ca, const Picture& b, int cb, int shiftA = 0, int shiftB = 0) {
  int worst = 0;
  for (int r = 0; r < a.h; ++r) {
    const auto x = a.component(r, ca), y = b.component(r, cb);
    for (int i = 0; i < a.w; ++i) worst = std::max(worst, std::abs((x[i] << shiftA) - (y[i] << shiftB)));
  }
  return worst;
}

constexpr int kW = 37, kH = 5;  // odd width: a last pixel without a 4:2:2 partner

// Random 4:2:2 video at video levels.
Picture randomUyvy(uint32_t seed) {
  Picture p(AV_PIX_FMT_UYVY422, kW + 1, kH);  // FFmpeg rows hold whole pairs
  Lcg rng{seed};
  for (size_t i = 0; i < p.bytes.size(); i += 2) {
    p.bytes[i] = static_cast<uint8_t>(rng.between(16, 240));
    p.bytes[i + 1] = static_cast<uint8_t>(rng.between(16, 235));
  }
  return p;
}

}  // namespace

TEST(FFmpegLayouts, FilledPixelsSitWhereFFmpegsDescriptorsLookForThem) {
  // Y 0x5A, U 0x3C, V 0xC8; converted R 0xA2, G 0x42, B 0x16.
  const uint32_t colour = 0x5A3CC8FF;
  struct Case {
    const char* name;
    int format;
    AVPixelFormat ffmpeg;
    std::vector<int> components;  // in the descriptor's component order
  } cases[] = {
      {"uyvy422", 1, AV_PIX_FMT_UYVY422, {0x5A, 0x3C, 0xC8}},
      {"yuyv422", 2, AV_PIX_FMT_YUYV422, {0x5A, 0x3C, 0xC8}},
      {"rgb565le", 3, AV_PIX_FMT_RGB565LE, {0xA2 >> 3, 0x42 >> 2, 0x16 >> 3}},
      {"bgra", 10, AV_PIX_FMT_BGRA, {0xA2, 0x42, 0x16, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(c.ffmpeg, 6, 1);
    vgcRectFill(colour, p.data[0], c.format, static_cast<uint32_t>(p.linesize[0]), 0, 0, 0, 6, 1, 0);
    for (size_t k = 0; k < c.components.size(); ++k) {
      const auto values = p.component(0, static_cast<int>(k));
      const int count = (k == 0 || c.format > 2) ? 6 : 3;  // 4:2:2 has one chroma sample per pair
      for (int i = 0; i < count; ++i) EXPECT_EQ(values[i], c.components[k]) << "component " << k << " pixel " << i;
    }
  }
  // RGBA words are FFmpeg's abgr, 24-bit RGB is its bgr24.
  Picture abgr(AV_PIX_FMT_ABGR, 1, 1), bgr24(AV_PIX_FMT_BGR24, 1, 1);
  const auto argb = wordsAsBytes({0x80A24216});
  vgcConvert(argb.data(), 8, 4, 0, 0, 1, 1, abgr.data[0], 8, 0);
  EXPECT_EQ(abgr.component(0, 0)[0], 0xA2);
  EXPECT_EQ(abgr.component(0, 1)[0], 0x42);
  EXPECT_EQ(abgr.component(0, 2)[0], 0x16);
  EXPECT_EQ(abgr.component(0, 3)[0], 0x80);
  const uint16_t rgb[3] = {0xA2, 0x42, 0x16};
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AV_PIX_FMT_BGR24);
  for (int k = 0; k < 3; ++k) av_write_image_line2(&rgb[k], bgr24.data, bgr24.linesize, desc, 0, 0, k, 1, 2);
  auto out = unitsAsBytes({0});
  vgcCopyRect(bgr24.data[0], 10, 3, out.data(), 3, 2, 1, 1, 0);
  EXPECT_EQ(unit(out, 0), (0xA2 >> 3) << 11 | (0x42 >> 2) << 5 | 0x16 >> 3);
}

TEST(FFmpegConversions, StudioRangeAgreesWithSwscaleTvRange) {
  // 4:2:2 video to ARGB words (FFmpeg's bgra), directly and through 24-bit YUV:
  // the 1/4096 coefficients land within one step of swscale's.
  const Picture video = randomUyvy(7);
  Picture reference(AV_PIX_FMT_BGRA, kW + 1, kH);
  swsConvert(video, reference, true, true);
  Picture ours(AV_PIX_FMT_BGRA, kW + 1, kH);
  vgcConvert(video.data[0], 3, video.linesize[0], 0, 0, kW + 1, kH, ours.data[0], 10, 4);
  for (int c = 0; c < 3; ++c) EXPECT_LE(worstDifference(ours, c, reference, c), 1) << "component " << c;
  EXPECT_EQ(worstDifference(ours, 3, reference, 3), 0);

  // The same pixels as {V, U, Y} triplets, and FFmpeg's yuv444p of them.
  Picture planar(AV_PIX_FMT_YUV444P, kW, kH);
  std::vector<uint8_t> triplets(3 * kW * kH);
  for (int r = 0; r < kH; ++r) {
    const auto y = video.component(r, 0), u = video.component(r, 1), v = video.component(r, 2);
    for (int i = 0; i < kW; ++i) {
      uint8_t* t = &triplets[3 * (r * kW + i)];
      t[0] = static_cast<uint8_t>(v[i / 2]), t[1] = static_cast<uint8_t>(u[i / 2]), t[2] = static_cast<uint8_t>(y[i]);
      planar.data[0][r * planar.linesize[0] + i] = t[2];
      planar.data[1][r * planar.linesize[1] + i] = t[1];
      planar.data[2][r * planar.linesize[2] + i] = t[0];
    }
  }
  Picture reference444(AV_PIX_FMT_BGRA, kW, kH), ours444(AV_PIX_FMT_BGRA, kW, kH);
  swsConvert(planar, reference444, true, true);
  vgcConvert(triplets.data(), 9, 3 * kW, 0, 0, kW, kH, ours444.data[0], 10, 4);
  for (int c = 0; c < 3; ++c) EXPECT_LE(worstDifference(ours444, c, reference444, c), 1) << "component " << c;

  // Into RGB565: the studio conversion truncated to 5/6/5 bits, within one step.
  Picture reference565(AV_PIX_FMT_RGB565LE, kW, kH), ours565(AV_PIX_FMT_RGB565LE, kW, kH);
  swsConvert(planar, reference565, true, true);
  vgcCopyAndConvertRect(triplets.data(), 9, 3 * kW, ours565.data[0], 3, ours565.linesize[0], 0, 0, kW, kH, 4);
  for (int c = 0; c < 3; ++c) EXPECT_LE(worstDifference(ours565, c, reference565, c), 1) << "component " << c;
}

TEST(FFmpegConversions, PackedVideoWidensAndNarrowsLikeSwscale) {
  // 4:2:2 to AYUV words: FFmpeg's yuv444p of the same video, pixel for pixel.
  const Picture video = randomUyvy(11);
  Picture reference(AV_PIX_FMT_YUV444P, kW + 1, kH);
  swsConvert(video, reference, true, false);
  std::vector<uint8_t> ayuv(4 * (kW + 1) * kH);
  vgcCopyAndConvertRect(video.data[0], 3, video.linesize[0], ayuv.data(), 4, 4 * (kW + 1), 0, 0, kW + 1, kH, 0);
  for (int r = 0; r < kH; ++r)
    for (int i = 0; i <= kW; ++i) {
      const uint8_t* p = &ayuv[4 * (r * (kW + 1) + i)];  // bytes V, U, Y, alpha
      ASSERT_EQ(p[2], reference.data[0][r * reference.linesize[0] + i]) << r << "," << i;
      ASSERT_EQ(p[1], reference.data[1][r * reference.linesize[1] + i]) << r << "," << i;
      ASSERT_EQ(p[0], reference.data[2][r * reference.linesize[2] + i]) << r << "," << i;
      ASSERT_EQ(p[3], 255);
    }

  // YUVA words to 4:2:2 over a picture whose chroma is even per pair: FFmpeg's uyvy422 of it.
  Picture planar(AV_PIX_FMT_YUV444P, kW + 1, kH);
  std::vector<uint8_t> yuva(4 * (kW + 1) * kH);
  Lcg rng{3};
  for (int r = 0; r < kH; ++r)
    for (int i = 0; i <= kW; i += 2) {
      const int u = rng.between(16, 240), v = rng.between(16, 240);
      for (int k = 0; k < 2; ++k) {
        const int y = rng.between(17, 235);
        planar.data[0][r * planar.linesize[0] + i + k] = static_cast<uint8_t>(y);
        planar.data[1][r * planar.linesize[1] + i + k] = static_cast<uint8_t>(u);
        planar.data[2][r * planar.linesize[2] + i + k] = static_cast<uint8_t>(v);
        const uint32_t w = static_cast<uint32_t>(y) << 24 | static_cast<uint32_t>(u) << 16 |
                           static_cast<uint32_t>(v) << 8 | 0xFF;
        std::memcpy(&yuva[4 * (r * (kW + 1) + i + k)], &w, 4);
      }
    }
  Picture reference422(AV_PIX_FMT_UYVY422, kW + 1, kH), ours422(AV_PIX_FMT_UYVY422, kW + 1, kH);
  swsConvert(planar, reference422, true, false);
  vgcConvert(yuva.data(), 5, 4 * (kW + 1), 0, 0, kW + 1, kH, ours422.data[0], 1, 0);
  EXPECT_EQ(hex(ours422.bytes), hex(reference422.bytes));
}

TEST(FFmpegConversions, RgbLayoutsAgreeWithSwscale) {
  Lcg rng{5};
  // bgra to rgb565le: both keep the top bits.
  Picture bgra(AV_PIX_FMT_BGRA, kW, kH);
  for (auto& b : bgra.bytes) b = rng.next();
  Picture reference565(AV_PIX_FMT_RGB565LE, kW, kH), ours565(AV_PIX_FMT_RGB565LE, kW, kH);
  swsConvert(bgra, reference565, false, true);
  vgcCopyRect(bgra.data[0], 8, bgra.linesize[0], ours565.data[0], 3, ours565.linesize[0], kW, kH, 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(worstDifference(ours565, c, reference565, c), 0) << "component " << c;

  // bgr24 to rgb565le.
  Picture bgr24(AV_PIX_FMT_BGR24, kW, kH);
  for (auto& b : bgr24.bytes) b = rng.next();
  Picture fromBgr(AV_PIX_FMT_RGB565LE, kW, kH), fromBgrRef(AV_PIX_FMT_RGB565LE, kW, kH);
  swsConvert(bgr24, fromBgrRef, false, true);
  vgcCopyRect(bgr24.data[0], 10, bgr24.linesize[0], fromBgr.data[0], 3, fromBgr.linesize[0], kW, kH, 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(worstDifference(fromBgr, c, fromBgrRef, c), 0) << "component " << c;

  // bgra to abgr and back: exact.
  Picture abgr(AV_PIX_FMT_ABGR, kW, kH), abgrRef(AV_PIX_FMT_ABGR, kW, kH);
  swsConvert(bgra, abgrRef, false, true);
  vgcConvert(bgra.data[0], 8, bgra.linesize[0], 0, 0, kW, kH, abgr.data[0], 8, 0);
  EXPECT_EQ(abgr.bytes, abgrRef.bytes);
  Picture back(AV_PIX_FMT_BGRA, kW, kH);
  vgcConvert(abgr.data[0], 6, abgr.linesize[0], 0, 0, kW, kH, back.data[0], 10, 0);
  EXPECT_EQ(back.bytes, bgra.bytes);

  // rgb565le to bgra: ours widens without repeating the top bits into the low
  // ones (and keeps green's top five bits only), so up to 7 apart.
  Picture rgb565(AV_PIX_FMT_RGB565LE, kW, kH);
  for (size_t i = 0; i < rgb565.bytes.size(); i += 2) {
    uint16_t v;
    do v = static_cast<uint16_t>(rng.next() | rng.next() << 8);
    while (v == 0xF81F || v == 0x0842);
    std::memcpy(&rgb565.bytes[i], &v, 2);
  }
  Picture widened(AV_PIX_FMT_BGRA, kW, kH), widenedRef(AV_PIX_FMT_BGRA, kW, kH);
  swsConvert(rgb565, widenedRef, false, true);
  vgcConvert(rgb565.data[0], 4, rgb565.linesize[0], 0, 0, kW, kH, widened.data[0], 10, 0);
  for (int c = 0; c < 3; ++c) EXPECT_LE(worstDifference(widened, c, widenedRef, c), 7) << "component " << c;
  Picture widenedRect(AV_PIX_FMT_BGRA, kW, kH);
  vgcCopyAndConvertRect(rgb565.data[0], 4, rgb565.linesize[0], widenedRect.data[0], 10, widenedRect.linesize[0], 0, 0,
                        kW, kH, 0);
  for (int c = 0; c < 3; ++c) EXPECT_LE(worstDifference(widenedRect, c, widenedRef, c), 7) << "component " << c;
}
