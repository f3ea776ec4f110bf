// The render task: one per hardware render session. The hardware's answers
// come in on the command queue itself, so a command that cannot be served
// yet is held back and put at the head of the queue after the next answer.
#include "rendertask.h"

#include <cerrno>
#include <cstring>

#include "enginesettings.h"
#include "enginetasks.h"
#include "directory.h"
#include "dvd.h"
#include "gopcheck.h"
#include "logger.h"
#include "opbridgecommon.h"
#include "qncommon/bytes.h"
#include "recinfo.h"
#include "render.h"
#include "zxstublib.h"

namespace {

const char kSrc[] = "src\\render";

constexpr int HARDWARE_ANSWER_TICKS = 300;
constexpr uint32_t RENDER_BIT = 0x8;
constexpr uint32_t SMALL_GOP_BYTES = 14000;
constexpr uint32_t SMALL_GOP_PADDING = 512;

enum CodecMode { CODEC_NONE = 0, CODEC_DECODING = 1, CODEC_ENCODING = 2 };
enum WorkState { WORK_IDLE = 0, WORK_DECODING = 1, WORK_ENCODING = 2 };

int32_t stubEncodeInit(MSG_Q_ID q) { return mxEncodeGOPPIOInit(q); }
int32_t stubEncodeExit() { return mxEncodeGOPPIOExit(); }
int32_t stubEncode(uint32_t frames, uint8_t* data, uint32_t capacity, uint8_t* fields, uint32_t bytes) {
  return mxEncodeGOPPIO(frames, data, capacity, fields, bytes);
}
int32_t stubDecodeInit(MSG_Q_ID q) { return mxDecodeGOPPIOInit(q); }
int32_t stubDecodeExit() { return mxDecodeGOPPIOExit(); }
int32_t stubDecode(uint32_t frames, const uint8_t* data, uint32_t length, uint8_t* fields, uint32_t bytes) {
  return mxDecodeGOPPIO(frames, data, length, fields, bytes);
}
int32_t stubStreamType(uint32_t which, uint32_t type) { return mxSetStreamType(which, type); }
int32_t stubSetMode(uint32_t mode) { return mxSetMode(mode); }
void stubGopStruct(uint32_t frames, uint32_t kind) { mxSetEncodeGOPStruct(frames, kind); }

const RenderCodec kHardware{stubEncodeInit, stubEncodeExit, stubEncode,     stubDecodeInit, stubDecodeExit,
                            stubDecode,     stubStreamType, stubSetMode,    stubGopStruct};
const RenderCodec* gCodec = &kHardware;

constexpr RenderLog kLog{kSrc};
void logError(int line) { kLog.fail(line); }
void warn(int line) { kLog.warn(line); }

class RenderTask {
 public:
  RenderTask(EngineContext* ctx, uint32_t flags) : ctx_(ctx), codec_(*gCodec) {
    fieldsPerGop_ = FRAMES_PER_GOP * 2;
    slotBytes_ = ctx->fieldBytes;
    width_ = ctx->fieldWidth;
    height_ = ctx->fieldHeight;
    wide_ = (flags & RENDER_WIDE_STREAM) != 0;
    encodeBuffer_ = ctx->renderLastFieldBuffer < 0 ? 0 : static_cast<uint32_t>(ctx->renderLastFieldBuffer);
    for (int b = 0; b < 3; ++b) {
      loadedGop_[b] = -1;
      mark_[b] = -1;
    }
    mark_[encodeBuffer_] = static_cast<int32_t>(fieldsPerGop_ - 1);
  }

  // false: the task failed.
  bool run() {
    codec_.setEncodeGopStruct(FRAMES_PER_GOP, 1);
    errno = 0;
    ctx_->renderWorkState = WORK_IDLE;
    while (ctx_->renderCommandQueue != 0) {
      union {
        RenderMessage command;
        int32_t answer;
        uint8_t bytes[sizeof(RenderMessage)];
      } in{};
      const int timeout = ctx_->renderWorkState == WORK_IDLE ? QN_WAIT_FOREVER : HARDWARE_ANSWER_TICKS;
      const int n = msgQReceive(ctx_->renderCommandQueue, in.bytes, sizeof in.bytes, timeout);
      if (n < 0) return failed(__LINE__);
      if (n != static_cast<int>(sizeof(RenderMessage))) {
        const Outcome o = hardwareAnswer(in.answer);
        if (o != GO_ON) return o == DONE;
        continue;
      }
      held_ = in.command;
      holding_ = true;
      const Outcome o = command();
      if (o != GO_ON) return o == DONE;
    }
    return true;
  }

