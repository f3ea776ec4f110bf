// The audio encoder: the "input" is a file of samples chosen by the test
// controls, delivered in blocks at the pace of the task clock.
#include "encaudio.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>

#include "encaudio_test.h"
#include "qntask.h"

namespace {

struct Source {
  std::mutex lock;
  std::string path;
  uint32_t blockBytes = 3840;
  int ticksPerBlock = 1;
};
Source& source() {
  static Source s;
  return s;
}
std::atomic<uint32_t> delivered{0}, refusals{0};
std::atomic<int> live{0};

}  // namespace

audio_encoder::callback::~callback() = default;

encaudio::encaudio(AUDIO_FORMAT format, audio_encoder::callback* sink, uint32_t, uint32_t, bool, float, uint32_t)
    : sink_(sink) {
  if (format != AUDIO_FORMAT_PCM16_STEREO) throw std::runtime_error("encaudio: unknown format");
  if (sink == nullptr) throw std::runtime_error("encaudio: no callback");
  ++live;
}

encaudio::~encaudio() {
  destruct();
  --live;
}

void encaudio::start() {
  std::string path;
  {
    std::lock_guard<std::mutex> g(source().lock);
    path = source().path;
  }
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) throw std::runtime_error("encaudio: no audio input");
  input_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  started_ = true;
}

void encaudio::start_record() {
  if (!started_) throw std::runtime_error("encaudio: not started");
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void encaudio::run() {
  uint32_t blockBytes;
  int ticks;
  {
    std::lock_guard<std::mutex> g(source().lock);
    blockBytes = source().blockBytes & ~3u;
    ticks = source().ticksPerBlock;
  }
  if (blockBytes == 0) blockBytes = 4;
  for (size_t at = 0; at < input_.size() && !stopping_; at += blockBytes) {
    // A trailing part of a sample frame is no sample.
    const size_t n = std::min<size_t>(blockBytes, input_.size() - at) & ~size_t{3};
    if (n == 0) break;
    // Each block lives on until destruct: the receiver may read it late.
    blocks_.emplace_back(input_.begin() + static_cast<std::ptrdiff_t>(at),
                         input_.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (sink_->data(blocks_.back().data(), static_cast<uint32_t>(n)) != 0) ++refusals;
    ++delivered;
    if (ticks > 0) taskDelay(ticks);
  }
}

void encaudio::stop_record() { stopping_ = true; }

void encaudio::wait_for_encode_finish() {
  if (thread_.joinable()) thread_.join();
}

void encaudio::destruct() {
  stop_record();
  wait_for_encode_finish();
  blocks_.clear();
  input_.clear();
  started_ = false;
}

void encaudioTestSetSource(const char* path, uint32_t blockBytes, int ticksPerBlock) {
  std::lock_guard<std::mutex> g(source().lock);
  source().path = path != nullptr ? path : "";
  source().blockBytes = blockBytes;
  source().ticksPerBlock = ticksPerBlock;
  delivered = 0;
  refusals = 0;
}

uint32_t encaudioTestBlocksDelivered() { return delivered; }
uint32_t encaudioTestRefusals() { return refusals; }
int encaudioTestLive() { return live; }
