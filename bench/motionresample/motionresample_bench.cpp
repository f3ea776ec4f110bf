// The engine's sample-rate conversion beside libswresample on the same one
// second of 16-bit stereo music-like input: 32,000 and 44,100 Hz to 48,000
// and 48,000 to 44,100. libswresample runs with its default filter and with
// linear interpolation over its shortest filter. Items count output frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "vmotion.h"

namespace {

struct Rates {
  int in, out;
};
constexpr Rates kRates[] = {{32000, 48000}, {44100, 48000}, {48000, 44100}};

std::vector<int16_t> input(int rate) {
  std::vector<int16_t> v(static_cast<size_t>(rate) * 2);
  for (int i = 0; i < rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    v[2 * i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 3100 * t));
    v[2 * i + 1] = static_cast<int16_t>(11000 * std::sin(2 * M_PI * 660 * t));
  }
  return v;
}

void BM_EngineResample(benchmark::State& state) {
  const Rates r = kRates[state.range(0)];
  const auto in = input(r.in);
  std::vector<int16_t> out(static_cast<size_t>(r.out) * 2);
  for (auto _ : state) {
    vmaudioResample(in.data(), out.data(), static_cast<uint32_t>(r.in), static_cast<uint32_t>(r.out),
                    static_cast<uint32_t>(r.in), static_cast<uint32_t>(r.out), 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * r.out);
}

void swresampleRun(benchmark::State& state, bool linear) {
  const Rates r = kRates[state.range(0)];
  const auto in = input(r.in);
  std::vector<int16_t> out(static_cast<size_t>(r.out) * 2 + 256);
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* swr = nullptr;
  swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, r.out, &stereo, AV_SAMPLE_FMT_S16, r.in, 0, nullptr);
  if (linear) {
    av_opt_set_int(swr, "filter_size", 1, 0);
    av_opt_set_int(swr, "linear_interp", 1, 0);
  }
  if (swr == nullptr || swr_init(swr) < 0) {
    state.SkipWithError("swr_init");
    swr_free(&swr);
    return;
  }
  for (auto _ : state) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    const int n = swr_convert(swr, &dst, r.out + 128, &src, r.in);
    benchmark::DoNotOptimize(n);
    // The filter's delay stays in the context from one second to the next.
  }
  swr_free(&swr);
  state.SetItemsProcessed(state.iterations() * r.out);
}

void BM_SwresampleDefault(benchmark::State& state) { swresampleRun(state, false); }
void BM_SwresampleLinear(benchmark::State& state) { swresampleRun(state, true); }

}  // namespace

BENCHMARK(BM_EngineResample)->DenseRange(0, 2);
BENCHMARK(BM_SwresampleDefault)->DenseRange(0, 2);
BENCHMARK(BM_SwresampleLinear)->DenseRange(0, 2);
BENCHMARK_MAIN();
