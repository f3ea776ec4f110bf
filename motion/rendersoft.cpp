// The software render session: puts assemble frames and encode them, gets
// decode stored frames into a cache of frame buffers and cut fields out.
#include "rendersoft.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engineclock.h"
#include "enginesettings.h"
#include "gopcheck.h"
#include "gopstore.h"
#include "logger.h"
#include "mappedmemory.h"
#include "directory.h"
#include "qncommon/homepath.h"
#include "qncommon/bytes.h"
#include "recinfo.h"
#include "render.h"
#include "softcodec.h"

namespace {

const char kSrc[] = "src\\rendersoft";

constexpr uint32_t SOFT_BUFFER_BYTES = VIDEO_GOP_BUFFER_BYTES;
constexpr uint32_t KIND_VIDEO_GOP = 1;
constexpr uint32_t KIND_HD_FRAME = 0x81;
constexpr int32_t SLOT_EMPTY = -16;
constexpr uint32_t FIELDS_PER_DV_GOP = 12;

// Put flags.
constexpr uint32_t PUT_FRAME = 0x01;
constexpr uint32_t PUT_DV = 0x02;
constexpr uint32_t PUT_MPEG = 0x04;
constexpr uint32_t PUT_SWAP_FIELDS = 0x10;
// Get flags.
constexpr uint32_t GET_FRAME = 0x01;
constexpr uint32_t GET_DV = 0x02;
constexpr uint32_t GET_MPEG = 0x04;
constexpr uint32_t GET_DECODE_ONLY = 0x20;

// The process-wide start of the outermost session, microseconds.
uint64_t gSessionStart = 0;

constexpr RenderLog kLog{kSrc};
int fail(int line) { return kLog.fail(line); }
int failErrno(int line, int value) { return kLog.failErrno(line, value); }
void warn(int line) { kLog.warn(line); }

bool encodesMpeg(const EngineContext* ctx) { return ctx->quality == HDV_QUALITY; }
bool needsEncoder(const EngineContext* ctx) { return encodesMpeg(ctx) || ctx->renderingHdFrames; }

uint32_t frameBufferWidth(const EngineContext* ctx) { return ctx->softFrameSizeWord & 0xFFFF; }
uint32_t frameBufferHeight(const EngineContext* ctx) { return ctx->softFrameSizeWord >> 16; }

uint32_t frameSizeWordFor(const EngineContext* ctx, uint32_t flags) {
  if (ctx->hdvType == 6 || (flags & RENDER_BIG_FRAMES)) return 0x08701000;
  if (ctx->hdvType == 5) return 0x08700F00;
  return 0x04400780;
}

void freshVideoHeader(const EngineContext* ctx, uint8_t* gop) { freshVideoGopHeader(ctx, gop, ctx->gopLengthFields); }

void unmapAll(EngineContext* ctx) {
  auto release = [ctx](uint8_t*& block) {
    if (block != nullptr) mapFree(ctx, block, 0);
    block = nullptr;
  };
  release(ctx->softGopBuffer);
  for (uint8_t*& b : ctx->softDvFrameBuffers) release(b);
  for (uint8_t*& b : ctx->softFrameBuffers) release(b);
}

int mapAll(EngineContext* ctx) {
  const uint32_t readBytes = needsEncoder(ctx) ? SOFT_BUFFER_BYTES : dvFrameBytes(ctx) + 2048;
  const uint32_t frameBytes = frameBufferWidth(ctx) * frameBufferHeight(ctx) * 2;
  char name[32];
  ctx->softGopBuffer = static_cast<uint8_t*>(mapAlloc(ctx, SOFT_BUFFER_BYTES, "SoftDVGOPBuffer"));
  bool ok = ctx->softGopBuffer != nullptr;
  for (int i = 0; ok && i < 3; ++i) {
    std::snprintf(name, sizeof name, "SoftDVFrameBuffer[%d]", i);
    ctx->softDvFrameBuffers[i] = static_cast<uint8_t*>(mapAlloc(ctx, readBytes, name));
    ok = ctx->softDvFrameBuffers[i] != nullptr;
  }
  for (int i = 0; ok && i < 7; ++i) {
    std::snprintf(name, sizeof name, "SoftFrameBuffer[%d]", i);
    ctx->softFrameBuffers[i] = static_cast<uint8_t*>(mapAlloc(ctx, frameBytes, name));
    ok = ctx->softFrameBuffers[i] != nullptr;
  }
  if (!ok) {
    unmapAll(ctx);
    return fail(__LINE__);
  }
  return 0;
}

// A record-only image over a frame buffer: type 2 rows of width x 2, or type
// 7 with its chroma planes behind the luma plane.
OpImage* viewOf(uint8_t* buffer, int width, int height, uint32_t type, uint16_t aspect) {
  OpImage* view = opAllocImage(width, height, type, OP_ALLOC_NO_DATA);
  if (view == nullptr) return nullptr;
  view->data = buffer;
  if (type == OP_IMAGE_YUV420P) {
    view->planeU = buffer + static_cast<size_t>(view->bytesPerRow) * height;
    view->planeV = view->planeU + static_cast<size_t>(view->bytesPerRowU) * (height / 2);
  }
  view->pixelAspect = aspect;
  return view;
}

void releaseView(OpImage* view) {
  if (view == nullptr) return;
  view->data = view->planeU = view->planeV = nullptr;
  opFreeImage(view);
}

// Rows of a plane copied between a field and every other row of a frame.
void copyRows(uint8_t* dst, size_t dstStride, const uint8_t* src, size_t srcStride, int rows, size_t bytes) {
  for (int y = 0; y < rows; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, bytes);
}

int writeStatistics(EngineContext* ctx, uint64_t elapsed) {
  const std::string path = qn::homePath(std::string("/speed_release.txt"));
  if (path.empty()) {
    warn(__LINE__);  // no installation root: nowhere to put it
    return -1;
  }
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return fail(__LINE__);
  const double seconds = static_cast<double>(elapsed) / 1000000.0;
  const unsigned long frames = ctx->softFieldsHandled / 2;
  auto percent = [elapsed](uint64_t part) { return static_cast<double>(part) / static_cast<double>(elapsed) * 100.0; };
  const uint64_t parts[5] = {ctx->renderDecodeMicros, ctx->renderEncodeMicros, ctx->gopLoadMicros,
                             ctx->gopSaveMicros, ctx->renderConvertMicros};
  static const char* const kLines[5] = {"Decode:  %.1f s (%3.1f%%)\n", "Encode:  %.1f s (%3.1f%%)\n",
                                        "Load:    %.1f s (%3.1f%%)\n", "Save:    %.1f s (%3.1f%%)\n",
                                        "Convert: %.1f s (%3.1f%%)\n"};
  std::fprintf(f, "rendered %lu Frames in %.1f s (%.1f F/s)\n", frames, seconds,
               static_cast<double>(frames) / seconds);
  double total = 0;
  for (int i = 0; i < 5; ++i) {
    total += percent(parts[i]);
    std::fprintf(f, kLines[i], static_cast<double>(parts[i]) / 1000000.0, percent(parts[i]));
  }
  std::fprintf(f, "totally measured: %3.1f%%\n", total);
  return std::fclose(f) == 0 ? 0 : fail(__LINE__);
}

// The engine has no software DV codec: every DV frame step fails.
int encodeDvFrame(int line) {
  warn(line);
  return -1;
}

// The partial DV GOP completed with copies of its first frame and saved.
int savePartialDvGop(EngineContext* ctx) {
  const uint32_t size = dvFrameBytes(ctx);
  uint8_t* gop = ctx->softGopBuffer;
  uint8_t* data = gop + GOP_HEADER_BYTES;
  uint32_t length = qn::le32At(gop + GOP_HEADER_DATA_LENGTH);
  for (uint32_t slot = (ctx->softFieldsHandled % FIELDS_PER_DV_GOP) / 2; slot < 6; ++slot) {
    std::memcpy(data + static_cast<size_t>(slot) * size, data, size);
    length += size;
  }
  qn::putLe32(gop + GOP_HEADER_DATA_LENGTH, length);
  stampDvFrames(ctx, gop, 0);
  if (checkGopPayload(ctx, data, PAYLOAD_DV) != 0) return fail(__LINE__);
  return vmSaveGOPAV(ctx, gop, KIND_VIDEO_GOP);
}

// The frame in slot 6 encoded into an HD-frame record and saved.
int putMpegFrame(EngineContext* ctx, OpImage* frame, uint32_t flags) {
  uint8_t* record = ctx->softGopBuffer;
  std::memset(record, 0, GOP_HEADER_BYTES);
  record[0] = 'G';
  record[1] = 'H';
  qn::putLe16(record + GOP_HEADER_LENGTH, GOP_HEADER_BYTES);
  qn::putLe16(record + GOP_HEADER_FIELDS, 1);
  qn::putLe32(record + GOP_HEADER_DATA_ADDRESS,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record + GOP_HEADER_BYTES)));
  const uint64_t when = ctx->nextRecTime != 0 ? ctx->nextRecTime : static_cast<uint64_t>(std::time(nullptr));
  qn::putLe32(record + HD_HEADER_RECORD_TIME, static_cast<uint32_t>(when));
  // Without the host's record the frames are numbered on from the last.
  if (!ctx->nextRecSetByHost) ++ctx->nextRecTimeCodeFrame;
  qn::putLe32(record + HD_HEADER_TIME_CODE, static_cast<uint32_t>(ctx->nextRecTimeCodeFrame));
  qn::putLe32(record + HD_HEADER_SCENE_FRAME, static_cast<uint32_t>(ctx->nextRecSceneFrame));
  uint32_t length = 0;
  if (vmSoftEncodeX(ctx, frame, record + GOP_HEADER_BYTES, SOFT_BUFFER_BYTES - GOP_HEADER_BYTES, &length,
                    (flags & PUT_SWAP_FIELDS) ? 1 : 0) != 0)
    return fail(__LINE__);
  qn::putLe32(record + GOP_HEADER_DATA_LENGTH, length);
  qn::putLe32(record + GOP_HEADER_STORED_LENGTH, GOP_HEADER_BYTES + length);
  if (vmSaveGOPAV(ctx, record, KIND_HD_FRAME) != 0) return fail(__LINE__);
  return 0;
}

