// One second of PAL-rate fields (50 fields of 1920 x 540) rendered through a
// software render session into stored HD frames, beside libavcodec's
// MPEG-2 encoder coding the same 25 frames as intra pictures at the engine's
// bit rate.
#include <benchmark/benchmark.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "directory.h"
#include "enginesettings.h"
#include "pfile_test.h"
#include "softcodec.h"

namespace {

constexpr int W = 1920, FRAME_H = 1080, FIELD_H = 540, FRAMES = 25;
constexpr uint32_t HD_ENTRIES = 1000;

uint8_t lumaAt(int n, int x, int r) {
  int v = 40 + (x * 140) / W + (r * 40) / FRAME_H;
  if (x >= 300 + n * 40 && x < 420 + n * 40 && r >= 200 && r < 800) v = 200;
  return static_cast<uint8_t>(v);
}

// An HD engine at 25 frames a second with room for a few seconds of frames.
class RenderStore {
 public:
  RenderStore() {
    std::string t = (std::filesystem::temp_directory_path() / "benchrenderXXXXXX").string();
    if (mkdtemp(t.data()) != nullptr) root_ = t;
    std::filesystem::create_directories(root_ + "/velmorande/save");
    setenv("QNHOME", root_.c_str(), 1);
    ctx_ = newEngineContext(1);
    buildEnginePaths(ctx_, root_.c_str());
    createEngineMutexes(ctx_);
    constexpr uint32_t clusters = 16;
    pfTestSetInitSizeMB(clusters * 32 + 1);
    const std::string partition = root_ + "/video0";
    if (pfInit2(partition.c_str(), 0) == 0) ctx_->partition = pfOpen(partition.c_str(), 0);
    ctx_->clusterCount = clusters;
    ctx_->sectorCountLow = clusters * PF_CLUSTER_SECTORS;
    ctx_->clusterTable = static_cast<uint8_t*>(std::calloc(clusters, sizeof(ClusterRecord)));
    for (int d = 0; d < DIR_COUNT; ++d) {
      ctx_->directoryEntries[d] = HD_ENTRIES;
      ctx_->directories[d] = static_cast<uint8_t*>(std::calloc(HD_ENTRIES, DIRECTORY_ENTRY_BYTES));
    }
    applySettingDefaults(ctx_);
    allocateGopBuffer(ctx_);
    vmSetHDVType(ctx_, 3);
    vmSetQuality(ctx_, 9, 0);
    opcSetProjectSize(W, FIELD_H, 0, 0, W, FIELD_H, 1000);
    for (int n = 0; n < FRAMES; ++n)
      for (int f = 0; f < 2; ++f) {
        OpImage* img = opAllocImage(W, FIELD_H, OP_IMAGE_UYVY, 0);
        if (img == nullptr) return;
        for (int y = 0; y < FIELD_H; ++y) {
          uint8_t* p = img->data + static_cast<size_t>(y) * img->bytesPerRow;
          for (int x = 0; x < W; x += 2, p += 4) {
            p[0] = static_cast<uint8_t>(110 + x / 64);
            p[1] = lumaAt(n, x, 2 * y + f);
            p[2] = static_cast<uint8_t>(150 - (2 * y + f) / 40);
            p[3] = lumaAt(n, x + 1, 2 * y + f);
          }
        }
        img->pixelAspect = static_cast<uint16_t>(ctx_->pixelAspect);
        fields_[2 * n + f] = img;
      }
    ok_ = ctx_->partition != 0;
  }
  ~RenderStore() {
    for (OpImage* img : fields_) opFreeImage(img);
    pfClose(ctx_->partition);
    for (uint8_t*& dir : ctx_->directories) std::free(dir);
    std::free(ctx_->clusterTable);
    deleteEngineMutexes(ctx_);
    releaseEngineContext(ctx_);
    pfTestReset();
    std::filesystem::remove_all(root_);
    unsetenv("QNHOME");
  }
  bool ok() const { return ok_; }
  EngineContext* ctx() const { return ctx_; }
  OpImage* field(int i) const { return fields_[i]; }
  // Drops the stored frames so that every second finds the same room.
  void emptyStore() {
    std::memset(ctx_->directories[DIR_HDFRAME], 0, HD_ENTRIES * DIRECTORY_ENTRY_BYTES);
    std::memset(ctx_->clusterTable, 0, ctx_->clusterCount * sizeof(ClusterRecord));
    ctx_->allocationCursors[DIR_HDFRAME] = nullptr;
  }

