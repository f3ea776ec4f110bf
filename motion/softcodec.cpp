// Software MPEG-2 codec sessions: encoder set-up and the encode of one frame,
// the shared decoder and the decode of a stored GOP.
#include "softcodec.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "engineclock.h"
#include "logger.h"
#include "storelock.h"

namespace {

const char kEncodeSrc[] = "src\\softencode";
const char kDecodeSrc[] = "src\\softdecode";

constexpr uint32_t QUALITY_NTSC = 0x02;
constexpr uint32_t QUALITY_WIDE = 0x04;
constexpr uint32_t QUALITY_WIDE_KINDS = 0x20;

// The shared-decoder mutex, taken without time-out.
class DecoderLock : public StoreLock {
 public:
  explicit DecoderLock(EngineContext* ctx) : StoreLock(ctx, MUTEX_SOFT_DECODER) {}
};

int encodeError(int level, int line) {
  loggerMessage(level, line, kEncodeSrc, VM_MODULE, " ");
  return -1;
}

int decodeError(int level, int line) {
  loggerMessage(level, line, kDecodeSrc, VM_MODULE, " ");
  return -1;
}

// The type-7 picture a frame of another form is brought into before it is
// encoded. It stays with the encoder from one frame to the next (every
// conversion into it writes the whole frame, and the rows below the frame are
// blanked again each time), and goes when the encoder closes.
OpImage* encoderPicture(EngineContext* ctx, int width, int height) {
  OpImage* kept = ctx->encodePicture;
  if (kept != nullptr && kept->width == width && kept->height == height) return kept;
  opFreeImage(kept);
  ctx->encodePicture = opAllocImage(width, height, OP_IMAGE_YUV420P, 0x4);
  return ctx->encodePicture;
}

int openDecoderLocked(EngineContext* ctx) {
  if (ctx->sharedDecoder != nullptr) return decodeError(3, __LINE__);
  ctx->sharedDecoder = openVideoDecoder(0);
  if (ctx->sharedDecoder == nullptr) return decodeError(3, __LINE__);
  ctx->sharedDecoderUsers = 1;
  return 0;
}

// The decoder's picture into the destination (the decode was done).
int deliverPicture(const M2vDecoder* decoder, OpImage* destination) {
  if (destination->data == nullptr || decoder->planeY == nullptr) return 0;  // the decode served as a check
  const int w = destination->width, h = destination->height;
  if (destination->type == OP_IMAGE_YUV420P) {
    for (int y = 0; y < h; ++y)
      std::memcpy(destination->data + static_cast<size_t>(y) * destination->bytesPerRow,
                  decoder->planeY + static_cast<size_t>(y) * decoder->bytesPerRowY, static_cast<size_t>(w));
    if (destination->planeU != nullptr && destination->planeV != nullptr) {
      for (int y = 0; y < h / 2; ++y) {
        std::memcpy(destination->planeU + static_cast<size_t>(y) * destination->bytesPerRowU,
                    decoder->planeU + static_cast<size_t>(y) * decoder->bytesPerRowU, static_cast<size_t>(w / 2));
        std::memcpy(destination->planeV + static_cast<size_t>(y) * destination->bytesPerRowV,
                    decoder->planeV + static_cast<size_t>(y) * decoder->bytesPerRowV, static_cast<size_t>(w / 2));
      }
    }
    return 0;
  }
  // Other types are converted from a record laid over the decoder's planes.
  OpImage* view = opAllocImage(w, h, OP_IMAGE_YUV420P, OP_ALLOC_NO_DATA);
  if (view == nullptr) return decodeError(4, __LINE__);
  view->data = decoder->planeY;
  view->planeU = decoder->planeU;
  view->planeV = decoder->planeV;
  int result = 0;
  if (opSetBytesPerRow(view, decoder->bytesPerRowY, decoder->bytesPerRowU, decoder->bytesPerRowV) != 0 ||
      opConvertImage2(view, destination, 0) != 0)
    result = decodeError(4, __LINE__);
  view->data = view->planeU = view->planeV = nullptr;
  opFreeImage(view);
  return result;
}

int decodeWith(EngineContext* ctx, M2vDecoder* decoder, OpImage* destination, const uint8_t* data, uint32_t length,
               uint32_t flags) {
  decoder->input = data;
  decoder->inputLength = length;
  if (flags & SOFT_DECODE_HEADERS_ONLY) {
    if (parseVideoHeader(decoder, 0) == -1) return decodeError(4, __LINE__);
  } else {
    if (decodeVideoData(decoder, 0) == -1) return decodeError(4, __LINE__);
    if (finishVideoDecode(decoder, 0) == -1) return decodeError(4, __LINE__);
  }
  if (destination == nullptr) return decodeError(3, __LINE__);
  // 1080-line pictures are coded as 1088 lines.
  const bool heightFits =
      decoder->height == destination->height || (decoder->height == 1088 && destination->height == 1080);
  if (decoder->width != destination->width || !heightFits) return decodeError(3, __LINE__);
  destination->pixelAspect = static_cast<uint16_t>(decodedPixelAspect(ctx, destination->width));
  return deliverPicture(decoder, destination);
}

}  // namespace