// The field (or frame) of the image into slot 6.
int assembleField(EngineContext* ctx, OpImage* image, bool secondField, uint32_t flags) {
  uint8_t* slot = ctx->softFrameBuffers[6];
  const int w = image->width, h = image->height;
  switch (image->type) {
    case OP_IMAGE_FIELD:
    case OP_IMAGE_YUVA: {
      OpImage* view = viewOf(slot, w, h * 2, OP_IMAGE_UYVY, image->pixelAspect);
      if (view == nullptr) return fail(__LINE__);
      const int r = opConvertImage2(image, view, secondField ? (OP_FIELD_INTO_FRAME | OP_FIELD_ODD)
                                                             : OP_FIELD_INTO_FRAME);
      releaseView(view);
      return r == 0 ? 0 : fail(__LINE__);
    }
    case OP_IMAGE_UYVY: {
      const size_t row = static_cast<size_t>(w) * 2;
      copyRows(slot + (secondField ? row : 0), row * 2, image->data, image->bytesPerRow, h, row);
      return 0;
    }
    case OP_IMAGE_YUV420P: {
      if (flags & PUT_FRAME) return 0;  // encoded as it stands
      OpImage* view = viewOf(slot, w, h * 2, OP_IMAGE_YUV420P, image->pixelAspect);
      if (view == nullptr) return fail(__LINE__);
      const size_t odd = secondField ? 1 : 0;
      copyRows(view->data + odd * view->bytesPerRow, view->bytesPerRow * 2, image->data, image->bytesPerRow, h,
               static_cast<size_t>(w));
      copyRows(view->planeU + odd * view->bytesPerRowU, view->bytesPerRowU * 2, image->planeU, image->bytesPerRowU,
               h / 2, static_cast<size_t>(w / 2));
      copyRows(view->planeV + odd * view->bytesPerRowV, view->bytesPerRowV * 2, image->planeV, image->bytesPerRowV,
               h / 2, static_cast<size_t>(w / 2));
      releaseView(view);
      return 0;
    }
    default: return fail(__LINE__);
  }
}

