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

}  // namespace

BENCHMARK(BM_OpConvertYuvaTo422);
BENCHMARK(BM_SwsConvertYuv444To422);
BENCHMARK(BM_OpScaleHdToPal);
BENCHMARK(BM_SwsScaleHdToPal);
BENCHMARK_MAIN();
