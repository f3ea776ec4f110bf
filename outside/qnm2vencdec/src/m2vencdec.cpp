// The software MPEG-2 codec over libavcodec's MPEG-2 video encoder and decoder.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "logger.h"
#include "qnm2vencdec.h"
#include "qnm2vencdec_test.h"

namespace {

const char kSrc[] = "src\\m2vencdec";
constexpr uint32_t kModule = 0x2D0000;

std::atomic<uint32_t> encodeCount{0};
std::atomic<uint32_t> padCount{0};
std::atomic<uint32_t> padBytes{0};
std::atomic<uint32_t> failOpens{0};
std::atomic<uint32_t> openDecoders{0};
std::atomic<bool> lendByDefault{true};

bool openRefused() {
  uint32_t n = failOpens.load();
  while (n > 0)
    if (failOpens.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

int fail(int line) {
  loggerMessage(4, line, kSrc, kModule, " ");
  return -1;
}

// MPEG-2 level of a profile word (its low byte).
int levelOf(uint32_t profile) {
  switch (profile) {
    case 0x40000403: return 8;  // main
    case 0x40001009: return 6;  // high-1440
    case 0x40002F14: return 4;  // high
    default: return -1;
  }
}

}  // namespace

struct M2vCodecState {
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;        // encoder: the caller's planes; decoder: the kept picture
  AVFrame* scratch = nullptr;      // decoder: pictures after the first
  AVPacket* packet = nullptr;
  AVCodecParserContext* parser = nullptr;
  std::vector<uint8_t> bytes;      // encoder: the output; decoder: the padded input
  int64_t pts = 0;
  bool havePicture = false;
  bool lendPlanes = true;          // encoder: the caller's planes go to libavcodec as they are
  ~M2vCodecState() {
    av_parser_close(parser);
    av_packet_free(&packet);
    av_frame_free(&scratch);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
  }
};

M2vEncoder* openVideoEncoder(uint32_t width, uint32_t height, uint32_t profile, uint32_t kilobits, uint32_t ntsc) {
  if (openRefused()) return nullptr;
  const int level = levelOf(profile);
  if (level < 0 || width < 16 || height < 16 || width > 4096 || height > 4096 || (height % 16) != 0 ||
      kilobits == 0 || kilobits > 1000000) {
    fail(__LINE__);
    return nullptr;
  }
  const AVCodec* mpeg2 = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (mpeg2 == nullptr) {
    fail(__LINE__);
    return nullptr;
  }
  auto* encoder = new (std::nothrow) M2vEncoder{};
  auto* state = new (std::nothrow) M2vCodecState;
  if (encoder == nullptr || state == nullptr) {
    delete encoder;
    delete state;
    return nullptr;
  }
  encoder->state = state;
  AVCodecContext* c = state->codec = avcodec_alloc_context3(mpeg2);
  state->frame = av_frame_alloc();
  state->packet = av_packet_alloc();
  if (c == nullptr || state->frame == nullptr || state->packet == nullptr) {
    closeVideoEncoder(encoder, 0);
    return nullptr;
  }
  const bool progressive = width == 1280;
  c->width = static_cast<int>(width);
  c->height = static_cast<int>(height);
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = ntsc ? AVRational{1001, 30000} : AVRational{1, 25};
  c->framerate = AVRational{c->time_base.den, c->time_base.num};
  c->gop_size = 1;  // every picture stands alone
  c->max_b_frames = 0;
  c->flags |= AV_CODEC_FLAG_LOW_DELAY;  // each picture out of the encode that took it in
  // The maximum is the rate asked for (it goes into the sequence header); the
  // average sits one bit a second below it, since an average equal to the
  // maximum without a minimum reads to libavcodec as a constant rate it
  // cannot keep.
  c->rc_max_rate = static_cast<int64_t>(kilobits) * 1000;
  c->bit_rate = c->rc_max_rate - 1;
  // Two frames' worth of buffer: enough for an intra picture above the average.
  c->rc_buffer_size = static_cast<int>(c->rc_max_rate * 2 * c->time_base.num / c->time_base.den);
  c->profile = FF_PROFILE_MPEG2_MAIN;
  c->level = level;
  c->thread_count = 1;
  if (!progressive) {
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    c->field_order = AV_FIELD_TT;
  }
  if (avcodec_open2(c, mpeg2, nullptr) < 0) {
    fail(__LINE__);
    closeVideoEncoder(encoder, 0);
    return nullptr;
  }
  AVFrame* f = state->frame;
  f->format = AV_PIX_FMT_YUV420P;
  f->width = c->width;
  f->height = c->height;
  f->interlaced_frame = progressive ? 0 : 1;
  f->top_field_first = progressive ? 0 : 1;
  state->lendPlanes = lendByDefault.load();
  return encoder;
}

namespace {

// The planes stay the caller's: libavcodec's last reference to one frees nothing.
void keepCallersPlane(void*, uint8_t*) {}

// The caller's planes as reference-counted, read-only buffers: libavcodec
// takes such a frame as it is, where it copies a frame without buffers into
// new ones first. False when a buffer cannot be made.
bool lendPlanes(AVFrame* f, int height) {
  const int rows[3] = {height, (height + 1) / 2, (height + 1) / 2};
  for (int i = 0; i < 3; ++i) {
    const size_t size = static_cast<size_t>(f->linesize[i]) * static_cast<size_t>(rows[i]);
    f->buf[i] = av_buffer_create(f->data[i], size, keepCallersPlane, nullptr, AV_BUFFER_FLAG_READONLY);
    if (f->buf[i] == nullptr) return false;
  }
  return true;
}

// Takes back the lent buffers. True when libavcodec still holds one of them
// (it kept the frame itself instead of a copy).
bool takeBackPlanes(AVFrame* f) {
  bool held = false;
  for (AVBufferRef*& b : f->buf) {
    if (b == nullptr) continue;
    held = held || av_buffer_get_ref_count(b) > 1;
    av_buffer_unref(&b);
  }
  return held;
}

}  // namespace

int32_t encodeVideoFrame(M2vEncoder* encoder, uint32_t) {
  if (encoder == nullptr || encoder->state == nullptr) return fail(__LINE__);
  M2vCodecState& s = *encoder->state;
  if (encoder->planeY == nullptr || encoder->planeU == nullptr || encoder->planeV == nullptr) return fail(__LINE__);
  const uint32_t w = static_cast<uint32_t>(s.codec->width);
  if (encoder->bytesPerRowY < w || encoder->bytesPerRowU < (w + 1) / 2 || encoder->bytesPerRowV < (w + 1) / 2)
    return fail(__LINE__);
  encodeCount.fetch_add(1);
  AVFrame* f = s.frame;
  f->data[0] = encoder->planeY;
  f->data[1] = encoder->planeU;
  f->data[2] = encoder->planeV;
  f->linesize[0] = static_cast<int>(encoder->bytesPerRowY);
  f->linesize[1] = static_cast<int>(encoder->bytesPerRowU);
  f->linesize[2] = static_cast<int>(encoder->bytesPerRowV);
  f->pts = s.pts++;
  f->pict_type = AV_PICTURE_TYPE_I;
  const bool lent = s.lendPlanes && lendPlanes(f, s.codec->height);
  if (!lent) takeBackPlanes(f);
  const bool sent = avcodec_send_frame(s.codec, f) >= 0;
  const bool received = sent && avcodec_receive_packet(s.codec, s.packet) >= 0;
  // libavcodec reads a picture only within the encode that takes it (every
  // picture is intra, none is held back for reordering), but one it keeps
  // by reference stays pointed at the caller's planes until the next encode
  // replaces it. The caller may free its planes once this call returns:
  // should libavcodec keep one, the later pictures go to it as copies.
  if (lent && takeBackPlanes(f)) {
    loggerMessage(4, __LINE__, kSrc, kModule, " ");
    s.lendPlanes = false;
  }
  if (!sent || !received) return fail(__LINE__);
  uint32_t pad = 0;
  uint32_t n = padCount.load();
  while (n > 0)
    if (padCount.compare_exchange_weak(n, n - 1)) {
      pad = padBytes.load();
      break;
    }
  const size_t size = static_cast<size_t>(s.packet->size);
  s.bytes.assign(size + pad, 0);
  std::memcpy(s.bytes.data(), s.packet->data, size);
  av_packet_unref(s.packet);
  encoder->output = s.bytes.data();
  encoder->outputLength = static_cast<uint32_t>(s.bytes.size());
  return 0;
}

int32_t closeVideoEncoder(M2vEncoder* encoder, uint32_t) {
  if (encoder == nullptr) return -1;
  delete encoder->state;
  delete encoder;
  return 0;
}

M2vDecoder* openVideoDecoder(uint32_t) {
  if (openRefused()) return nullptr;
  const AVCodec* mpeg2 = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  if (mpeg2 == nullptr) return nullptr;
  auto* decoder = new (std::nothrow) M2vDecoder{};
  auto* state = new (std::nothrow) M2vCodecState;
  if (decoder == nullptr || state == nullptr) {
    delete decoder;
    delete state;
    return nullptr;
  }
  decoder->state = state;
  openDecoders.fetch_add(1);
  state->codec = avcodec_alloc_context3(mpeg2);
  state->frame = av_frame_alloc();
  state->scratch = av_frame_alloc();
  state->packet = av_packet_alloc();
  state->parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
  if (state->codec == nullptr || state->frame == nullptr || state->scratch == nullptr || state->packet == nullptr ||
      state->parser == nullptr) {
    closeVideoDecoder(decoder, 0);
    return nullptr;
  }
  state->codec->thread_count = 1;
  if (avcodec_open2(state->codec, mpeg2, nullptr) < 0) {
    closeVideoDecoder(decoder, 0);
    return nullptr;
  }
  return decoder;
}

namespace {

// Takes the pictures the codec has ready: the first is kept, later ones of
// the same GOP are dropped.
void collectPictures(M2vCodecState& s) {
  for (;;) {
    AVFrame* target = s.havePicture ? s.scratch : s.frame;
    if (avcodec_receive_frame(s.codec, target) < 0) return;
    if (s.havePicture)
      av_frame_unref(s.scratch);
    else
      s.havePicture = true;
  }
}

int sendPacket(M2vCodecState& s, const uint8_t* data, int size) {
  s.packet->data = const_cast<uint8_t*>(data);
  s.packet->size = size;
  const int r = avcodec_send_packet(s.codec, size > 0 ? s.packet : nullptr);
  s.packet->data = nullptr;
  s.packet->size = 0;
  collectPictures(s);
  return r;
}

void clearOutput(M2vDecoder* decoder) {
  decoder->planeY = decoder->planeU = decoder->planeV = nullptr;
  decoder->bytesPerRowY = decoder->bytesPerRowU = decoder->bytesPerRowV = 0;
}

}  // namespace

int32_t decodeVideoData(M2vDecoder* decoder, uint32_t) {
  if (decoder == nullptr || decoder->state == nullptr) return fail(__LINE__);
  M2vCodecState& s = *decoder->state;
  clearOutput(decoder);
  // Every decode starts clean: a picture of the GOP before never shows.
  avcodec_flush_buffers(s.codec);
  av_frame_unref(s.frame);
  s.havePicture = false;
  if (decoder->input == nullptr || decoder->inputLength == 0) return fail(__LINE__);
  // The codec reads a little past the end of what it is given.
  s.bytes.assign(decoder->inputLength + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(s.bytes.data(), decoder->input, decoder->inputLength);
  const uint8_t* p = s.bytes.data();
  int left = static_cast<int>(decoder->inputLength);
  while (left > 0) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(s.parser, s.codec, &out, &outSize, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) return fail(__LINE__);
    p += used;
    left -= used;
    if (outSize > 0 && sendPacket(s, out, outSize) < 0 && !s.havePicture) return fail(__LINE__);
  }
  return 0;
}

int32_t finishVideoDecode(M2vDecoder* decoder, uint32_t) {
  if (decoder == nullptr || decoder->state == nullptr) return fail(__LINE__);
  M2vCodecState& s = *decoder->state;
  // The parser holds the last picture until it sees its end.
  uint8_t* out = nullptr;
  int outSize = 0;
  av_parser_parse2(s.parser, s.codec, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (outSize > 0) sendPacket(s, out, outSize);
  sendPacket(s, nullptr, 0);  // drain
  // The parser starts afresh for the next GOP.
  av_parser_close(s.parser);
  s.parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
  avcodec_flush_buffers(s.codec);
  if (!s.havePicture || s.frame->format != AV_PIX_FMT_YUV420P) return fail(__LINE__);
  decoder->planeY = s.frame->data[0];
  decoder->planeU = s.frame->data[1];
  decoder->planeV = s.frame->data[2];
  decoder->bytesPerRowY = static_cast<uint32_t>(s.frame->linesize[0]);
  decoder->bytesPerRowU = static_cast<uint32_t>(s.frame->linesize[1]);
  decoder->bytesPerRowV = static_cast<uint32_t>(s.frame->linesize[2]);
  decoder->width = static_cast<int16_t>(s.frame->width);
  decoder->height = static_cast<int16_t>(s.frame->height);
  return 0;
}

int32_t parseVideoHeader(M2vDecoder* decoder, uint32_t) {
  if (decoder == nullptr || decoder->state == nullptr) return fail(__LINE__);
  clearOutput(decoder);
  const uint8_t* d = decoder->input;
  const uint32_t n = decoder->inputLength;
  if (d == nullptr) return fail(__LINE__);
  // Sequence header: 00 00 01 B3, then 12 bits of width and 12 of height.
  for (uint32_t i = 0; i + 7 <= n; ++i) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB3) {
      decoder->width = static_cast<int16_t>(d[i + 4] << 4 | d[i + 5] >> 4);
      decoder->height = static_cast<int16_t>((d[i + 5] & 0x0F) << 8 | d[i + 6]);
      return 0;
    }
  }
  return fail(__LINE__);
}

int32_t closeVideoDecoder(M2vDecoder* decoder, uint32_t) {
  if (decoder == nullptr) return -1;
  delete decoder->state;
  delete decoder;
  openDecoders.fetch_sub(1);
  return 0;
}

uint32_t m2vTestEncodeCount(void) { return encodeCount.load(); }

void m2vTestPadOutputs(uint32_t count, uint32_t bytes) {
  padBytes.store(bytes);
  padCount.store(count);
}

void m2vTestFailOpens(uint32_t count) { failOpens.store(count); }

void m2vTestLendPlanes(uint32_t lend) { lendByDefault.store(lend != 0); }

uint32_t m2vTestLendsPlanes(const M2vEncoder* encoder) {
  return encoder != nullptr && encoder->state != nullptr && encoder->state->lendPlanes ? 1 : 0;
}

uint32_t m2vTestOpenDecoders(void) { return openDecoders.load(); }