// Four frame rows per output row, halved in width: the visible area of the
// frame averaged into a small 4:2:2 picture, then scaled by the host.
int reducedSize(EngineContext* ctx, const OpImage* frame, OpImage* destination) {
  if (destination->width > frame->width * 2 || destination->height > frame->height * 2) warn(__LINE__);
  if (frame->type != OP_IMAGE_UYVY) return failErrno(__LINE__, 7);
  uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  vmGetVisibleArea(ctx, &x0, &y0, &x1, &y1);
  if (x1 >= frame->width) x1 = static_cast<uint16_t>(frame->width - 1);
  if (y1 >= frame->height) y1 = static_cast<uint16_t>(frame->height - 1);
  const int ow = (x1 - x0 + 1) / 2, oh = (y1 - y0 + 1) / 4;
  OpImage* small = ow > 0 && oh > 0 ? opAllocImage(ow & ~1, oh, OP_IMAGE_UYVY, 0) : nullptr;
  if (small == nullptr) return failErrno(__LINE__, 7);
  for (int y = 0; y < oh; ++y) {
    const uint8_t* a = frame->data + static_cast<size_t>(y0 + 4 * y) * frame->bytesPerRow + x0 * 2;
    const int rowB = y0 + 4 * y + 2 < frame->height ? y0 + 4 * y + 2 : y0 + 4 * y;
    const uint8_t* b = frame->data + static_cast<size_t>(rowB) * frame->bytesPerRow + x0 * 2;
    uint8_t* out = small->data + static_cast<size_t>(y) * small->bytesPerRow;
    for (int x = 0; x + 1 < ow; x += 2, a += 8, b += 8, out += 4) {
      out[0] = static_cast<uint8_t>((a[0] + b[0]) / 2);
      out[1] = static_cast<uint8_t>((a[1] + a[3] + b[1] + b[3]) / 4);
      out[2] = static_cast<uint8_t>((a[2] + b[2]) / 2);
      out[3] = static_cast<uint8_t>((a[5] + a[7] + b[5] + b[7]) / 4);
    }
  }
  int result = 0;
  OpImage* scaled = nullptr;
  using GxScale = int32_t (*)(const OpImage*, OpImage*, uint32_t);
  auto scale = reinterpret_cast<GxScale>(ctx->hostFunctions[HOST_GX_SCALE]);
  if (opConvertImage(small, OP_IMAGE_YUVA, 0) == nullptr) {
    result = failErrno(__LINE__, 8);
  } else if (scale == nullptr) {
    result = failErrno(__LINE__, 18);
  } else if ((scaled = opAllocImage(destination->width, destination->height, OP_IMAGE_YUVA, 4)) == nullptr ||
             scale(small, scaled, 0) != 0) {
    result = failErrno(__LINE__, 9);
  } else if (opConvertImage2(scaled, destination, 0) != 0) {
    result = failErrno(__LINE__, 10);
  }
  opFreeImage(scaled);
  opFreeImage(small);
  return result;
}

