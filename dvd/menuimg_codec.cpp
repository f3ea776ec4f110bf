// Menu stills: the host's YuvaColor picture as one MPEG-2 intra frame, and the
// forwarding of the encoder's own log lines into the system log.
#include "menuimg_codec.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "dvdcontext.h"
#include "logger.h"
#include "qncommon/moderr.h"

#define LOG_SOURCE "src\\menuimg_codec"

namespace {

constexpr uint32_t kForwardModule = 0xDEADFFFF;
constexpr size_t kFormatKeep = 1023;   // last forwarded format, terminator excluded
constexpr size_t kFormatForward = 1015;  // "FFMPEG: " and the format fill 1,023 characters
constexpr int kBitRate = 10800000;
constexpr uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};

struct LogForwarding {
  std::mutex lock;
  char lastFormat[kFormatKeep + 1] = {};
  unsigned repeats = 0;
};

LogForwarding& forwarding() {
  static LogForwarding* state = new LogForwarding;  // FFmpeg may log during static destruction
  return *state;
}

// FFmpeg's levels one step down in the system log: fatal and worse are
// errors, FFmpeg's errors warnings, its warnings information, the rest detail.
int mapLevel(int level) {
  if (level <= 8) return 3;
  if (level <= 16) return 4;
  if (level <= 24) return 6;
  return 7;
}

// Where a format cut at length ends without splitting a conversion, so that
// the kept text never ends in a half conversion that would read a wrong argument.
size_t safeCut(const char* format, size_t length) {
  size_t i = 0;
  while (i < length) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 < length && format[i + 1] == '%') {
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < length && std::strchr("diouxXeEfFgGaAcspn", format[j]) == nullptr) ++j;
    if (j >= length) return i;
    i = j + 1;
  }
  return length;
}

// A dark blue field with a gentle luma ramp: the picture of a menu whose host gave none.
uint32_t defaultPixel(int row, int height) {
  uint32_t y = 32 + static_cast<uint32_t>(row * 48 / (height > 1 ? height - 1 : 1));
  return y << 24 | 150u << 16 | 118u << 8 | 0xFF;
}

void fillPlanes(const DvdImage* image, int width, int height, AVFrame* frame) {
  uint8_t* lumaPlane = frame->data[0];
  uint8_t* cbPlane = frame->data[1];
  uint8_t* crPlane = frame->data[2];
  for (int r = 0; r < height; ++r) {
    const uint32_t* row = image != nullptr ? image->pixels + static_cast<size_t>(r) * static_cast<size_t>(width) : nullptr;
    uint8_t* luma = lumaPlane + static_cast<size_t>(r) * static_cast<size_t>(frame->linesize[0]);
    // Each 2 x 2 block takes its chroma from its lower row.
    bool chromaRow = (r & 1) != 0;
    uint8_t* cb = cbPlane + static_cast<size_t>(r / 2) * static_cast<size_t>(frame->linesize[1]);
    uint8_t* cr = crPlane + static_cast<size_t>(r / 2) * static_cast<size_t>(frame->linesize[2]);
    for (int c = 0; c < width; c += 2) {
      uint32_t p0 = row != nullptr ? row[c] : defaultPixel(r, height);
      uint32_t p1 = c + 1 < width ? (row != nullptr ? row[c + 1] : p0) : p0;
      luma[c] = static_cast<uint8_t>(p0 >> 24);
      if (c + 1 < width) luma[c + 1] = static_cast<uint8_t>(p1 >> 24);
      if (chromaRow) {
        cb[c / 2] = static_cast<uint8_t>((((p0 >> 16) & 0xFF) + ((p1 >> 16) & 0xFF)) >> 1);
        cr[c / 2] = static_cast<uint8_t>((((p0 >> 8) & 0xFF) + ((p1 >> 8) & 0xFF)) >> 1);
      }
    }
  }
}

// Receives every packet the encoder has ready, keeping only the latest in last.
void drainPackets(AVCodecContext* codec, AVPacket* packet, AVPacket* last) {
  while (avcodec_receive_packet(codec, packet) == 0) {
    av_packet_unref(last);
    av_packet_move_ref(last, packet);
  }
}

}  // namespace

void ffmpegLogCallback(void* /*context*/, int level, const char* format, va_list args) {
  if (format == nullptr || level > av_log_get_level() || std::strlen(format) < 2) return;
  LogForwarding& state = forwarding();
  std::lock_guard<std::mutex> guard(state.lock);
  size_t kept = strnlen(format, kFormatKeep);
  if (kept == std::strlen(state.lastFormat) && std::memcmp(state.lastFormat, format, kept) == 0) {
    ++state.repeats;
    return;
  }
  if (state.repeats != 0) {
    loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    state.repeats = 0;
  }
  char text[8 + kFormatForward + 1];
  size_t forward = safeCut(format, strnlen(format, kFormatForward));
  std::memcpy(text, "FFMPEG: ", 8);
  std::memcpy(text + 8, format, forward);
  text[8 + forward] = '\0';
  loggerMessagev(mapLevel(level), __LINE__, LOG_SOURCE, kForwardModule, text, args);
  std::memcpy(state.lastFormat, format, kept);
  state.lastFormat[kept] = '\0';
}

void ffmpegLogReset() {
  LogForwarding& state = forwarding();
  std::lock_guard<std::mutex> guard(state.lock);
  state.lastFormat[0] = '\0';
  state.repeats = 0;
}

