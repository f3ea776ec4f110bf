// One stored 1920 x 1080 MPEG-2 frame shown on the monitor by the software
// display (load from the media store, decode, conversion to YUVA, drawing
// through the toolkit), beside libavcodec decoding the same picture alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "directory.h"
#include "enginesettings.h"
#include "hdframes.h"
#include "imagedisplay.h"
#include "pfile_test.h"
#include "qnvelmgui_driver.h"

namespace {

// An engine at the HD-frame quality with a small partition holding one frame.
class DisplayStore {
 public:
  DisplayStore() {
    std::string t = (std::filesystem::temp_directory_path() / "benchdispXXXXXX").string();
    if (mkdtemp(t.data()) != nullptr) root_ = t;
    std::filesystem::create_directories(root_ + "/velmorande/save");
    ctx_ = newEngineContext(1);
    buildEnginePaths(ctx_, root_.c_str());
    createEngineMutexes(ctx_);
    pfTestSetInitSizeMB(2 * 32 + 1);
    const std::string partition = root_ + "/video0";
    if (pfInit2(partition.c_str(), 0) == 0) ctx_->partition = pfOpen(partition.c_str(), 0);
    ctx_->clusterCount = 2;
    ctx_->sectorCountLow = 2 * PF_CLUSTER_SECTORS;
    ctx_->clusterTable = static_cast<uint8_t*>(std::calloc(2, sizeof(ClusterRecord)));
    for (int d = 0; d < DIR_COUNT; ++d) {
      ctx_->directoryEntries[d] = 16;
      ctx_->directories[d] = static_cast<uint8_t*>(std::calloc(16, DIRECTORY_ENTRY_BYTES));
    }
    applySettingDefaults(ctx_);
    allocateGopBuffer(ctx_);
    vmSetHDVType(ctx_, 3);
    vmSetQuality(ctx_, 9, 0x10);
    QnguiMetrics m;
    m.screenWidth = 1920;
    m.screenHeight = 1080;
    m.visibleX1 = 1919;
    m.visibleY1 = 1079;
    qnguiSetMetrics(m);
    ctx_->guiScreenWidth = 1920;
    ctx_->guiScreenHeight = 1080;
    ctx_->displayKind = 1;
    vmSetDisplayLimit(ctx_, 1920, 1080);
    picture_ = hdframes::encode(1920, 1080, 7);
    uint8_t* gop = hdframes::gopOf(picture_, 7);
    ok_ = gop != nullptr && vmSaveGOPAV(ctx_, gop, 0x81) == 0 && vmInitDisplay2(ctx_, 1) == 0;
    vmFreeHdvGOP(gop);
  }
  ~DisplayStore() {
    vmExitDisplay(ctx_);
    pfClose(ctx_->partition);
    for (uint8_t*& dir : ctx_->directories) std::free(dir);
    std::free(ctx_->clusterTable);
    deleteEngineMutexes(ctx_);
    releaseEngineContext(ctx_);
    pfTestReset();
    std::filesystem::remove_all(root_);
  }
  bool ok() const { return ok_; }
  EngineContext* ctx() const { return ctx_; }
  const std::vector<uint8_t>& picture() const { return picture_; }

 private:
  std::string root_;
  EngineContext* ctx_ = nullptr;
  std::vector<uint8_t> picture_;
  bool ok_ = false;
};

void BM_EngineDecodeAndDisplayHdFrame(benchmark::State& state) {
  DisplayStore store;
  if (!store.ok()) {
    state.SkipWithError("no stored frame");
    return;
  }
  for (auto _ : state)
    if (vmDisplay(store.ctx(), 0) != 0) {
      state.SkipWithError("the display failed");
      break;
    }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(store.picture().size()));
}

void BM_LibavcodecDecodeHdFrame(benchmark::State& state) {
  const std::vector<uint8_t> picture = hdframes::encode(1920, 1080, 7);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->thread_count = 1;
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  if (picture.empty() || avcodec_open2(c, codec, nullptr) != 0) {
    state.SkipWithError("no decoder");
  } else {
    std::vector<uint8_t> padded(picture.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::copy(picture.begin(), picture.end(), padded.begin());
    for (auto _ : state) {
      p->data = padded.data();
      p->size = static_cast<int>(picture.size());
      // One picture in, then a flush: the decoder hands it out at once.
      if (avcodec_send_packet(c, p) != 0 || avcodec_send_packet(c, nullptr) != 0 || avcodec_receive_frame(c, f) != 0) {
        state.SkipWithError("the decode failed");
        break;
      }
      av_frame_unref(f);
      avcodec_flush_buffers(c);
    }
  }
  p->data = nullptr;
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(picture.size()));
}

}  // namespace

BENCHMARK(BM_EngineDecodeAndDisplayHdFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavcodecDecodeHdFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