  // The end of the task in every case: the codec left, the failed caller
  // answered.
  void finish(bool ok) {
    if (!ok) {
      logError(__LINE__);
      if (holding_) answer(held_, RENDER_FAILED);
    }
    if (codecMode_ == CODEC_ENCODING) codec_.encodeExit();
    if (codecMode_ == CODEC_DECODING) codec_.decodeExit();
    codec_.setMode(2);
    ctx_->renderWorkState = WORK_IDLE;
  }

 private:
  static constexpr uint32_t FRAMES_PER_GOP = 6;
  enum Outcome { GO_ON, DONE, FAILED };

  bool failed(int line) {
    logError(line);
    return false;
  }
  Outcome fail(int line) {
    logError(line);
    return FAILED;
  }

  uint8_t* slot(uint32_t buffer, uint32_t index) const {
    return ctx_->renderFieldBuffers[buffer] + static_cast<size_t>(index) * slotBytes_;
  }

  void answer(RenderMessage message, uint32_t value) {
    message.command = value;
    msgQSend(ctx_->renderReplyQueue, &message, sizeof message, QN_NO_WAIT, QN_MSG_PRI_URGENT);
  }

  Outcome hardwareAnswer(int32_t v) {
    if (ctx_->renderWorkState == WORK_DECODING) {
      if (v < 0) {
        mark_[decodeBuffer_] = static_cast<int32_t>(fieldsPerGop_ - 1);
        ctx_->renderWorkState = WORK_IDLE;
      } else {
        mark_[decodeBuffer_] = v;
      }
    } else {
      if (ctx_->quality == DV_QUALITY && v < 0) {
        uint8_t* first = ctx_->gopBuffer + GOP_HEADER_BYTES;
        const bool ntsc = ctx_->qualityFlags & 0x02;
        uint32_t word = qn::le32At(first);
        word = ntsc ? (word & 0x7FFFFFFFu) : (word | 0x80000000u);
        qn::putLe32(first, word);
        v = ntsc ? 720000 : 864000;
      }
      if (v < 0) {
        // an answer without meaning here
      } else if (static_cast<uint32_t>(v) > fieldsPerGop_) {
        mark_[encodeBuffer_] = static_cast<int32_t>(fieldsPerGop_ - 1);
        ctx_->renderWorkState = WORK_IDLE;
        qn::putLe32(ctx_->gopBuffer + GOP_HEADER_DATA_LENGTH, static_cast<uint32_t>(v));
        stampDvFrames(ctx_, ctx_->gopBuffer, 0);
        if (dvdFeederActive(ctx_)) return fail(__LINE__);
        if (vmSaveGOPAV(ctx_, ctx_->gopBuffer, 1) != 0) return fail(__LINE__);
        if (lastGop_) return DONE;
        // The next GOP may have filled while this one was encoded.
        if (count_ == fieldsPerGop_ && startEncoding(count_) != GO_ON) return FAILED;
      } else {
        mark_[encodeBuffer_] = v;
      }
    }
    if (holding_ &&
        msgQSend(ctx_->renderCommandQueue, &held_, sizeof held_, QN_NO_WAIT, QN_MSG_PRI_URGENT) != 0)
      warn(__LINE__);
    holding_ = false;
    return GO_ON;
  }

  Outcome command() {
    switch (held_.command) {
      case RENDER_PUT_FIELD: return putField();
      case RENDER_GET_FIELD: return getField();
      case RENDER_END:
      case RENDER_END_DROP:
      case RENDER_END_SHORT: return end();
      default: holding_ = false; return GO_ON;
    }
  }