uint32_t encoderProfileWord(uint32_t qualityFlags) {
  switch (qualityFlags & (QUALITY_WIDE | QUALITY_WIDE_KINDS)) {
    case 0: return 0x40000403;
    case QUALITY_WIDE: return 0x40001009;
    default: return 0x40002F14;
  }
}

uint32_t encodedFrameHeight(const EngineContext* ctx) { return (ctx->frameHeight + 15u) & ~15u; }

int32_t decodedPixelAspect(const EngineContext* ctx, int width) {
  const bool wideKinds = ctx->qualityFlags & QUALITY_WIDE_KINDS;
  uint32_t kind = 6;
  switch (width) {
    case 720:
      if (wideKinds) {
        kind = (ctx->qualityFlags & QUALITY_NTSC) ? 11 : 10;
      } else {
        static const uint32_t kStandard[4] = {1, 4, 3, 5};  // by flags 0x02 and 0x04
        kind = kStandard[(ctx->qualityFlags & (QUALITY_NTSC | QUALITY_WIDE)) >> 1];
      }
      break;
    case 1280: kind = wideKinds ? 13 : 7; break;
    case 1440: kind = wideKinds ? 12 : 8; break;
    case 1920: kind = wideKinds ? 14 : 9; break;
    case 3840: kind = wideKinds ? 16 : 15; break;
    case 4096: kind = wideKinds ? 18 : 17; break;
    default: break;
  }
  return opGetPixelAspect(kind);
}

int openSoftEncoder(EngineContext* ctx) {
  if (ctx->softEncoder != nullptr) return 0;
  ctx->softEncoder = openVideoEncoder(ctx->frameWidth, encodedFrameHeight(ctx), encoderProfileWord(ctx->qualityFlags),
                                      ctx->encodeBitrate / 1000, ctx->ntsc ? 1 : 0);
  if (ctx->softEncoder == nullptr) return encodeError(3, __LINE__);
  ctx->encoderStartups = ENCODER_STARTUP_ENCODES;
  return 0;
}

void closeSoftEncoder(EngineContext* ctx) {
  opFreeImage(ctx->encodePicture);
  ctx->encodePicture = nullptr;
  if (ctx->softEncoder == nullptr) return;
  if (closeVideoEncoder(ctx->softEncoder, 0) == -1) loggerMessage(4, __LINE__, kEncodeSrc, VM_MODULE, " ");
  ctx->softEncoder = nullptr;
  ctx->encoderStartups = 0;
}

void blankImageRows(OpImage* image, int fromRow) {
  if (fromRow < 0) fromRow = 0;
  const int h = image->height, w = image->width;
  if (fromRow >= h) return;
  if (image->type == OP_IMAGE_YUV420P) {
    for (int y = fromRow; y < h; ++y)
      std::memset(image->data + static_cast<size_t>(y) * image->bytesPerRow, 0, static_cast<size_t>(w));
    const int cw = (w + 1) / 2;
    for (int y = fromRow / 2; y < (h + 1) / 2; ++y) {
      std::memset(image->planeU + static_cast<size_t>(y) * image->bytesPerRowU, 128, static_cast<size_t>(cw));
      std::memset(image->planeV + static_cast<size_t>(y) * image->bytesPerRowV, 128, static_cast<size_t>(cw));
    }
  } else if (image->type == OP_IMAGE_YUV24) {
    for (int y = fromRow; y < h; ++y) {
      uint8_t* p = image->data + static_cast<size_t>(y) * image->bytesPerRow;
      for (int x = 0; x < w; ++x, p += 3) {
        p[0] = 128;
        p[1] = 128;
        p[2] = 0;
      }
    }
  } else {
    loggerMessage(4, __LINE__, kEncodeSrc, VM_MODULE, " ");
  }
}

