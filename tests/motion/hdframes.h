// HD frames made with libavcodec's MPEG-2 encoder at test time, each with its
// frame number burned in as a row of sixteen black or white squares, and the
// "GH" buffers the engine stores them from.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

#include "vmotion.h"

namespace hdframes {

constexpr int BITS = 16;
constexpr int SQUARE = 64;
constexpr int FIRST_X = 64, STEP_X = 96, SQUARE_Y = 32;

// Luma, 4:2:0 planes of a frame: gradients, a bar that moves with the
// number, and the number's bits as squares along the top.
inline void paint(AVFrame* f, int number) {
  const int w = f->width, h = f->height;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = f->data[0] + static_cast<size_t>(y) * f->linesize[0];
    for (int x = 0; x < w; ++x) {
      int v = 40 + (x * 140) / w + (y * 40) / h;
      if (x >= 200 + number * 24 && x < 320 + number * 24 && y >= 300 && y < 700) v = 200;
      row[x] = static_cast<uint8_t>(v);
    }
  }
  for (int b = 0; b < BITS; ++b) {
    const uint8_t v = (number >> b) & 1 ? 235 : 16;
    for (int y = SQUARE_Y; y < SQUARE_Y + SQUARE; ++y)
      std::memset(f->data[0] + static_cast<size_t>(y) * f->linesize[0] + FIRST_X + b * STEP_X, v, SQUARE);
  }
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      f->data[1][static_cast<size_t>(y) * f->linesize[1] + x] = static_cast<uint8_t>(100 + (x * 60) / w);
      f->data[2][static_cast<size_t>(y) * f->linesize[2] + x] = static_cast<uint8_t>(150 - (y * 50) / h);
    }
}

// The number read back from a luma plane (row stride given): the middle of
// each square is bright for a 1.
inline int readNumber(const uint8_t* luma, size_t stride) {
  int number = 0;
  for (int b = 0; b < BITS; ++b) {
    const uint8_t v = luma[static_cast<size_t>(SQUARE_Y + SQUARE / 2) * stride + FIRST_X + b * STEP_X + SQUARE / 2];
    if (v > 128) number |= 1 << b;
  }
  return number;
}

// One intra-coded MPEG-2 picture (sequence header first), or empty.
inline std::vector<uint8_t> encode(int width, int height, int number) {
  std::vector<uint8_t> out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (codec == nullptr) return out;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  c->width = width;
  c->height = height;
  c->time_base = AVRational{1, 25};
  c->framerate = AVRational{25, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->gop_size = 0;
  c->max_b_frames = 0;
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * 2;
  c->rc_buffer_size = 0;
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width;
  f->height = height;
  if (avcodec_open2(c, codec, nullptr) == 0 && av_frame_get_buffer(f, 32) == 0) {
    paint(f, number);
    f->quality = c->global_quality;
    f->pts = 0;
    if (avcodec_send_frame(c, f) == 0 && avcodec_send_frame(c, nullptr) == 0) {
      while (avcodec_receive_packet(c, p) == 0) {
        out.insert(out.end(), p->data, p->data + p->size);
        av_packet_unref(p);
      }
    }
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return out;
}

// The first picture of coded data decoded by libavcodec and handed to use;
// false when it does not decode.
template <typename Use>
inline bool withDecoded(const uint8_t* data, size_t size, Use use) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), data, size);
  bool decoded = false;
  if (avcodec_open2(c, codec, nullptr) == 0) {
    p->data = padded.data();
    p->size = static_cast<int>(size);
    if (avcodec_send_packet(c, p) == 0 && avcodec_send_packet(c, nullptr) == 0 && avcodec_receive_frame(c, f) == 0) {
      use(*f);
      decoded = true;
    }
    p->data = nullptr;
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return decoded;
}

// The number burned into a coded picture, read back after libavcodec's own
// decode of it; -1 when it does not decode.
inline int decodedNumber(const uint8_t* data, size_t size) {
  int number = -1;
  withDecoded(data, size, [&](const AVFrame& f) { number = readNumber(f.data[0], static_cast<size_t>(f.linesize[0])); });
  return number;
}

// A "GH" buffer holding the picture (time code 0 in the header), freed with
// vmFreeHdvGOP.
inline uint8_t* gopOf(const std::vector<uint8_t>& picture, uint32_t timeCode) {
  auto* gop = static_cast<uint8_t*>(vmAllocHdvGOP(static_cast<uint32_t>(picture.size())));
  if (gop == nullptr) return nullptr;
  std::memcpy(gop + 32, picture.data(), picture.size());
  gop[4] = 1;  // GOP length: one frame
  for (int i = 0; i < 4; ++i) gop[24 + i] = static_cast<uint8_t>(timeCode >> (8 * i));
  return gop;
}

}  // namespace hdframes