  Outcome putField() {
    if (mark_[encodeBuffer_] < static_cast<int32_t>(count_)) {
      if (codecMode_ != CODEC_ENCODING && ctx_->renderWorkState == WORK_IDLE && count_ > 0)
        return startEncoding(count_);
      return GO_ON;  // waits for the hardware to free the slot
    }
    const auto* image = reinterpret_cast<const OpImage*>(held_.image);
    if (image->width != static_cast<int>(width_) || image->height != static_cast<int>(height_)) warn(__LINE__);
    uint8_t* target = slot(encodeBuffer_, count_);
    if (wide_) {
      widenField(target, image->data, image->bytesPerRow, image->planeU, image->bytesPerRowU, height_);
    } else {
      const size_t lumaBytes = static_cast<size_t>(width_) * height_;
      const size_t rows = static_cast<size_t>(image->height) < height_ ? static_cast<size_t>(image->height) : height_;
      const size_t rowBytes = static_cast<size_t>(image->width) < width_ ? static_cast<size_t>(image->width) : width_;
      for (size_t y = 0; y < rows; ++y) {
        std::memcpy(target + y * width_, image->data + y * image->bytesPerRow, rowBytes);
        if (image->planeU != nullptr)
          std::memcpy(target + lumaBytes + y * width_, image->planeU + y * image->bytesPerRowU, rowBytes);
      }
    }
    answer(held_, RENDER_DONE);
    holding_ = false;
    ++count_;
    if (count_ == fieldsPerGop_ && codecMode_ != CODEC_DECODING && ctx_->renderWorkState == WORK_IDLE)
      return startEncoding(count_);
    return GO_ON;
  }

  Outcome getField() {
    const uint32_t b = held_.buffer;
    if (b > 2 || ctx_->renderFieldBuffers[b] == nullptr) return fail(__LINE__);
    const int32_t gop = static_cast<int32_t>(held_.field / fieldsPerGop_);
    const int32_t position = static_cast<int32_t>(held_.field % fieldsPerGop_);
    if (loadedGop_[b] == gop) {
      if (mark_[b] < position) return GO_ON;
      auto* image = reinterpret_cast<OpImage*>(held_.image);
      if (image->width != static_cast<int>(width_) || image->height != static_cast<int>(height_)) warn(__LINE__);
      const size_t bytes = static_cast<size_t>(height_) * width_ * 2;
      if (image->data != nullptr) std::memcpy(image->data, slot(b, static_cast<uint32_t>(position)), bytes);
      answer(held_, RENDER_DONE);
      holding_ = false;
      return GO_ON;
    }
    if (ctx_->renderWorkState != WORK_IDLE) return GO_ON;
    if (vmLoadGOPAV(ctx_, static_cast<uint32_t>(gop), ctx_->gopBuffer, 1) != 0) return fail(__LINE__);
    loadedGop_[b] = gop;
    return startDecoding(b);
  }

  Outcome end() {
    if (ctx_->renderWorkState != WORK_IDLE) return GO_ON;
    holding_ = false;
    if (held_.command == RENDER_END_DROP || count_ == 0) return DONE;
    uint32_t target = fieldsPerGop_;
    if (held_.command == RENDER_END_SHORT) {
      if (count_ & 1) warn(__LINE__);
      target = (count_ + 1) & ~1u;
    }
    const uint32_t rowBytes = wide_ ? 720 : width_;
    for (uint32_t i = count_; i < target; ++i) fillPadField(slot(encodeBuffer_, i), rowBytes, height_);
    lastGop_ = true;
    return startEncoding(target);
  }

  Outcome startEncoding(uint32_t n) {
    if (codecMode_ != CODEC_ENCODING) {
      if (codecMode_ == CODEC_DECODING) codec_.decodeExit();
      setStreamTypes(ctx_->ntsc ? 2 : 3);
      if (codec_.encodeInit(ctx_->renderCommandQueue) == -1) return fail(__LINE__);
      codecMode_ = CODEC_ENCODING;
    }
    uint8_t* gop = ctx_->gopBuffer;
    freshVideoGopHeader(ctx_, gop, n);
    count_ = 0;
    mark_[encodeBuffer_] = -1;
    ctx_->renderWorkState = WORK_ENCODING;
    setStreamTypes(ctx_->ntsc ? 2 : 3);
    if (codec_.encode(FRAMES_PER_GOP, gop + GOP_HEADER_BYTES, ctx_->gopBufferSize - GOP_HEADER_BYTES,
                      ctx_->renderFieldBuffers[encodeBuffer_], ctx_->rawGopBytes) == -1)
      return fail(__LINE__);
    return GO_ON;
  }

