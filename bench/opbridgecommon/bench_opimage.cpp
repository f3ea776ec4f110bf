// The image library's hot paths beside libswscale doing the same work:
// YUVA to 4:2:2 conversion of a PAL frame, and area-average scaling of an
// HD frame to PAL size. Bytes per second count the source picture.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "opbridgecommon.h"

namespace {

OpImage* testFrame(int w, int h) {
  OpImage* image = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = (uint32_t(16 + (x * 7 + y) % 219) << 24) | (uint32_t(16 + x % 224) << 16) |
                         (uint32_t(16 + y % 224) << 8) | 0xFFu;
      std::memcpy(image->data + size_t(image->bytesPerRow) * y + 4 * x, &v, 4);
    }
  return image;
}

void BM_OpConvertYuvaTo422(benchmark::State& state) {
  OpImage* src = testFrame(720, 576);
  OpImage* dst = opAllocImage(720, 576, OP_IMAGE_UYVY, 0);
  for (auto _ : state) {
    opConvertImage2(src, dst, 0);
    benchmark::DoNotOptimize(dst->data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 720 * 576 * 4);
  opFreeImage(src);
  opFreeImage(dst);
}

// The same conversion in swscale: our YUVA words are the bytes A V U Y,
// which is its packed VUYA-reversed form; the nearest input it reads
// directly is 4:4:4 planar, so the planes are split first, outside the loop.
void BM_SwsConvertYuv444To422(benchmark::State& state) {
  const int w = 720, h = 576;
  std::vector<uint8_t> y(w * h, 100), u(w * h, 120), v(w * h, 140), out(w * h * 2);
  SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_YUV444P, w, h, AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr,
                                   nullptr);
  const uint8_t* src[3] = {y.data(), u.data(), v.data()};
  const int srcStride[3] = {w, w, w};
  uint8_t* dst[1] = {out.data()};
  const int dstStride[1] = {w * 2};
  for (auto _ : state) {
    sws_scale(ctx, src, srcStride, 0, h, dst, dstStride);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);  // the same YUVA picture
  sws_freeContext(ctx);
}

void BM_OpScaleHdToPal(benchmark::State& state) {
  OpImage* src = testFrame(1920, 1080);
  OpImage* dst = opAllocImage(720, 576, OP_IMAGE_YUVA, 0);
  for (auto _ : state) {
    opScaleImage(src, dst, 0);
    benchmark::DoNotOptimize(dst->data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
  opFreeImage(src);
  opFreeImage(dst);
}

// swscale's area scaler on the same 32-bit pixels (as RGBA, four channels).
void BM_SwsScaleHdToPal(benchmark::State& state) {
  OpImage* src = testFrame(1920, 1080);
  std::vector<uint8_t> out(720 * 576 * 4);
  SwsContext* ctx = sws_getContext(1920, 1080, AV_PIX_FMT_RGBA, 720, 576, AV_PIX_FMT_RGBA, SWS_AREA, nullptr,
                                   nullptr, nullptr);
  const uint8_t* in[1] = {src->data};
  const int inStride[1] = {static_cast<int>(src->bytesPerRow)};
  uint8_t* dst[1] = {out.data()};
  const int dstStride[1] = {720 * 4};
  for (auto _ : state) {
    sws_scale(ctx, in, inStride, 0, 1080, dst, dstStride);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
  sws_freeContext(ctx);
  opFreeImage(src);
}

// ---- The conversions of video display and render, on a 1920 x 1080 frame ----

constexpr int kHdWidth = 1920, kHdHeight = 1080;

OpImage* hdFrame(uint32_t type) {
  OpImage* image = opAllocImage(kHdWidth, kHdHeight, type, 0);
  const size_t luma = size_t(image->bytesPerRow) * kHdHeight;
  for (size_t i = 0; i < luma; ++i) image->data[i] = static_cast<uint8_t>(16 + (i * 7) % 219);
  if (type == OP_IMAGE_YUV420P) {
    std::memset(image->planeU, 110, size_t(image->bytesPerRowU) * kHdHeight / 2);
    std::memset(image->planeV, 150, size_t(image->bytesPerRowV) * kHdHeight / 2);
  }
  return image;
}

// One of our conversions from a frame of one type into a kept frame of another.
void convertHd(benchmark::State& state, uint32_t from, uint32_t to) {
  OpImage* src = hdFrame(from);
  OpImage* dst = opAllocImage(kHdWidth, kHdHeight, to, 0);
  for (auto _ : state) {
    opConvertImage2(src, dst, 0);
    benchmark::DoNotOptimize(dst->data);
  }
  state.SetItemsProcessed(state.iterations());
  opFreeImage(src);
  opFreeImage(dst);
}

// swscale's unscaled converter between the same layouts.
void swsConvertHd(benchmark::State& state, AVPixelFormat from, AVPixelFormat to) {
  OpImage* src = hdFrame(from == AV_PIX_FMT_YUV420P ? OP_IMAGE_YUV420P : OP_IMAGE_UYVY);
  std::vector<uint8_t> out(size_t(kHdWidth) * kHdHeight * 2);
  SwsContext* ctx = sws_getContext(kHdWidth, kHdHeight, from, kHdWidth, kHdHeight, to, SWS_POINT, nullptr, nullptr,
                                   nullptr);
  const uint8_t* in[3] = {src->data, src->planeU, src->planeV};
  const int inStride[3] = {int(src->bytesPerRow), int(src->bytesPerRowU), int(src->bytesPerRowV)};
  uint8_t* dst[3] = {out.data(), nullptr, nullptr};
  int dstStride[3] = {kHdWidth * 2, 0, 0};
  if (to == AV_PIX_FMT_YUV420P) {
    dst[1] = out.data() + size_t(kHdWidth) * kHdHeight;
    dst[2] = dst[1] + size_t(kHdWidth / 2) * (kHdHeight / 2);
    dstStride[0] = kHdWidth;
    dstStride[1] = dstStride[2] = kHdWidth / 2;
  }
  for (auto _ : state) {
    sws_scale(ctx, in, inStride, 0, kHdHeight, dst, dstStride);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  sws_freeContext(ctx);
  opFreeImage(src);
}

void BM_OpConvertHd420To422(benchmark::State& state) { convertHd(state, OP_IMAGE_YUV420P, OP_IMAGE_UYVY); }
void BM_SwsConvertHd420To422(benchmark::State& state) {
  swsConvertHd(state, AV_PIX_FMT_YUV420P, AV_PIX_FMT_UYVY422);
}
void BM_OpConvertHd422To420(benchmark::State& state) { convertHd(state, OP_IMAGE_UYVY, OP_IMAGE_YUV420P); }
void BM_SwsConvertHd422To420(benchmark::State& state) {
  swsConvertHd(state, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV420P);
}
// Our YUVA words have no swscale format, nor a converter that only unpacks
// 4:2:2 (its 4:4:4 output goes through the scaler): this one stands alone.
void BM_OpConvertHd422ToYuva(benchmark::State& state) { convertHd(state, OP_IMAGE_UYVY, OP_IMAGE_YUVA); }

}  // namespace

BENCHMARK(BM_OpConvertHd420To422)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwsConvertHd420To422)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpConvertHd422To420)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwsConvertHd422To420)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpConvertHd422ToYuva)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpConvertYuvaTo422);
BENCHMARK(BM_SwsConvertYuv444To422);
BENCHMARK(BM_OpScaleHdToPal);
BENCHMARK(BM_SwsScaleHdToPal);
BENCHMARK_MAIN();
