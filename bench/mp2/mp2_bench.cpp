// Layer II encoding speed in seconds of 48 kHz stereo audio per second, beside
// the twolame command-line encoder (psychoacoustic model 2, same bit rate and
// mode) and FFmpeg's mp2 encoder; each reports the SNR of its decode.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "mp2enc.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr double kSeconds = 30.0;
constexpr size_t kFrameValues = 2 * kMp2FrameSamples;

using Pcm = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

// Music-like input: a chord of six partials with a slow tremolo, a moving
// tone and a noise floor that swells, different in the two channels.
const Pcm& input() {
  static const Pcm pcm = [] {
    const size_t frames = static_cast<size_t>(kSeconds * kRate / kMp2FrameSamples);
    Pcm p(frames * kFrameValues);
    uint32_t seed = 12345;
    const double partials[6] = {220.0, 277.2, 329.6, 440.0, 880.0, 1760.0};
    for (size_t i = 0; i < p.size() / 2; ++i) {
      const double t = static_cast<double>(i) / kRate;
      double l = 0.0, r = 0.0;
      for (int k = 0; k < 6; ++k) {
        l += std::sin(2.0 * M_PI * partials[k] * t) / (k + 1);
        r += std::sin(2.0 * M_PI * partials[k] * 1.002 * t + k) / (k + 1);
      }
      const double tremolo = 0.6 + 0.4 * std::sin(2.0 * M_PI * 0.7 * t);
      const double glide = std::sin(2.0 * M_PI * (3000.0 + 2000.0 * std::sin(0.3 * t)) * t);
      seed = seed * 1664525u + 1013904223u;
      const double n = (static_cast<double>(seed >> 16) / 32768.0 - 1.0) * (0.02 + 0.05 * (1 + std::sin(0.9 * t)));
      p[2 * i] = static_cast<int16_t>(std::lrint(9000.0 * (tremolo * l + 0.3 * glide + n)));
      p[2 * i + 1] = static_cast<int16_t>(std::lrint(9000.0 * (tremolo * r + 0.2 * glide - n)));
    }
    return p;
  }();
  return pcm;
}

Bytes encodeOwn(const Pcm& pcm) {
  Mp2Encoder* e = mp2EncoderOpen();
  Bytes out;
  out.reserve(pcm.size() / kFrameValues * kMp2FrameBytes);
  uint8_t buf[kMp2FrameBytes];
  for (size_t at = 0; at + kFrameValues <= pcm.size(); at += kFrameValues) {
    mp2EncoderPutSamples(e, pcm.data() + at);
    const uint32_t n = mp2EncoderTakeBytes(e, buf, sizeof(buf));
    out.insert(out.end(), buf, buf + n);
  }
  mp2EncoderClose(e);
  return out;
}

Bytes encodeFfmpeg(const Pcm& pcm) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = kRate;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  ctx->bit_rate = 192000;
  av_channel_layout_default(&ctx->ch_layout, 2);
  Bytes out;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  frame->nb_samples = ctx->frame_size;
  frame->format = ctx->sample_fmt;
  av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
  av_frame_get_buffer(frame, 0);
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      out.insert(out.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  const size_t step = 2 * static_cast<size_t>(ctx->frame_size);
  for (size_t at = 0; at + step <= pcm.size(); at += step) {
    av_frame_make_writable(frame);
    std::copy(pcm.begin() + static_cast<long>(at), pcm.begin() + static_cast<long>(at + step),
              reinterpret_cast<int16_t*>(frame->data[0]));
    avcodec_send_frame(ctx, frame);
    drain();
  }
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

fs::path workDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qn-bench-mp2-" + std::to_string(getpid()));
    fs::create_directories(d);
    std::ofstream raw(d / "in.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(input().data()), static_cast<std::streamsize>(input().size() * 2));
    return d;
  }();
  return dir;
}