// One field of the frame into the destination.
int deliverField(EngineContext* ctx, const OpImage* frame, OpImage* destination, uint32_t field, uint32_t slot) {
  const bool fromOdd = ((field & 1) != 0) != ((ctx->renderSessionFlags & RENDER_SWAP_FIELDS) != 0);
  const int w = destination->width, h = destination->height;
  switch (destination->type) {
    case OP_IMAGE_FIELD:
    case OP_IMAGE_YUVA:
      if (opConvertImage2(frame, destination, fromOdd ? (OP_FIELD_FROM_FRAME | OP_FIELD_ODD) : OP_FIELD_FROM_FRAME) !=
          0)
        return fail(__LINE__);
      break;
    case OP_IMAGE_UYVY: {
      if (frame->type != OP_IMAGE_UYVY) return failErrno(__LINE__, 37);
      copyRows(destination->data, destination->bytesPerRow, frame->data + (fromOdd ? frame->bytesPerRow : 0),
               frame->bytesPerRow * 2, h, static_cast<size_t>(w) * 2);
      break;
    }
    case OP_IMAGE_YUV420P: {
      if (frame->type != OP_IMAGE_YUV420P) return failErrno(__LINE__, 37);
      const size_t odd = fromOdd ? 1 : 0;
      copyRows(destination->data, destination->bytesPerRow, frame->data + odd * frame->bytesPerRow,
               frame->bytesPerRow * 2, h, static_cast<size_t>(w));
      copyRows(destination->planeU, destination->bytesPerRowU, frame->planeU + odd * frame->bytesPerRowU,
               frame->bytesPerRowU * 2, h / 2, static_cast<size_t>(w / 2));
      copyRows(destination->planeV, destination->bytesPerRowV, frame->planeV + odd * frame->bytesPerRowV,
               frame->bytesPerRowV * 2, h / 2, static_cast<size_t>(w / 2));
      break;
    }
    default: return failErrno(__LINE__, 37);
  }
  destination->pixelAspect = ctx->softSlotAspect[slot];
  return 0;
}

