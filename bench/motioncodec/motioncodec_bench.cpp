// Encoding one GOP of six frames through the engine's software encoder,
// beside the ffmpeg command line encoding the same frames with the same
// settings (intra pictures, the engine's bitrate as average and maximum, two
// frames of buffer, interlaced top field first, one thread).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "enginesettings.h"
#include "opbridgecommon.h"
#include "softcodec.h"

namespace {

constexpr int kGopFrames = 6;

struct Sizes {
  const char* name;
  uint32_t hdvType;  // 0: standard definition
};

void paint(OpImage* image, int frame) {
  uint32_t seed = 977u + static_cast<uint32_t>(frame);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      seed = seed * 1103515245u + 12345u;
      int v = 40 + (x * 150) / image->width + static_cast<int>((seed >> 16) % 12);
      if (x >= 100 + frame * 24 && x < 300 + frame * 24 && y >= 80 && y < 280) v = 220;
      image->data[static_cast<size_t>(y) * image->bytesPerRow + x] = static_cast<uint8_t>(v);
    }
  for (int y = 0; y < (image->height + 1) / 2; ++y)
    for (int x = 0; x < (image->width + 1) / 2; ++x) {
      image->planeU[static_cast<size_t>(y) * image->bytesPerRowU + x] = static_cast<uint8_t>(100 + x % 40);
      image->planeV[static_cast<size_t>(y) * image->bytesPerRowV + x] = static_cast<uint8_t>(150 - y % 30);
    }
}

class Session {
 public:
  explicit Session(uint32_t hdvType) : ctx_(newEngineContext(0)) {
    applySettingDefaults(ctx_);
    if (hdvType != 0) {
      vmSetHDVType(ctx_, hdvType);
      vmSetQuality(ctx_, 9, 0);
    }
    openSoftEncoder(ctx_);
    const int h16 = static_cast<int>(encodedFrameHeight(ctx_));
    for (int f = 0; f < kGopFrames; ++f) {
      OpImage* image = opAllocImage(ctx_->frameWidth, h16, OP_IMAGE_YUV420P, 0);
      image->pixelAspect = static_cast<uint16_t>(ctx_->pixelAspect);
      paint(image, f);
      frames_.push_back(image);
    }
    out_.resize(8u << 20);
  }
  ~Session() {
    for (OpImage* f : frames_) opFreeImage(f);
    closeSoftEncoder(ctx_);
    releaseEngineContext(ctx_);
  }
  EngineContext* ctx() const { return ctx_; }
  const std::vector<OpImage*>& frames() const { return frames_; }
  size_t encodeGop() {
    size_t total = 0;
    for (OpImage* f : frames_) {
      uint32_t length = 0;
      if (vmSoftEncodeX(ctx_, f, out_.data(), static_cast<uint32_t>(out_.size()), &length, 0) != 0) return 0;
      total += length;
    }
    return total;
  }

 private:
  EngineContext* ctx_;
  std::vector<OpImage*> frames_;
  std::vector<uint8_t> out_;
};

const Sizes kSizes[] = {{"720x576", 0}, {"1920x1088", 3}};

void BM_EngineEncodeGop(benchmark::State& state) {
  Session session(kSizes[state.range(0)].hdvType);
  session.encodeGop();  // the encoder's start-up encodes
  size_t bytes = 0;
  for (auto _ : state) bytes = session.encodeGop();
  if (bytes == 0) state.SkipWithError("the encode failed");
  state.SetLabel(kSizes[state.range(0)].name);
  state.SetItemsProcessed(state.iterations() * kGopFrames);
  state.counters["gop_bytes"] = static_cast<double>(bytes);
}

void BM_FfmpegCommandLineGop(benchmark::State& state) {
  Session session(kSizes[state.range(0)].hdvType);
  EngineContext* ctx = session.ctx();
  namespace fs = std::filesystem;
  std::string dirTemplate = (fs::temp_directory_path() / "benchm2vXXXXXX").string();
  if (mkdtemp(dirTemplate.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string in = dirTemplate + "/gop.yuv", out = dirTemplate + "/gop.m2v";
  {
    std::ofstream f(in, std::ios::binary);
    for (OpImage* image : session.frames()) {
      const int h = image->height;
      for (int y = 0; y < h; ++y)
        f.write(reinterpret_cast<const char*>(image->data + static_cast<size_t>(y) * image->bytesPerRow), image->width);
      for (int y = 0; y < h / 2; ++y)
        f.write(reinterpret_cast<const char*>(image->planeU + static_cast<size_t>(y) * image->bytesPerRowU), image->width / 2);
      for (int y = 0; y < h / 2; ++y)
        f.write(reinterpret_cast<const char*>(image->planeV + static_cast<size_t>(y) * image->bytesPerRowV), image->width / 2);
    }
  }
  const uint32_t rate = ctx->encodeBitrate;
  const std::string command =
      "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::string(kSizes[state.range(0)].name) +
      " -r 25 -i " + in + " -c:v mpeg2video -threads 1 -g 1 -bf 0 -flags +ildct+low_delay -top 1 -b:v " +
      std::to_string(rate) + " -maxrate " + std::to_string(rate) + " -bufsize " + std::to_string(rate * 2 / 25) +
      " -f mpeg2video " + out;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  std::error_code ec;
  state.counters["gop_bytes"] = static_cast<double>(fs::file_size(out, ec));
  fs::remove_all(dirTemplate, ec);
  state.SetLabel(kSizes[state.range(0)].name);
  state.SetItemsProcessed(state.iterations() * kGopFrames);
}

}  // namespace

BENCHMARK(BM_EngineEncodeGop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time: the work is done by the ffmpeg process, start-up included.
BENCHMARK(BM_FfmpegCommandLineGop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