int32_t vmSoftEncodeX(EngineHandle handle, OpImage* image, uint8_t* out, uint32_t capacity, uint32_t* outLength,
                      uint32_t flags) {
  const uint64_t start = vmReadMicros();
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return encodeError(3, __LINE__);
  if (ctx->softEncoder == nullptr) return encodeError(4, __LINE__);
  if (image == nullptr || image->data == nullptr) return encodeError(3, __LINE__);
  const int width = ctx->frameWidth, height = ctx->frameHeight;
  const int h16 = static_cast<int>(encodedFrameHeight(ctx));
  if (flags & 1) opChangeFieldOrder(image, 1);

  OpImage* picture = image;
  if (image->type != OP_IMAGE_YUV420P || image->width != width || image->height != h16 ||
      image->pixelAspect != ctx->pixelAspect || image->planeU == nullptr || image->planeV == nullptr) {
    OpImage* copy = encoderPicture(ctx, width, h16);
    if (copy == nullptr) return encodeError(3, __LINE__);
    blankImageRows(copy, height);
    copy->pixelAspect = static_cast<uint16_t>(ctx->pixelAspect);
    copy->height = static_cast<int16_t>(height);
    const bool sameFrame =
        image->width == width && image->height == height && image->pixelAspect == ctx->pixelAspect;
    const int r = sameFrame ? opConvertImage2(image, copy, 0) : opFrameScale(image, copy, 0);
    copy->height = static_cast<int16_t>(h16);
    if (r != 0) return encodeError(3, __LINE__);
    picture = copy;
  }
  if ((height % 16) != 0 && ctx->heightWarnings < HEIGHT_WARNINGS_PER_SESSION) {
    ++ctx->heightWarnings;
    loggerMessage(4, __LINE__, kEncodeSrc, VM_MODULE, " ");
  }

  M2vEncoder* encoder = ctx->softEncoder;
  encoder->planeY = picture->data;
  encoder->planeU = picture->planeU;
  encoder->planeV = picture->planeV;
  encoder->bytesPerRowY = picture->bytesPerRow;
  encoder->bytesPerRowU = picture->bytesPerRowU;
  encoder->bytesPerRowV = picture->bytesPerRowV;
  int result = -1;
  for (uint32_t attempt = 0; attempt < ENCODE_ATTEMPTS; ++attempt) {
    if (encodeVideoFrame(encoder, 0) == -1) {
      encodeError(4, __LINE__);
      break;
    }
    // The codec settles on its first picture: those outputs are dropped.
    bool failed = false;
    while (ctx->encoderStartups > 0 && !failed) {
      --ctx->encoderStartups;
      failed = encodeVideoFrame(encoder, 0) == -1;
    }
    if (failed) {
      encodeError(4, __LINE__);
      break;
    }
    if (encoder->outputLength <= capacity) {
      if (outLength != nullptr) *outLength = encoder->outputLength;
      if (out != nullptr) std::memcpy(out, encoder->output, encoder->outputLength);
      ctx->renderEncodeMicros += elapsedMicros(start, vmReadMicros());
      result = 0;
      break;
    }
    loggerMessage(4, __LINE__, kEncodeSrc, VM_MODULE, " ");
    loggerMessage(4, __LINE__, kEncodeSrc, VM_MODULE, " ");
    if (attempt + 1 == ENCODE_ATTEMPTS) encodeError(3, __LINE__);
  }
  return result;
}

int openSharedDecoder(EngineContext* ctx) {
  DecoderLock lock(ctx);
  return openDecoderLocked(ctx);
}

int acquireSharedDecoder(EngineContext* ctx) {
  DecoderLock lock(ctx);
  if (ctx->sharedDecoderUsers == 0) return openDecoderLocked(ctx);
  ++ctx->sharedDecoderUsers;
  return 0;
}

int releaseSharedDecoder(EngineContext* ctx) {
  DecoderLock lock(ctx);
  if (ctx->sharedDecoderUsers == 0) return decodeError(3, __LINE__);
  if (ctx->sharedDecoderUsers == 1) {
    if (ctx->sharedDecoder == nullptr) return decodeError(3, __LINE__);
    if (closeVideoDecoder(ctx->sharedDecoder, 0) == -1) return decodeError(3, __LINE__);
    ctx->sharedDecoder = nullptr;
  }
  --ctx->sharedDecoderUsers;
  return 0;
}

int softGopDecode(EngineContext* ctx, OpImage* destination, const uint8_t* data, uint32_t length, uint32_t flags) {
  if (data == nullptr || length == 0) return decodeError(3, __LINE__);
  {
    DecoderLock lock(ctx);
    if (ctx->sharedDecoder != nullptr) {
      if (decodeWith(ctx, ctx->sharedDecoder, destination, data, length, flags) != 0)
        return decodeError(4, __LINE__);
      return 0;
    }
  }
  // No shared decoder: one for this call, always closed again.
  M2vDecoder* own = openVideoDecoder(0);
  if (own == nullptr) return decodeError(4, __LINE__);
  int result = decodeWith(ctx, own, destination, data, length, flags);
  if (closeVideoDecoder(own, 0) == -1) result = -1;
  if (result != 0) return decodeError(4, __LINE__);
  return 0;
}

int timedSoftGopDecode(EngineContext* ctx, OpImage* destination, const uint8_t* data, uint32_t length) {
  const uint64_t start = vmReadMicros();
  const int result = softGopDecode(ctx, destination, data, length, 0);
  if (result != 0) loggerMessage(4, __LINE__, kDecodeSrc, VM_MODULE, " ");
  // The display, preview, multicam and render tasks all time their decodes
  // here at once: the sum is kept with one atomic add.
  std::atomic_ref<uint64_t>(ctx->renderDecodeMicros).fetch_add(elapsedMicros(start, vmReadMicros()));
  return result;
}