MenuStill* menuStillNew() { return static_cast<MenuStill*>(std::calloc(1, sizeof(MenuStill))); }

int menuStillFree(MenuStill* still) {
  if (still == nullptr) return 0;
  std::free(still->data);
  still->data = nullptr;
  still->size = 0;
  std::free(still);
  return 0;
}

int menuStillEncode(const DvdContext* disc, const DvdImage* image, MenuStill* still) {
  if (still == nullptr) return 0;
  std::free(still->data);
  still->data = nullptr;
  still->size = 0;
  bool ntsc = disc != nullptr ? disc->videoMode.standard == 1 : dvdDefaultStandard().ntsc == 1;
  int width = 720, height = ntsc ? 480 : 576;
  if (image != nullptr) {
    // MPEG-2 sizes are 12-bit numbers.
    if (image->pixels == nullptr || image->width <= 0 || image->height <= 0 || image->width > 4095 ||
        image->height > 4095)
      return 0;
    width = image->width;
    height = image->height;
  }

  av_log_set_callback(ffmpegLogCallback);
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* codec = encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVPacket* last = nullptr;
  uint8_t* planes = nullptr;
  if (codec == nullptr) goto done;
  codec->width = width;
  codec->height = height;
  codec->bit_rate = kBitRate;
  codec->rc_max_rate = kBitRate;
  codec->rc_min_rate = kBitRate;
  codec->bit_rate_tolerance = 1500000;
  codec->time_base = ntsc ? AVRational{1001, 30000} : AVRational{1, 25};
  codec->gop_size = 1;
  codec->max_b_frames = 0;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // The rate control's initial complexity is a private option of the MPEG encoders now.
  av_opt_set_double(codec, "rc_init_cplx", 500.0, AV_OPT_SEARCH_CHILDREN);
  if (int err = avcodec_open2(codec, encoder, nullptr); err < 0) {
    char reason[100];
    av_strerror(err, reason, sizeof reason);
    goto done;
  }
  {
    packet = av_packet_alloc();
    last = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || last == nullptr || frame == nullptr) goto done;
    frame->top_field_first = 1;
    frame->interlaced_frame = 0;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->sample_aspect_ratio = codec->sample_aspect_ratio;
    frame->pts = AV_NOPTS_VALUE;
    // Y, then Cb, then Cr in one buffer; an odd size rounds the chroma planes up.
    size_t lumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    size_t chromaBytes = static_cast<size_t>(chromaWidth) * static_cast<size_t>(chromaHeight);
    planes = static_cast<uint8_t*>(std::malloc(lumaBytes + 2 * chromaBytes));
    if (planes == nullptr) goto done;
    // A chroma row no odd picture row reaches (odd heights) stays neutral.
    std::memset(planes + lumaBytes, 128, 2 * chromaBytes);
    frame->data[0] = planes;
    frame->data[1] = planes + lumaBytes;
    frame->data[2] = planes + lumaBytes + chromaBytes;
    frame->linesize[0] = width;
    frame->linesize[1] = chromaWidth;
    frame->linesize[2] = chromaWidth;
    fillPlanes(image, width, height, frame);

    // Three submissions of the same picture, then the flush; the still is the
    // last packet the encoder gives.
    if (avcodec_send_frame(codec, frame) < 0) goto done;
    drainPackets(codec, packet, last);
    for (int i = 0; i < 2; ++i) {
      avcodec_send_frame(codec, frame);
      drainPackets(codec, packet, last);
    }
    if (avcodec_send_frame(codec, nullptr) == 0) drainPackets(codec, packet, last);
    if (last->size > 0 && last->data != nullptr &&
        static_cast<uint64_t>(last->size) + sizeof kSequenceEnd <= UINT32_MAX) {
      auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(last->size) + sizeof kSequenceEnd));
      if (data != nullptr) {
        std::memcpy(data, last->data, static_cast<size_t>(last->size));
        std::memcpy(data + last->size, kSequenceEnd, sizeof kSequenceEnd);
        still->data = data;
        still->size = static_cast<uint32_t>(last->size) + sizeof kSequenceEnd;
      }
    }
  }
done:
  std::free(planes);
  av_frame_free(&frame);
  av_packet_free(&packet);
  av_packet_free(&last);
  avcodec_free_context(&codec);
  av_log_set_callback(nullptr);
  return 0;
}

int menuStillEncodeTitleMenu(DvdContext* disc, const DvdImage* image) {
  if (disc == nullptr) return qn::failWith(DVD_ERRNO_MODULE, 30);
  MenuStill temporary{};
  menuStillEncode(disc, image, &temporary);
  std::free(disc->titleMenuStillData);
  disc->titleMenuStillData = nullptr;
  disc->titleMenuStillSize = 0;
  if (temporary.size == 0) return qn::failWith(DVD_ERRNO_MODULE, 31);
  disc->titleMenuStillData = static_cast<uint8_t*>(std::malloc(temporary.size));
  if (disc->titleMenuStillData == nullptr) {
    std::free(temporary.data);
    return qn::failWith(DVD_ERRNO_MODULE, 32);
  }
  std::memcpy(disc->titleMenuStillData, temporary.data, temporary.size);
  disc->titleMenuStillSize = temporary.size;
  std::free(temporary.data);
  return 0;
}