// The DV frame of the field read out of its stored GOP: the frame lies 32
// bytes into the GOP; null when it is not inside the GOP's blocks, the read
// fails or it is not DV.
uint8_t* readStoredDvFrame(EngineContext* ctx, const uint8_t* entry, uint8_t* buffer, uint32_t field) {
  const uint32_t size = dvFrameBytes(ctx);
  const uint32_t offset = ((field % FIELDS_PER_DV_GOP) / 2) * size + GOP_HEADER_BYTES;
  if (static_cast<uint64_t>(offset) + size > static_cast<uint64_t>(entryBlocks(entry)) * VIDEO_BLOCK_BYTES)
    return nullptr;
  const uint32_t within = offset % PF_SECTOR_BYTES;
  const uint32_t sectors = (size + PF_SECTOR_BYTES - 1 + within) / PF_SECTOR_BYTES;
  if (pfRead(ctx->partition, buffer, static_cast<uint32_t>(entryAddress(entry) + offset / PF_SECTOR_BYTES),
             static_cast<uint32_t>((entryAddress(entry) + offset / PF_SECTOR_BYTES) >> 32), sectors) != 0)
    return nullptr;
  uint8_t* frame = buffer + within;
  return checkGopPayload(ctx, frame, PAYLOAD_DV) == 0 ? frame : nullptr;
}

// The stored frame of the field decoded into the frame image (or, for a
// whole-frame get of an HD frame, straight into the destination).
int decodeInto(EngineContext* ctx, OpImage* frame, OpImage* destination, uint32_t slot, uint32_t field,
               uint32_t flags, bool mpeg) {
  uint8_t* readBuffer = ctx->softDvFrameBuffers[slot / 2];
  if (!mpeg) {
    const uint32_t gop = field / FIELDS_PER_DV_GOP;
    if (gop >= ctx->directoryEntries[DIR_VIDEO] || ctx->directories[DIR_VIDEO] == nullptr)
      return failErrno(__LINE__, 1);
    const uint8_t* entry = ctx->directories[DIR_VIDEO] + static_cast<size_t>(gop) * 10;
    const uint32_t blocks = entry[6];
    if (blocks == 0) return failErrno(__LINE__, 22);
    if (blocks * VIDEO_BLOCK_BYTES > SOFT_BUFFER_BYTES) return failErrno(__LINE__, 3);
    uint8_t* dv = readStoredDvFrame(ctx, entry, readBuffer, field);
    if (dv == nullptr) return failErrno(__LINE__, 4);
    ctx->softRecField = field;
    ctx->softRecTimeCode = (flags & GET_DV_TIME_CODE) ? dvTimeCodeFrame(ctx, dv) : 0;
    ctx->softRecTime = (flags & GET_DV_DATE) ? dvRecordingTime(ctx, dv) : 0;
    if (softDecodeDvFrame(ctx, dv, frame, 0, 0) != 0) return failErrno(__LINE__, 5);
    return (flags & GET_DECODE_ONLY) ? 1 : 0;
  }
  const uint32_t index = field / 2;
  if (vmGetGOPBufferLength(ctx, index, KIND_HD_FRAME) > SOFT_BUFFER_BYTES) return failErrno(__LINE__, 30);
  std::memset(readBuffer, 0, GOP_HEADER_BYTES);
  if (vmLoadGOPAV(ctx, index, readBuffer, KIND_HD_FRAME) != 0) return failErrno(__LINE__, 0x20);
  ctx->softRecField = field;
  ctx->softRecTimeCode =
      static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(qn::le32At(readBuffer + HD_HEADER_TIME_CODE))));
  ctx->softRecTime = qn::le32At(readBuffer + HD_HEADER_RECORD_TIME);
  const uint32_t headerLength = qn::le16At(readBuffer + GOP_HEADER_LENGTH);
  const uint32_t dataLength = qn::le32At(readBuffer + GOP_HEADER_DATA_LENGTH);
  if (headerLength + static_cast<uint64_t>(dataLength) > SOFT_BUFFER_BYTES) return failErrno(__LINE__, 30);
  OpImage* target = (flags & GET_FRAME) ? destination : frame;
  if (timedSoftGopDecode(ctx, target, readBuffer + headerLength, dataLength) != 0) return failErrno(__LINE__, 0x21);
  if (ctx->renderSessionFlags & RENDER_SWAP_FIELDS) opChangeFieldOrder(target, 1);
  ctx->softSlotAspect[slot] = target->pixelAspect;
  return 0;
}

}  // namespace

