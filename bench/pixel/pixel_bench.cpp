// Fills, copies and 4:2:2 conversions of a full HD picture, each beside its
// baseline: memset and memcpy of the same bytes, libswscale for conversions.
extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "velmguicommon.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// Repeatable noise: the same seed gives the same bytes. The top 8 bits of the generator are taken
// because its low bits repeat after short periods. With seed 1 the first state is 1015568748,
// which gives the byte 60.
std::vector<uint8_t> picture(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> p(bytes);
  uint32_t s = seed;
  for (auto& b : p) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
  return p;
}

// Call after the loop, when the iteration count is final; bytes is the amount for one iteration.
void setBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_RectFillYuva(benchmark::State& state) {
  std::vector<uint8_t> dst(4 * kW * kH);
  for (auto _ : state) {
    vgcRectFill(0x5A3CC8FF, dst.data(), 9, 4 * kW, 0, 0, 0, kW, kH, 0);
    // Makes the compiler treat memory as observed, so the stores into a buffer that is not read
    // again cannot be dropped.
    benchmark::ClobberMemory();
  }
  setBytes(state, dst.size());
}

void BM_RectFillPacked(benchmark::State& state) {
  std::vector<uint8_t> dst(2 * kW * kH);
  for (auto _ : state) {
    vgcRectFill(0x5A3CC8FF, dst.data(), 1, 2 * kW, 0, 0, 0, kW, kH, 0);
    benchmark::ClobberMemory();
  }
  setBytes(state, dst.size());
}

// The argument is the bytes per pixel: 4 matches the YUVA fill at 8294400 bytes, 2 the packed fill
// at 4147200.
void BM_MemsetBaseline(benchmark::State& state) {
  std::vector<uint8_t> dst(static_cast<size_t>(state.range(0)) * kW * kH);
  for (auto _ : state) {
    std::memset(dst.data(), 0x5A, dst.size());
    benchmark::ClobberMemory();
  }
  setBytes(state, dst.size());
}

void BM_CopyRect32(benchmark::State& state) {
  const auto src = picture(4 * kW * kH, 1);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    // Both row strides are in 32-bit words here, not in bytes as in the fills above.
    vgcCopyRect32(reinterpret_cast<const uint32_t*>(src.data()), kW, reinterpret_cast<uint32_t*>(dst.data()), kW, kW,
                  kH, 0);
    benchmark::ClobberMemory();
  }
  setBytes(state, src.size());
}

void BM_MemcpyBaseline(benchmark::State& state) {
  const auto src = picture(4 * kW * kH, 1);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  setBytes(state, src.size());
}

// YUVA words to 4:2:2 (vgcConvert is the routine that narrows YUVA to 4:2:2).
void BM_ConvertYuvaToPacked(benchmark::State& state) {
  const auto src = picture(4 * kW * kH, 2);
  std::vector<uint8_t> dst(2 * kW * kH);
  for (auto _ : state) {
    vgcConvert(src.data(), 5, 4 * kW, 0, 0, kW, kH, dst.data(), 1, 0);
    benchmark::ClobberMemory();
  }
  // The YUVA side is counted, twice the bytes written. All conversions here, swscale's included,
  // count the same 8294400 bytes, so their rates compare directly.
  setBytes(state, static_cast<size_t>(kW) * kH * 4);
}

// 4:2:2 to YUVA words and to studio-range ARGB words.
void BM_CopyAndConvertPackedToYuva(benchmark::State& state) {
  // The source has two bytes per pixel and the result four, so the buffer sizes and strides are
  // the reverse of the conversion above.
  const auto src = picture(2 * kW * kH, 3);
  std::vector<uint8_t> dst(4 * kW * kH);
  for (auto _ : state) {
    vgcCopyAndConvertRect(src.data(), 3, 2 * kW, dst.data(), 9, 4 * kW, 0, 0, kW, kH, 0);
    benchmark::ClobberMemory();
  }
  setBytes(state, static_cast<size_t>(kW) * kH * 4);
}

void BM_CopyAndConvertPackedToArgbStudio(benchmark::State& state) {
  const auto src = picture(2 * kW * kH, 4);
  std::vector<uint8_t> dst(4 * kW * kH);
  for (auto _ : state) {
    vgcCopyAndConvertRect(src.data(), 3, 2 * kW, dst.data(), 10, 4 * kW, 0, 0, kW, kH, 4);
    benchmark::ClobberMemory();
  }
  setBytes(state, static_cast<size_t>(kW) * kH * 4);
}

// libswscale doing the same conversions without scaling. This FFmpeg has no
// packed 8-bit 4:4:4 YUV with alpha, so YUVA words stand as yuva444p planes.
void swscale(benchmark::State& state, AVPixelFormat from, AVPixelFormat to, bool tvToFull) {
  // Equal sizes on both sides leave only the format conversion to do.
  SwsContext* ctx = sws_getContext(kW, kH, from, kW, kH, to, SWS_POINT, nullptr, nullptr, nullptr);
  if (tvToFull) {
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // Limited-range input (0) to full-range output (1) with the same BT.601 coefficients.
    // Brightness is 0, and contrast and saturation are 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(ctx, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  }
  uint8_t* src[4];
  int srcLines[4];
  uint8_t* dst[4];
  int dstLines[4];
  // One allocation holds all planes of a picture, so src[0] reaches every plane in the fill below,
  // and freeing element 0 releases the whole picture.
  av_image_alloc(src, srcLines, kW, kH, from, 32);
  av_image_alloc(dst, dstLines, kW, kH, to, 32);
  // The alignment must equal the one given to av_image_alloc, or the size would not match the
  // buffer being filled.
  const int srcBytes = av_image_get_buffer_size(from, kW, kH, 32);
  for (int i = 0; i < srcBytes; ++i) src[0][i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    sws_scale(ctx, src, srcLines, 0, kH, dst, dstLines);
    benchmark::ClobberMemory();
  }
  setBytes(state, static_cast<size_t>(kW) * kH * 4);
  av_freep(&src[0]);
  av_freep(&dst[0]);
  sws_freeContext(ctx);
}

void BM_SwscaleYuvaToPacked(benchmark::State& state) { swscale(state, AV_PIX_FMT_YUVA444P, AV_PIX_FMT_UYVY422, false); }
void BM_SwscalePackedToYuva(benchmark::State& state) { swscale(state, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUVA444P, false); }
// BGRA is byte order in memory, which a little-endian machine reads as ARGB words.
void BM_SwscalePackedToArgbStudio(benchmark::State& state) {
  swscale(state, AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGRA, true);
}

}  // namespace

// Each routine is registered just before its baseline, so the two results print next to each
// other.
BENCHMARK(BM_RectFillYuva);
BENCHMARK(BM_MemsetBaseline)->Arg(4);
BENCHMARK(BM_RectFillPacked);
BENCHMARK(BM_MemsetBaseline)->Arg(2);
BENCHMARK(BM_CopyRect32);
BENCHMARK(BM_MemcpyBaseline);
BENCHMARK(BM_ConvertYuvaToPacked);
BENCHMARK(BM_SwscaleYuvaToPacked);
BENCHMARK(BM_CopyAndConvertPackedToYuva);
BENCHMARK(BM_SwscalePackedToYuva);
BENCHMARK(BM_CopyAndConvertPackedToArgbStudio);
BENCHMARK(BM_SwscalePackedToArgbStudio);
BENCHMARK_MAIN();
