// The title engine's resampler beside libswscale's area scaler (and, for the
// enlargement, its bilinear one) on the same one-byte pictures: a mask shape
// reduced to a character's size, texture alpha reduced to a PAL frame, and a
// small shape enlarged. Bytes per second count the source picture. Before
// timing, the resampler's bytes are checked against its earlier
// double-precision implementation, which they must match exactly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "resample.h"
#include "resample_reference.h"
#include "resamplekernels.h"

namespace {

struct Sizes {
  int sw, sh, dw, dh;
};
constexpr Sizes kSizes[] = {{1024, 1024, 100, 100}, {1920, 1080, 720, 576}, {64, 64, 300, 300}};

std::vector<uint8_t> shape(int w, int h) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
  return v;
}

void BM_TitleResample(benchmark::State& state) {
  const Sizes s = kSizes[state.range(0)];
  const std::vector<uint8_t> src = shape(s.sw, s.sh);
  std::vector<uint8_t> dst(static_cast<size_t>(s.dw) * s.dh);
  std::vector<uint8_t> want(dst.size());
  const PixelBufferDesc from{const_cast<uint8_t*>(src.data()), s.sw, 0, 0, s.sw, s.sh, 1};
  const PixelBufferDesc to{want.data(), s.dw, 0, 0, s.dw, s.dh, 1};
  resample_reference::resample(from, to);
  if (scaleImagePixels(src.data(), dst.data(), s.sw, s.sh, s.dw, s.dh) != 0 || dst != want) {
    state.SkipWithError("the resampled bytes differ from the double-precision reference");
    return;
  }
  for (auto _ : state) {
    scaleImagePixels(src.data(), dst.data(), s.sw, s.sh, s.dw, s.dh);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.sw * s.sh);
}

// The same through the portable code alone, as on a processor without AVX2.
void BM_TitleResamplePortable(benchmark::State& state) {
  const Sizes s = kSizes[state.range(0)];
  std::vector<uint8_t> src = shape(s.sw, s.sh);
  std::vector<uint8_t> dst(static_cast<size_t>(s.dw) * s.dh);
  const PixelBufferDesc from{src.data(), s.sw, 0, 0, s.sw, s.sh, 1};
  const PixelBufferDesc to{dst.data(), s.dw, 0, 0, s.dw, s.dh, 1};
  for (auto _ : state) {
    resample_detail::resampleImageWith(&from, &to, resample_detail::Kernels::Portable);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.sw * s.sh);
}

void BM_SwsScaleGray(benchmark::State& state) {
  const Sizes s = kSizes[state.range(0)];
  const std::vector<uint8_t> src = shape(s.sw, s.sh);
  std::vector<uint8_t> dst(static_cast<size_t>(s.dw) * s.dh);
  const int flags = s.dw < s.sw ? SWS_AREA : SWS_BILINEAR;
  SwsContext* ctx =
      sws_getContext(s.sw, s.sh, AV_PIX_FMT_GRAY8, s.dw, s.dh, AV_PIX_FMT_GRAY8, flags, nullptr, nullptr, nullptr);
  const uint8_t* in[1] = {src.data()};
  const int inStride[1] = {s.sw};
  uint8_t* out[1] = {dst.data()};
  const int outStride[1] = {s.dw};
  for (auto _ : state) {
    sws_scale(ctx, in, inStride, 0, s.sh, out, outStride);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * s.sw * s.sh);
  sws_freeContext(ctx);
}

}  // namespace

BENCHMARK(BM_TitleResample)->DenseRange(0, 2);
BENCHMARK(BM_TitleResamplePortable)->DenseRange(0, 2);
BENCHMARK(BM_SwsScaleGray)->DenseRange(0, 2);
BENCHMARK_MAIN();