  Outcome startDecoding(uint32_t b) {
    if (codecMode_ != CODEC_DECODING) {
      if (codecMode_ == CODEC_ENCODING) codec_.encodeExit();
      setStreamTypes(0);
      if (codec_.decodeInit(ctx_->renderCommandQueue) == -1) return fail(__LINE__);
      codecMode_ = CODEC_DECODING;
    }
    ctx_->renderWorkState = WORK_DECODING;
    decodeBuffer_ = b;
    mark_[b] = -1;
    uint8_t* gop = ctx_->gopBuffer;
    const uint32_t headerLength = qn::le16At(gop + GOP_HEADER_LENGTH);
    uint32_t stored = qn::le32At(gop + GOP_HEADER_STORED_LENGTH);
    if (stored < headerLength || stored > ctx_->gopBufferSize) return fail(__LINE__);
    uint32_t length = stored - headerLength;
    // Short GOPs are followed by zeros so that the decoder's read-ahead finds
    // no stale data.
    if (qn::le32At(gop + GOP_HEADER_DATA_LENGTH) < SMALL_GOP_BYTES && stored + SMALL_GOP_PADDING <= ctx_->gopBufferSize) {
      std::memset(gop + stored, 0, SMALL_GOP_PADDING);
      length += SMALL_GOP_PADDING;
    }
    setStreamTypes(0);
    const uint32_t frames = qn::le16At(gop + GOP_HEADER_FIELDS) / 2;
    if (codec_.decode(frames, gop + headerLength, length, ctx_->renderFieldBuffers[b], ctx_->rawGopBytes) == -1)
      return fail(__LINE__);
    return GO_ON;
  }

  void setStreamTypes(uint32_t type) {
    if (!wide_) return;
    codec_.setStreamType(0, type);
    codec_.setStreamType(1, type);
  }

  EngineContext* ctx_;
  RenderCodec codec_;
  uint32_t fieldsPerGop_ = 12;
  uint32_t slotBytes_ = 0, width_ = 0, height_ = 0;
  bool wide_ = false;
  uint32_t count_ = 0;
  CodecMode codecMode_ = CODEC_NONE;
  uint32_t encodeBuffer_ = 0, decodeBuffer_ = 0;
  int32_t loadedGop_[3];
  int32_t mark_[3];
  RenderMessage held_{};
  bool holding_ = false;
  bool lastGop_ = false;
};

}  // namespace

void setRenderCodec(const RenderCodec* codec) { gCodec = codec != nullptr ? codec : &kHardware; }

void fillPadField(uint8_t* slot, uint32_t rowBytes, uint32_t height) {
  const uint32_t half = height / 2;
  const size_t row = rowBytes;
  for (uint32_t y = 0; y < height; ++y) {
    const bool bar = y + 10 >= half && y < half + 10;
    std::memset(slot + y * row, bar ? 0xC0 : 0x40, row);
  }
  std::memset(slot + static_cast<size_t>(height) * row, 0x80, static_cast<size_t>(height) * row);
}

void widenField(uint8_t* slot, const uint8_t* luma, uint32_t lumaStride, const uint8_t* chroma, uint32_t chromaStride,
                uint32_t height) {
  constexpr uint32_t WIDE = 720;
  constexpr uint32_t grey = 0x80808080u;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = slot + static_cast<size_t>(y) * WIDE;
    std::memset(out, 0x10, 8);
    std::memcpy(out + 8, luma + static_cast<size_t>(y) * lumaStride, 704);
    std::memset(out + 712, 0x10, 8);
  }
  uint8_t* chromaOut = slot + static_cast<size_t>(height) * WIDE;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = chroma + static_cast<size_t>(y) * chromaStride;
    auto s = [in](uint32_t i) {
      uint32_t w;
      std::memcpy(&w, in + 4 * i, 4);
      return w;
    };
    uint32_t words[180];
    uint32_t* w = words;
    *w++ = grey; *w++ = s(0); *w++ = grey; *w++ = s(2);
    for (uint32_t g = 1; g <= 43; ++g) {
      *w++ = s(4 * g - 3);
      *w++ = s(4 * g);
      *w++ = s(4 * g - 1);
      *w++ = s(4 * g + 2);
    }
    *w++ = s(173); *w++ = grey; *w++ = s(175); *w++ = grey;
    std::memcpy(chromaOut + static_cast<size_t>(y) * WIDE, words, sizeof words);
  }
}

int renderTaskEntry(uintptr_t handle, uintptr_t flags, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                    uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(handle);
  markTaskStarted(ctx, RENDER_BIT);
  RenderTask task(ctx, static_cast<uint32_t>(flags));
  const bool ok = task.run();
  task.finish(ok);
  taskLock();
  markTaskEnded(ctx, RENDER_BIT);
  taskUnlock();
  return ok ? 0 : -1;
}