int openSoftRender(EngineContext* ctx, uint32_t mode, uint32_t flags) {
  ctx->heightWarnings = 0;
  if (!(flags & RENDER_SOFT)) {
    warn(__LINE__);
    flags |= RENDER_SOFT;
  }
  ctx->softDvGopPending = 0;
  resetNextRecInfo(ctx);
  ctx->softFieldsHandled = 0;
  ctx->encoderStartups = 0;
  bool countedEncoder = false;
  if (!(flags & RENDER_KEEP_NO_ENCODER) && needsEncoder(ctx)) {
    if (openSoftEncoder(ctx) != 0) return fail(__LINE__);
    ++ctx->encoderUsers;
    countedEncoder = true;
  }
  if (ctx->softSessions == 0) {
    // A refused first session gives back the encoder user it counted, so
    // that the encoder does not stay open behind a session that never was.
    auto refuse = [ctx, countedEncoder](int line) {
      if (countedEncoder && --ctx->encoderUsers == 0) closeSoftEncoder(ctx);
      return fail(line);
    };
    if (!encodesMpeg(ctx)) return refuse(__LINE__);
    if (acquireSharedDecoder(ctx) != 0) return refuse(__LINE__);
    ctx->renderMode = mode;
    ctx->renderSessionFlags = flags;
    ctx->softFrameSizeWord = frameSizeWordFor(ctx, flags);
    if (mapAll(ctx) != 0) {
      releaseSharedDecoder(ctx);
      ctx->renderMode = ctx->renderSessionFlags = 0;
      return refuse(__LINE__);
    }
    for (int32_t& f : ctx->softSlotField) f = SLOT_EMPTY;
    freshVideoHeader(ctx, ctx->softGopBuffer);
    ctx->renderDecodeMicros = ctx->renderEncodeMicros = 0;
    ctx->gopLoadMicros = ctx->gopSaveMicros = ctx->renderConvertMicros = 0;
  }
  if (++ctx->softSessions > 3) warn(__LINE__);
  gSessionStart = vmReadMicros();
  return 0;
}