bool runTwolame() {
  const fs::path d = workDir();
  const std::string cmd = "twolame --quiet -r -s 48000 -N 2 -b 192 -m s -P 2 -p '" + (d / "in.raw").string() +
                          "' '" + (d / "tl.mp2").string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decodes with libavcodec's Layer II decoder (every stream here has 576-byte
// frames) and measures the SNR against the input at the best delay.
double snrOf(const Bytes& stream) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP2);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (avcodec_open2(ctx, codec, nullptr) < 0) return NAN;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<float> out;
  for (size_t at = 0; at + kMp2FrameBytes <= stream.size(); at += kMp2FrameBytes) {
    av_new_packet(pkt, kMp2FrameBytes);
    std::copy(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + kMp2FrameBytes),
              pkt->data);
    avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      // The decoder gives planar samples, float or 16-bit.
      for (int i = 0; i < frame->nb_samples; ++i)
        for (int ch = 0; ch < 2; ++ch) {
          if (frame->format == AV_SAMPLE_FMT_FLTP)
            out.push_back(reinterpret_cast<float*>(frame->data[ch])[i] * 32768.0f);
          else
            out.push_back(reinterpret_cast<int16_t*>(frame->data[ch])[i]);
        }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);

  const Pcm& in = input();
  const size_t from = 9600, span = in.size() / 2 - 2 * from;
  if (out.size() / 2 < from + span + 2400) return NAN;
  double best = -1.0;
  int bestDelay = 0;
  for (int d = 0; d < 2400; ++d) {
    double e = 0.0;
    for (size_t i = from; i < from + 48000; ++i)
      for (int ch = 0; ch < 2; ++ch) {
        const double x = out[2 * (i + d) + ch] - in[2 * i + ch];
        e += x * x;
      }
    if (best < 0.0 || e < best) {
      best = e;
      bestDelay = d;
    }
  }
  double s = 0.0, e = 0.0;
  for (size_t i = from; i < from + span; ++i)
    for (int ch = 0; ch < 2; ++ch) {
      const double x = out[2 * (i + bestDelay) + ch] - in[2 * i + ch];
      e += x * x;
      s += static_cast<double>(in[2 * i + ch]) * in[2 * i + ch];
    }
  return 10.0 * std::log10(s / e);
}

void report(benchmark::State& state, double snr) {
  state.counters["audio_s_per_s"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["snr_db"] = snr;
}

// FNV-1a of the stream the encoder wrote for input() before its inner loops
// were vectorised: a faster build must write the very same bytes.
constexpr uint64_t kOwnStreamHash = 0x9c9f9eedc25f2b7eull;

uint64_t fnv1a(const Bytes& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

void BM_Mp2EncoderOwn(benchmark::State& state) {
  const Pcm& pcm = input();
  Bytes out = encodeOwn(pcm);
  if (fnv1a(out) != kOwnStreamHash) {
    state.SkipWithError("the stream differs from the pinned one");
    return;
  }
  for (auto _ : state) {
    out = encodeOwn(pcm);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, snrOf(out));
}
BENCHMARK(BM_Mp2EncoderOwn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mp2EncoderTwolameCli(benchmark::State& state) {
  workDir();
  if (std::system("command -v twolame >/dev/null 2>&1") != 0) {
    state.SkipWithError("twolame is not installed");
    return;
  }
  for (auto _ : state) {
    if (!runTwolame()) {
      state.SkipWithError("twolame failed");
      return;
    }
  }
  report(state, snrOf(readFile(workDir() / "tl.mp2")));
}
BENCHMARK(BM_Mp2EncoderTwolameCli)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mp2EncoderFfmpeg(benchmark::State& state) {
  const Pcm& pcm = input();
  Bytes out;
  for (auto _ : state) {
    out = encodeFfmpeg(pcm);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, snrOf(out));
}
BENCHMARK(BM_Mp2EncoderFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(workDir(), ec);
  return 0;
}