 private:
  std::string root_;
  EngineContext* ctx_ = nullptr;
  OpImage* fields_[2 * FRAMES] = {};
  bool ok_ = false;
};

void BM_EngineRenderOneSecondOfFields(benchmark::State& state) {
  RenderStore store;
  if (!store.ok() || vmInitRenderX(store.ctx(), 0, 0x81, 0) != 0) {
    state.SkipWithError("no render session");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < 2 * FRAMES; ++i)
      if (vmPutField(store.ctx(), store.field(i)) != 0) {
        state.SkipWithError("a put failed");
        break;
      }
    state.PauseTiming();
    store.emptyStore();
    state.ResumeTiming();
  }
  state.counters["bitrate"] = store.ctx()->encodeBitrate;
  vmExitRenderX(store.ctx(), 0x81, 0);
  state.SetItemsProcessed(state.iterations() * FRAMES);
}

void BM_LibavcodecEncodeOneSecondOfFrames(benchmark::State& state) {
  RenderStore store;  // the engine's bit rate for these frames
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* frames[FRAMES] = {};
  AVPacket* p = av_packet_alloc();
  c->width = W;
  c->height = FRAME_H;
  c->time_base = AVRational{1, 25};
  c->framerate = AVRational{25, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->gop_size = 0;  // intra pictures, as the engine stores them
  c->max_b_frames = 0;
  c->bit_rate = store.ctx()->encodeBitrate;
  c->thread_count = 1;
  c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  bool ok = avcodec_open2(c, codec, nullptr) == 0;
  for (int n = 0; ok && n < FRAMES; ++n) {
    frames[n] = av_frame_alloc();
    frames[n]->format = AV_PIX_FMT_YUV420P;
    frames[n]->width = W;
    frames[n]->height = FRAME_H;
    ok = av_frame_get_buffer(frames[n], 32) == 0;
    for (int r = 0; ok && r < FRAME_H; ++r)
      for (int x = 0; x < W; ++x) frames[n]->data[0][static_cast<size_t>(r) * frames[n]->linesize[0] + x] = lumaAt(n, x, r);
    for (int r = 0; ok && r < FRAME_H / 2; ++r) {
      std::memset(frames[n]->data[1] + static_cast<size_t>(r) * frames[n]->linesize[1], 128, W / 2);
      std::memset(frames[n]->data[2] + static_cast<size_t>(r) * frames[n]->linesize[2], 128, W / 2);
    }
  }
  if (!ok) state.SkipWithError("no encoder");
  int64_t pts = 0;
  for (auto _ : state) {
    if (!ok) break;
    for (int n = 0; n < FRAMES; ++n) {
      frames[n]->pts = pts++;
      if (avcodec_send_frame(c, frames[n]) != 0) {
        state.SkipWithError("the encode failed");
        break;
      }
      while (avcodec_receive_packet(c, p) == 0) av_packet_unref(p);
    }
  }
  for (AVFrame*& f : frames) av_frame_free(&f);
  av_packet_free(&p);
  avcodec_free_context(&c);
  state.SetItemsProcessed(state.iterations() * FRAMES);
}

}  // namespace

BENCHMARK(BM_EngineRenderOneSecondOfFields)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_LibavcodecEncodeOneSecondOfFrames)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_MAIN();