int closeSoftRender(EngineContext* ctx, uint32_t flags) {
  const uint64_t elapsed = elapsedMicros(gSessionStart, vmReadMicros());
  if (ctx->softFieldsHandled > 10) {
    loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
    writeStatistics(ctx, elapsed);
  }
  if (!(flags & RENDER_SOFT)) warn(__LINE__);
  if (ctx->softSessions == 0) return fail(__LINE__);
  int result = 0;
  if (!encodesMpeg(ctx) || ctx->softDvGopPending) {
    ctx->softDvGopPending = 0;
    if ((flags & EXIT_COMPLETE_DV) && !(flags & EXIT_DROP_PARTIAL) &&
        (ctx->softFieldsHandled % FIELDS_PER_DV_GOP) > 1)
      result = savePartialDvGop(ctx);
  }
  if (!(flags & RENDER_KEEP_NO_ENCODER) && needsEncoder(ctx)) {
    if (ctx->encoderUsers == 0) {
      warn(__LINE__);
    } else if (--ctx->encoderUsers == 0) {
      closeSoftEncoder(ctx);
    }
  }
  if (ctx->softSessions == 1) {
    releaseSharedDecoder(ctx);
    unmapAll(ctx);
    ctx->renderMode = 0;
    ctx->renderSessionFlags = 0;
  }
  --ctx->softSessions;
  return result;
}

int32_t vmPutFieldSoftX(EngineHandle handle, OpImage* image, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  if (ctx->softSessions == 0) return fail(__LINE__);
  if (image == nullptr || image->data == nullptr) return fail(__LINE__);
  const bool dv = (!encodesMpeg(ctx) && !(flags & PUT_MPEG)) || (flags & PUT_DV);
  if (ctx->softFieldsHandled % FIELDS_PER_DV_GOP == 0) freshVideoHeader(ctx, ctx->softGopBuffer);
  if (image->type == OP_IMAGE_YUV420P && !(flags & PUT_FRAME)) {
    const bool big = ctx->hdvType == 5 || ctx->hdvType == 6;
    if (big ? image->height == 2160 : (image->height == 480 || image->height > 540)) {
      warn(__LINE__);
      flags |= PUT_FRAME;
    }
  }
  if (static_cast<uint32_t>(image->width) > frameBufferWidth(ctx) ||
      static_cast<uint32_t>(image->height) > frameBufferHeight(ctx))
    return fail(__LINE__);
  if (image->type == OP_IMAGE_DV) {
    if (!(flags & PUT_FRAME)) warn(__LINE__);
    flags |= PUT_FRAME;
  }
  const bool secondField = (ctx->softFieldsHandled & 1) != 0;
  if (image->type != OP_IMAGE_DV && assembleField(ctx, image, secondField, flags) != 0) return -1;
  if (!secondField && !(flags & PUT_FRAME)) {
    ++ctx->softFieldsHandled;
    return 0;
  }
  if (dv) return encodeDvFrame(__LINE__);
  if (image->type == OP_IMAGE_DV) {
    // A DV frame is decoded first, and the engine has no DV decoder.
    if (softDecodeDvFrame(ctx, image->data, nullptr, 0, 0) != 0) return fail(__LINE__);
  }
  int result;
  if (image->type == OP_IMAGE_YUV420P && (flags & PUT_FRAME)) {
    result = putMpegFrame(ctx, image, flags);
  } else {
    const int frameHeight = (flags & PUT_FRAME) ? image->height : image->height * 2;
    const uint32_t type = image->type == OP_IMAGE_YUV420P ? OP_IMAGE_YUV420P : OP_IMAGE_UYVY;
    OpImage* view = viewOf(ctx->softFrameBuffers[6], image->width, frameHeight, type, image->pixelAspect);
    if (view == nullptr) return fail(__LINE__);
    result = putMpegFrame(ctx, view, flags);
    releaseView(view);
  }
  if (result != 0) return -1;
  ctx->softFieldsHandled += (flags & PUT_FRAME) ? 2 : 1;
  return 0;
}

int32_t vmPutFieldSoft(EngineHandle handle, OpImage* image) { return vmPutFieldSoftX(handle, image, 0); }

int32_t vmPutFramesSoft(EngineHandle handle, OpImage* image, uint32_t count) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr || ctx->softSessions == 0) return fail(__LINE__);
  if (count == 0) return 0;
  if (image == nullptr) return -1;
  if (ctx->softFieldsHandled & 1) warn(__LINE__);
  OpImage* converted = opConvertImage(image, OP_IMAGE_UYVY, OP_CONVERT_COPY);
  if (converted == nullptr) return fail(__LINE__);
  opFreeImage(converted);
  return encodeDvFrame(__LINE__);
}

