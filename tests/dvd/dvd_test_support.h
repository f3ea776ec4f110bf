// Helpers of the DVD library's suites: a context that frees itself, and the
// sub-picture decoder of libavcodec as an independent reader of our units.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "dvdcontext.h"

struct ContextDeleter {
  void operator()(DvdContext* ctx) const { dvdvDeleteDVD(ctx); }
};
using ContextPtr = std::unique_ptr<DvdContext, ContextDeleter>;

inline ContextPtr newContext() { return ContextPtr(dvdvNewDVD()); }

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using UnitPtr = std::unique_ptr<uint8_t, FreeDeleter>;

inline uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// One decoded sub-picture: where the player shows it and its colour indices.
struct DecodedSpu {
  bool ok = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;  // width * height
};

inline DecodedSpu decodeSpu(const uint8_t* unit, size_t size) {
  DecodedSpu out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (codec == nullptr) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr || avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVPacket* packet = av_packet_alloc();
  std::vector<uint8_t> copy(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(copy.data(), unit, size);
  packet->data = copy.data();
  packet->size = static_cast<int>(size);
  AVSubtitle sub{};
  int got = 0;
  if (avcodec_decode_subtitle2(ctx, &sub, &got, packet) >= 0 && got && sub.num_rects == 1) {
    const AVSubtitleRect* r = sub.rects[0];
    out.ok = true;
    out.x = r->x;
    out.y = r->y;
    out.width = r->w;
    out.height = r->h;
    out.indices.resize(static_cast<size_t>(r->w) * static_cast<size_t>(r->h));
    for (int row = 0; row < r->h; ++row)
      std::memcpy(out.indices.data() + static_cast<size_t>(row) * static_cast<size_t>(r->w),
                  r->data[0] + static_cast<size_t>(row) * static_cast<size_t>(r->linesize[0]),
                  static_cast<size_t>(r->w));
  }
  if (got) avsubtitle_free(&sub);
  packet->data = nullptr;
  packet->size = 0;
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return out;
}

// The units of a chain, each as its own bytes.
inline std::vector<std::vector<uint8_t>> chainUnits(const uint8_t* chain) {
  std::vector<std::vector<uint8_t>> units;
  while (uint32_t size = be16(chain)) {
    units.emplace_back(chain, chain + size);
    chain += size;
  }
  return units;
}