int32_t vmGetFieldSoftX(EngineHandle handle, OpImage* image, uint32_t slot, uint32_t field, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  if (ctx->softSessions == 0) {
    errno = 11;
    return -1;
  }
  if (slot > 5) return failErrno(__LINE__, 12);
  if (image == nullptr) return fail(__LINE__);
  const bool mpeg = (flags & GET_MPEG) || (!(flags & GET_DV) && encodesMpeg(ctx));
  int w = ctx->frameWidth, h = ctx->frameHeight;
  if (flags & (GET_DV | GET_MPEG)) {
    w = image->width;
    h = (flags & GET_FRAME) ? image->height : image->height * 2;
  }
  if (static_cast<uint32_t>(w) > frameBufferWidth(ctx) || static_cast<uint32_t>(h) > frameBufferHeight(ctx))
    return fail(__LINE__);
  const uint32_t type = image->type == OP_IMAGE_YUV420P && mpeg ? OP_IMAGE_YUV420P : OP_IMAGE_UYVY;
  OpImage* frame = viewOf(ctx->softFrameBuffers[slot], w, h, type, static_cast<uint16_t>(ctx->pixelAspect));
  if (frame == nullptr) return failErrno(__LINE__, 31);
  int result = 0;
  const bool cached = (field & 1) && static_cast<int64_t>(ctx->softSlotField[slot]) + 1 == field;
  if (!cached || (flags & GET_FRAME)) {
    result = decodeInto(ctx, frame, image, slot, field, flags, mpeg);
    if (result == 1) {  // decode only
      releaseView(frame);
      return 0;
    }
  }
  frame->pixelAspect = ctx->softSlotAspect[slot];
  if (result == 0 && (flags & GET_FRAME)) {
    if (!mpeg && opConvertImage2(frame, image, 0) != 0) result = fail(__LINE__);
  } else if (result == 0) {
    ctx->softSlotField[slot] = static_cast<int32_t>(field);
    if (frame->width != image->width || frame->height != image->height * 2)
      result = reducedSize(ctx, frame, image);
    else
      result = deliverField(ctx, frame, image, field, slot);
  }
  releaseView(frame);
  return result;
}

int32_t vmGetFieldSoft(EngineHandle handle, OpImage* image, uint32_t slot, uint32_t field) {
  return vmGetFieldSoftX(handle, image, slot, field, 0);
}

int32_t vmGetFieldX(EngineHandle handle, OpImage* image, uint32_t slot, uint32_t field, uint32_t kind) {
  if (kind == 1) return vmGetFieldSoftX(handle, image, slot, field, 0);
  return fail(__LINE__);
}

int32_t vmGetVisibleArea(EngineHandle handle, uint16_t* x0, uint16_t* y0, uint16_t* x1, uint16_t* y1) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return 0;
  auto set = [&](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    if (x0 != nullptr) *x0 = a;
    if (y0 != nullptr) *y0 = b;
    if (x1 != nullptr) *x1 = c;
    if (y1 != nullptr) *y1 = d;
  };
  if (encodesMpeg(ctx) && ctx->hdvType != 4) {
    switch (ctx->hdvType) {
      case 1: set(40, 24, 1239, 695); break;
      case 2: set(46, 40, 1393, 1039); break;
      case 3: set(60, 40, 1859, 1039); break;
      case 5:
      case 6: set(120, 80, 3799, 2079); break;
      default: break;
    }
    return 0;
  }
  if (ctx->ntsc)
    set(40, 24, 679, 455);
  else
    set(40, 32, 679, 543);
  return 0;
}

uint32_t vmAddTsc(EngineHandle, uint32_t startLow, uint32_t startHigh, uint64_t end) {
  const uint64_t start = static_cast<uint64_t>(startHigh) << 32 | startLow;
  uint64_t difference = 1;
  if (end < start)
    warn(__LINE__);
  else
    difference = end - start;
  if (EngineContext* ctx = currentEngine()) ctx->renderConvertMicros += difference;
  return static_cast<uint32_t>(difference);
}
