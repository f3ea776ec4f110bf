// Render sessions: the host's channel for rendered fields into the store and
// stored fields out of it, over the render task (hardware) or the software
// session; the raw render buffer; finished DV frames six to a GOP.
#include "render.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "enginesettings.h"
#include "enginetasks.h"
#include "directory.h"
#include "dvd.h"
#include "gopcheck.h"
#include "gopstore.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "qnfxlib.h"
#include "recinfo.h"
#include "rendersoft.h"
#include "rendertask.h"
#include "softcodec.h"
#include "storelock.h"
#include "zxstublib.h"

namespace {

const char kSrc[] = "src\\render";

constexpr int ANSWER_TICKS = 360;
constexpr uint32_t KIND_VIDEO_GOP = 1;
constexpr uint32_t NO_SESSION_RAW_BYTES = 0xEFFC00;
constexpr uint32_t GET_HEADER_ONLY = 0x20000;

constexpr RenderLog kLog{kSrc};
int fail(int line) { return kLog.fail(line); }
int failErrno(int line, int value) { return kLog.failErrno(line, value); }
void warn(int line) { kLog.warn(line); }

void stampRenderStart(EngineContext* ctx) {
  ZxtlTm now{};
  if (zxtlConvertTime(static_cast<uint64_t>(std::time(nullptr)), &now) == 0) ctx->renderRecordTime = now;
  ctx->renderFrameCounter = 0;
}

uint32_t fieldBufferCount(uint32_t mode) {
  switch (mode) {
    case 0: return 3;
    case 1: case 2: case 5: return 2;
    case 3: case 7: case 14: return 1;
    default: warn(__LINE__); return 3;
  }
}

void freeSessionResources(EngineContext* ctx) {
  if (ctx->renderCommandQueue != 0) msgQDelete(ctx->renderCommandQueue);
  if (ctx->renderReplyQueue != 0) msgQDelete(ctx->renderReplyQueue);
  ctx->renderCommandQueue = ctx->renderReplyQueue = 0;
  for (uint8_t*& b : ctx->renderFieldBuffers) {
    std::free(b);
    b = nullptr;
  }
  ctx->renderLastFieldBuffer = -1;
  std::free(ctx->dvStaging);
  ctx->dvStaging = nullptr;
}

void resetDvGop(EngineContext* ctx) { freshVideoGopHeader(ctx, ctx->gopBuffer, ctx->gopLengthFields); }

// The hardware DV field decoder; its set-up failing leaves the session
// without it.
void openDvFieldDecoder(EngineContext* ctx) {
  if (ctx->softwareOnlyModel) {
    fail(__LINE__);
    return;
  }
  ctx->dvDecoderQueue = msgQCreate(50, 32, 0);
  if (ctx->dvDecoderQueue == 0) {
    failErrno(__LINE__, 6);
    return;
  }
  if (mxDecodeGOPPIOInit2(ctx->dvDecoderQueue) == -1) {
    failErrno(__LINE__, 8);
    return;
  }
  ctx->dvDecodeBuffer = static_cast<uint8_t*>(std::calloc(1, ctx->rawFrameBytes));
  ctx->dvDecodeValid = 0;
}

void closeDvFieldDecoder(EngineContext* ctx) {
  mxDecodeGOPPIOExit2();
  if (ctx->dvDecoderQueue != 0) msgQDelete(ctx->dvDecoderQueue);
  ctx->dvDecoderQueue = 0;
  std::free(ctx->dvDecodeBuffer);
  ctx->dvDecodeBuffer = nullptr;
  ctx->dvDecodeValid = 0;
}

// One field of the DV frame through the hardware decoder into field.
int dvFieldDecode(EngineContext* ctx, OpImage* field, uint32_t number) {
  const uint32_t size = (ctx->qualityFlags & 0x02) ? 120000 : 144000;
  const uint32_t gop = number / 12;
  {
    StoreLock lock(ctx, MUTEX_AUDIO_RENDER);  // saves change entries under it
    if (gop >= directoryCapacity(ctx, DIR_VIDEO)) return failErrno(__LINE__, 1);
    const uint8_t* entry = directoryEntry(ctx, DIR_VIDEO, gop);
    if (entryBlocks(entry) == 0) return failErrno(__LINE__, 2);
    if (entryBlocks(entry) * VIDEO_BLOCK_BYTES > ctx->gopBufferSize) return failErrno(__LINE__, 3);
  }
  if (ctx->dvDecodeBuffer == nullptr) return failErrno(__LINE__, 6);
  if (!(ctx->dvDecodeValid && ctx->dvDecodeField / 2 == number / 2)) {
    resetDvGop(ctx);
    uint8_t* frame = readDvFrame(ctx, ctx->gopBuffer + GOP_HEADER_BYTES, number / 2);
    if (frame == nullptr) return failErrno(__LINE__, 4);
    if (mxDecodeGOPPIO2(1, frame, size, ctx->dvDecodeBuffer, ctx->rawFrameBytes) == -1) return failErrno(__LINE__, 6);
    for (;;) {
      int32_t answer[8];
      if (msgQReceive(ctx->dvDecoderQueue, answer, sizeof answer, 300) < 0) return failErrno(__LINE__, 7);
      if (answer[0] == -1) break;
    }
    ctx->dvDecodeValid = 1;
    ctx->dvDecodeField = number;
  }
  const size_t bytes = ctx->fieldBytes;
  std::memcpy(field->data, ctx->dvDecodeBuffer + (number & 1) * bytes, bytes);
  return 0;
}

// The DV staging buffer's frame into slot n of the engine's GOP buffer; the
// sixth frame saves the GOP.
int putDvFrame(EngineContext* ctx, const OpImage* image) {
  if (!(ctx->renderSessionFlags & RENDER_DV_FRAMES)) warn(__LINE__);
  const uint32_t size = dvFrameBytes(ctx);
  if (checkGopPayload(ctx, image->data, PAYLOAD_DV) != 0) return fail(__LINE__);
  uint8_t* gop = ctx->gopBuffer;
  uint8_t* data = gop + GOP_HEADER_BYTES;
  const uint32_t n = ctx->dvFramesCollected;
  uint32_t length = n == 0 ? 0 : qn::le32At(gop + GOP_HEADER_DATA_LENGTH);
  if (length != n * size) warn(__LINE__);
  std::memcpy(data + static_cast<size_t>(n) * size, image->data, size);
  qn::putLe32(gop + GOP_HEADER_DATA_LENGTH, length + size);
  if (++ctx->dvFramesCollected == 6) {
    ctx->dvFramesCollected = 0;
    if (ctx->renderSessionFlags & RENDER_STAMP_DV) stampDvFrames(ctx, gop, 0);
    if (vmSaveGOPAV(ctx, gop, KIND_VIDEO_GOP) != 0) return fail(__LINE__);
  }
  return 0;
}

// The partly collected DV GOP filled with copies of its first frame and saved.
int finishDvGop(EngineContext* ctx) {
  const uint32_t n = ctx->dvFramesCollected;
  if (n == 0 || n > 5) return 0;
  const uint32_t size = dvFrameBytes(ctx);
  uint8_t* gop = ctx->gopBuffer;
  uint8_t* data = gop + GOP_HEADER_BYTES;
  uint32_t length = qn::le32At(gop + GOP_HEADER_DATA_LENGTH);
  for (uint32_t slot = n; slot < 6; ++slot) {
    std::memcpy(data + static_cast<size_t>(slot) * size, data, size);
    length += size;
  }
  qn::putLe32(gop + GOP_HEADER_DATA_LENGTH, length);
  ctx->dvFramesCollected = 0;
  if (ctx->renderSessionFlags & RENDER_STAMP_DV) stampDvFrames(ctx, gop, 0);
  return vmSaveGOPAV(ctx, gop, KIND_VIDEO_GOP);
}

// Sends a command and waits for the render task's answer.
int exchange(EngineContext* ctx, RenderMessage& message) {
  if (msgQSend(ctx->renderCommandQueue, &message, sizeof message, QN_NO_WAIT, QN_MSG_PRI_NORMAL) != 0) {
    warn(__LINE__);
    return -1;
  }
  RenderMessage answer{};
  if (msgQReceive(ctx->renderReplyQueue, &answer, sizeof answer, ANSWER_TICKS) != static_cast<int>(sizeof answer) ||
      answer.command != RENDER_DONE) {
    warn(__LINE__);
    return -1;
  }
  return 0;
}

// The type-0 field of the engine's field size into the caller's picture.
int deliverHardwareField(EngineContext* ctx, const OpImage* field, OpImage* destination) {
  const int w = destination->width, h = destination->height;
  if (destination->type == OP_IMAGE_FIELD && w == field->width * 2 && h == field->height)
    return fxUpScale2x(field, destination) == 0 ? 0 : fail(__LINE__);
  OpImage* yuva = opConvertImage(const_cast<OpImage*>(field), OP_IMAGE_YUVA, OP_CONVERT_COPY);
  if (yuva == nullptr) return fail(__LINE__);
  OpImage* sized = yuva;
  int result = 0;
  if (w != field->width || h != field->height) {
    sized = opAllocImage(w, h, OP_IMAGE_YUVA, 4);
    int sx = 0, sy = 0, sw = field->width, sh = field->height;
    using VisibleArea = int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*, int32_t*);
    if (w < 300 && ctx->hostFunctions[HOST_VISIBLE_AREA_MONITOR] != nullptr) {
      int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      if (reinterpret_cast<VisibleArea>(ctx->hostFunctions[HOST_VISIBLE_AREA_MONITOR])(2, &x0, &y0, &x1, &y1) == 0 &&
          x1 > x0 && y1 > y0) {
        sx = x0;
        sw = x1 - x0 + 1;
        sy = y0 / 2;  // frame lines to field lines
        sh = (y1 - y0 + 1) / 2;
      }
    }
    if (sized == nullptr || fxScaleSP(yuva, sized, sx, sy, sw, sh) != 0) result = fail(__LINE__);
  }
  if (result == 0) {
    OpImage* converted = opConvertImage(sized, destination->type, OP_CONVERT_COPY);
    if (converted != nullptr) {
      size_t bytes = 0;
      if (destination->type == OP_IMAGE_FIELD || destination->type == OP_IMAGE_UYVY)
        bytes = static_cast<size_t>(w) * h * 2;
      else if (destination->type == OP_IMAGE_YUVA)
        bytes = static_cast<size_t>(w) * h * 4;
      if (bytes != 0 && destination->data != nullptr) std::memcpy(destination->data, converted->data, bytes);
      opFreeImage(converted);
    }
  }
  if (sized != yuva) opFreeImage(sized);
  opFreeImage(yuva);
  return result;
}

int hardwareGetField(EngineContext* ctx, OpImage* image, uint32_t selector, uint32_t number) {
  if (image->data == nullptr) return failErrno(__LINE__, 0x1460102);
  if (selector > 1 || ctx->renderFieldBuffers[selector] == nullptr) return failErrno(__LINE__, 0x1460103);
  OpImage* field = image;
  const bool direct = image->type == OP_IMAGE_FIELD && image->width == ctx->fieldWidth &&
                      image->height == ctx->fieldHeight && !(ctx->qualityFlags & 0x08);
  if (!direct) {
    const uint32_t f = (ctx->quality <= 3 || (ctx->qualityFlags & 0x08)) ? 5 : 4;
    field = opAllocImage(ctx->fieldWidth, ctx->fieldHeight, OP_IMAGE_FIELD, f);
    if (field == nullptr) return fail(__LINE__);
  }
  int result = 0;
  if ((ctx->renderSessionFlags & RENDER_DV_FIELDS) && ctx->quality == DV_QUALITY) {
    result = dvFieldDecode(ctx, field, number);
  } else {
    RenderMessage message{0, RENDER_GET_FIELD, reinterpret_cast<uintptr_t>(field), number, selector};
    result = exchange(ctx, message) == 0 ? 0 : fail(__LINE__);
  }
  if (result == 0 && !direct) result = deliverHardwareField(ctx, field, image);
  if (!direct) opFreeImage(field);
  image->pixelAspect = static_cast<uint16_t>(ctx->pixelAspect);
  return result == 0 ? 0 : fail(__LINE__);
}

}  // namespace

int RenderLog::fail(int line) const {
  loggerMessage(3, line, source, VM_MODULE, " ");
  return -1;
}

int RenderLog::failErrno(int line, int value) const {
  loggerMessage(3, line, source, VM_MODULE, " ");
  errno = value;
  return -1;
}

void RenderLog::warn(int line) const { loggerMessage(4, line, source, VM_MODULE, " "); }

void freshVideoGopHeader(const EngineContext* ctx, uint8_t* gop, uint32_t fields) {
  std::memset(gop, 0, GOP_HEADER_BYTES);
  gop[0] = 'G';
  gop[1] = 'V';
  qn::putLe16(gop + GOP_HEADER_LENGTH, GOP_HEADER_BYTES);
  qn::putLe16(gop + GOP_HEADER_FIELDS, static_cast<uint16_t>(fields));
  qn::putLe16(gop + GOP_HEADER_MODE, ctx->quality == DV_QUALITY ? 2 : 1);
  qn::putLe32(gop + GOP_HEADER_DATA_ADDRESS,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gop + GOP_HEADER_BYTES)));
}

int32_t vmInitRender(EngineHandle handle, uint32_t mode, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  StoreLock lock(ctx, MUTEX_RENDER_SESSIONS);
  ctx->heightWarnings = 0;
  stampRenderStart(ctx);
  if (ctx->softwareOnlyModel && !(flags & (RENDER_DV_FRAMES | RENDER_SOFT))) {
    warn(__LINE__);
    flags |= RENDER_SOFT;
  }
  if (ctx->rawRenderBuffer != nullptr) {
    warn(__LINE__);
    vmFreeRawRenderBuffer();
  }
  if (flags & RENDER_SOFT) {
    const int r = openSoftRender(ctx, mode, flags);
    if (r != 0) fail(__LINE__);
    return r;
  }
  if (ctx->hardwareSessions != 0) return fail(__LINE__);
  ctx->renderMode = mode;
  ctx->renderSessionFlags = flags;
  ctx->renderTask = QN_TASK_ERROR;
  ctx->renderWorkState = 0;
  auto refuse = [ctx](int line, int value) {
    freeSessionResources(ctx);
    return value != 0 ? failErrno(line, value) : fail(line);
  };
  if (flags & RENDER_DV_FRAMES) {
    ctx->dvFramesCollected = 0;
    if (ctx->gopBuffer == nullptr) return refuse(__LINE__, 0);
    resetDvGop(ctx);
    ctx->dvStaging = static_cast<uint8_t*>(std::malloc(dvFrameBytes(ctx) + 2048));
    if (ctx->dvStaging == nullptr) return refuse(__LINE__, 0);
  }
  if (ctx->renderCommandQueue != 0) return failErrno(__LINE__, 1);
  const uint32_t buffers = fieldBufferCount(mode);
  for (uint32_t i = 0; i < buffers; ++i) {
    ctx->renderFieldBuffers[i] = static_cast<uint8_t*>(std::malloc(ctx->rawGopBytes));
    if (ctx->renderFieldBuffers[i] == nullptr) return refuse(__LINE__, 3);
    std::memset(ctx->renderFieldBuffers[i], 0x80, ctx->rawGopBytes);
    ctx->renderLastFieldBuffer = static_cast<int32_t>(i);
  }
  ctx->renderCommandQueue = msgQCreate(10, static_cast<int>(sizeof(RenderMessage)), 0);
  if (ctx->renderCommandQueue == 0) return refuse(__LINE__, 4);
  ctx->renderReplyQueue = msgQCreate(10, static_cast<int>(sizeof(RenderMessage)), 0);
  if (ctx->renderReplyQueue == 0) return refuse(__LINE__, 5);
  if ((flags & RENDER_DV_FIELDS) && ctx->quality == DV_QUALITY) {
    openDvFieldDecoder(ctx);
    ctx->hardwareSessions = 1;
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return 0;
  }
  if (flags & RENDER_DV_OFFLINE) return refuse(__LINE__, 7);
  if (!(flags & RENDER_DV_FRAMES)) {
    // The bit is set before the spawn so that an exit right after the open
    // waits for the task instead of freeing what it is about to use.
    markTaskStarted(ctx, kEngineTasks[TASK_RENDER].bit);
    ctx->renderTask = spawnEngineTask(ctx, TASK_RENDER, renderTaskEntry, reinterpret_cast<uintptr_t>(ctx), flags);
    if (ctx->renderTask == QN_TASK_ERROR) {
      markTaskEnded(ctx, kEngineTasks[TASK_RENDER].bit);
      return refuse(__LINE__, 6);
    }
  }
  ctx->hardwareSessions = 1;
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

int32_t vmInitRenderSoft(EngineHandle handle, uint32_t mode, uint32_t flags) {
  return vmInitRender(handle, mode, flags | RENDER_SOFT);
}

int32_t vmInitRenderX(EngineHandle handle, uint32_t mode, uint32_t kind, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
  stampRenderStart(ctx);
  switch (kind) {
    case 1: return vmInitRender(ctx, mode, flags | RENDER_SOFT);
    case 0x81:
      ctx->renderingHdFrames = 1;
      ctx->hdFrameSaves = 0;
      return vmInitRender(ctx, mode, flags | RENDER_SOFT);
    case 3: ctx->hdvGopSaves = 0; return 0;
    default: return fail(__LINE__);
  }
}

int32_t vmExitRender(EngineHandle handle, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  StoreLock lock(ctx, MUTEX_RENDER_SESSIONS);
  if (ctx->softwareOnlyModel && !(flags & RENDER_SOFT) && !(ctx->renderSessionFlags & RENDER_DV_FRAMES)) {
    warn(__LINE__);
    flags |= RENDER_SOFT;
  }
  if ((ctx->renderSessionFlags & RENDER_SOFT) || (ctx->softSessions != 0 && (flags & RENDER_SOFT)))
    return closeSoftRender(ctx, flags);
  if (ctx->hardwareSessions == 0) {
    ctx->renderSessionFlags = 0;  // what a refused open left
    return fail(__LINE__);
  }
  int result = 0;
  if ((ctx->renderSessionFlags & RENDER_DV_FIELDS) && ctx->quality == DV_QUALITY) {
    closeDvFieldDecoder(ctx);
  } else if (ctx->renderCommandQueue == 0) {
    return failErrno(__LINE__, 1);
  } else if (ctx->renderSessionFlags & RENDER_DV_FRAMES) {
    if (finishDvGop(ctx) != 0) result = fail(__LINE__);
  } else {
    const uint32_t command = (flags & EXIT_SHORT_GOP)      ? RENDER_END_SHORT
                             : (flags & EXIT_DROP_PARTIAL) ? RENDER_END_DROP
                                                           : RENDER_END;
    RenderMessage message{0, command, 0, 0, 0};
    if (msgQSend(ctx->renderCommandQueue, &message, sizeof message, QN_NO_WAIT, QN_MSG_PRI_NORMAL) == 0)
      waitTasksStopped(ctx, 0);
  }
  freeSessionResources(ctx);
  ctx->hardwareSessions = 0;
  ctx->renderSessionFlags = 0;
  return result;
}

int32_t vmExitRenderSoft(EngineHandle handle, uint32_t flags) { return vmExitRender(handle, flags | RENDER_SOFT); }

int32_t vmExitRenderX(EngineHandle handle, uint32_t kind, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  switch (kind) {
    case 1: return vmExitRender(ctx, flags | RENDER_SOFT);
    case 0x81: {
      const int r = vmExitRender(ctx, flags | RENDER_SOFT);
      ctx->renderingHdFrames = 0;
      return r;
    }
    case 3: return 0;
    default: return fail(__LINE__);
  }
}

int32_t vmPutField(EngineHandle handle, OpImage* image) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  if (ctx->renderSessionFlags & RENDER_SOFT) return vmPutFieldSoftX(ctx, image, 0);
  if (ctx->renderSessionFlags & RENDER_DV_OFFLINE) {
    errno = (image != nullptr && image->type != OP_IMAGE_FIELD) ? 1 : 13;
    return -1;
  }
  if (ctx->renderCommandQueue == 0) return failErrno(__LINE__, 0x1460201);
  if (image == nullptr) return failErrno(__LINE__, 0x1460200);
  if (image->type == OP_IMAGE_DV) return putDvFrame(ctx, image) == 0 ? 0 : fail(__LINE__);
  OpImage* field = image;
  OpImage* converted = nullptr;
  OpImage* halved = nullptr;
  auto finish = [&](int result) {
    opFreeImage(halved);
    opFreeImage(converted);
    return result;
  };
  if (image->type != OP_IMAGE_FIELD) {
    warn(__LINE__);
    warn(__LINE__);
    converted = opAllocImage(image->width, image->height, OP_IMAGE_FIELD, 4);
    if (converted == nullptr) return finish(failErrno(__LINE__, 0x1460204));
    if (opConvertImage2(image, converted, 0) != 0) return finish(fail(__LINE__));
    field = converted;
  }
  if (field->height != ctx->fieldHeight) return finish(failErrno(__LINE__, 0x1460203));
  if (!dvdFeederActive(ctx) && field->width != ctx->fieldWidth) {
    if (field->width != ctx->fieldWidth * 2) return finish(failErrno(__LINE__, 0x1460205));
    halved = opAllocImage(ctx->fieldWidth, ctx->fieldHeight, OP_IMAGE_FIELD, 4);
    if (halved == nullptr || fxDownScale2x(field, halved) != 0) return finish(fail(__LINE__));
    field = halved;
  }
  RenderMessage message{0, RENDER_PUT_FIELD, reinterpret_cast<uintptr_t>(field), 0, 0};
  if (exchange(ctx, message) != 0) return finish(fail(__LINE__));
  return finish(0);
}

int32_t vmGetField(EngineHandle handle, OpImage* image, uint32_t selector, uint32_t field) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  if (image != nullptr && image->type == OP_IMAGE_DV) {
    const int r = readDvFrameInto(ctx, image, field, selector);
    image->pixelAspect = static_cast<uint16_t>(ctx->pixelAspect);
    return r;
  }
  if (ctx->softwareOnlyModel) {
    if (ctx->softSessions != 0) return vmGetFieldSoftX(ctx, image, selector & 0xFF, field, 0);
    if (vmInitRender(ctx, 14, RENDER_SOFT) != 0) return fail(__LINE__);
    const int r = vmGetFieldSoftX(ctx, image, selector & 0xFF, field, 0);
    if (r != 0) fail(__LINE__);
    vmExitRender(ctx, RENDER_SOFT);
    return r;
  }
  if (ctx->renderSessionFlags & RENDER_SOFT) return vmGetFieldSoftX(ctx, image, selector & 0xFF, field, 0);
  if (image == nullptr) return failErrno(__LINE__, 0x1460102);
  const bool own = ctx->renderCommandQueue == 0;
  if (own && vmInitRender(ctx, 14, RENDER_DV_FIELDS) != 0) return fail(__LINE__);
  const int r = hardwareGetField(ctx, image, selector, field);
  if (own) vmExitRender(ctx, 0);
  return r;
}

int readDvFrameInto(EngineContext* ctx, OpImage* image, uint32_t field, uint32_t selector) {
  const uint32_t perGop = ctx->gopLengthFields != 0 ? ctx->gopLengthFields : 12;
  const uint32_t gop = field / perGop;
  // As a load, over the entry and the read: saves change entries and write
  // their sectors under this mutex.
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  if (gop >= directoryCapacity(ctx, DIR_VIDEO)) return failErrno(__LINE__, 0x1461302);
  const uint8_t* entry = directoryEntry(ctx, DIR_VIDEO, gop);
  if (!(entry[7] & KIND_VIDEO_GOP)) return failErrno(__LINE__, 0x1461303);
  if ((entryCount(entry) == 0 && !(entry[7] & ENTRY_WRITTEN)) || entryBlocks(entry) == 0)
    return failErrno(__LINE__, 0x1461304);
  if (image->type != OP_IMAGE_DV) return failErrno(__LINE__, 0x1461305);
  if (image->data == nullptr) return failErrno(__LINE__, 0x1461306);
  const uint32_t size = dvFrameBytes(ctx);
  // A DV image's rows are its bytes per row long (500 for a frame of 720
  // pixels): the frame must fill them.
  if (image->bytesPerRow * static_cast<uint32_t>(image->height) < size) return failErrno(__LINE__, 0x1461307);
  if (field & 1) warn(__LINE__);
  const uint32_t offset = ((field % perGop) / 2) * size;
  uint32_t sectors = (size + 32 + 511 + offset % 512) / 512;
  if (selector & GET_HEADER_ONLY) sectors = 4;
  // The frame must lie inside the GOP's own blocks: behind them lies other media.
  if (static_cast<uint64_t>(offset / 512 + sectors) * 512 > static_cast<uint64_t>(entryBlocks(entry)) * 4096)
    return failErrno(__LINE__, 0x1461304);
  uint8_t* staging = ctx->dvStaging;
  uint8_t* own = nullptr;
  if (staging == nullptr) staging = own = static_cast<uint8_t*>(std::malloc(size + 2048));
  if (staging == nullptr) return fail(__LINE__);
  int result = 0;
  if (pfRead(ctx->partition, staging, static_cast<uint32_t>(entryAddress(entry) + offset / 512),
             static_cast<uint32_t>((entryAddress(entry) + offset / 512) >> 32), sectors) != 0) {
    result = fail(__LINE__);
  } else {
    const uint8_t* frame = staging + offset % 512 + 32;
    const uint32_t bytes = (selector & GET_HEADER_ONLY) ? 2048 - 32 - offset % 512 : size;
    std::memcpy(image->data, frame, bytes);
    if (!(selector & GET_HEADER_ONLY) && checkGopPayload(ctx, image->data, PAYLOAD_DV) != 0) result = fail(__LINE__);
  }
  std::free(own);
  return result;
}

void* vmGetRawRenderBuffer(uint32_t* size) {
  EngineContext* ctx = currentEngine();
  if (ctx == nullptr) return nullptr;
  loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
  if (ctx->rawRenderBuffer != nullptr) {
    warn(__LINE__);
    std::free(ctx->rawRenderBuffer);
    ctx->rawRenderBuffer = nullptr;
    ctx->rawRenderBufferSize = 0;
  }
  uint64_t bytes = NO_SESSION_RAW_BYTES;
  if (ctx->hardwareSessions != 0) {
    switch (ctx->renderMode) {
      case 0: bytes = 0; break;
      case 1: case 2: case 5: bytes = ctx->rawGopBytes; break;
      case 3: case 7: case 14: bytes = 2ull * ctx->rawGopBytes; break;
      default: bytes = 3ull * ctx->rawGopBytes; break;
    }
  }
  if (bytes != 0) {
    ctx->rawRenderBuffer = static_cast<uint8_t*>(std::malloc(bytes));
    if (ctx->rawRenderBuffer == nullptr) fail(__LINE__);
    else ctx->rawRenderBufferSize = static_cast<uint32_t>(bytes);
  }
  if (size != nullptr) *size = ctx->rawRenderBufferSize;
  return ctx->rawRenderBuffer;
}

void vmFreeRawRenderBuffer(void) {
  EngineContext* ctx = currentEngine();
  if (ctx == nullptr) return;
  loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
  if (ctx->rawRenderBuffer == nullptr) {
    warn(__LINE__);
    return;
  }
  std::free(ctx->rawRenderBuffer);
  ctx->rawRenderBuffer = nullptr;
  ctx->rawRenderBufferSize = 0;
}

namespace {

constexpr uint32_t BACKUP_MAGIC = 0x44564201;
constexpr uint32_t BACKUP_UNFILLED = 0x03020100;  // bytes 00 01 02 03
constexpr uint32_t BACKUP_ITEM_MINIMUM = 900;

int32_t hardwareAuxiliaryData(const uint8_t* frame, uint8_t* block, uint32_t flags) {
  return fwGetAuxiliaryData(frame, block, flags);
}
AuxiliaryReader gAuxiliaryReader = hardwareAuxiliaryData;

// The zero-terminated text at offset of the block, its length in bytes
// (without the terminator) or -1 when it does not end inside the block.
int64_t textLength(const uint8_t* block, uint32_t size, uint32_t offset, uint32_t unit) {
  for (uint64_t at = offset; at + unit <= size; at += unit) {
    bool zero = true;
    for (uint32_t i = 0; i < unit; ++i) zero = zero && block[at + i] == 0;
    if (zero) return static_cast<int64_t>(at - offset);
  }
  return -1;
}

// One part of the block: its values, name and data item.
int readBackupPart(const uint8_t* block, uint32_t size, uint32_t at, uint32_t* a, uint32_t* b, char* name,
                   uint32_t nameCapacity, uint8_t* data, uint32_t dataCapacity, uint32_t* dataLength) {
  *a = qn::le32At(block + at);
  *b = qn::le32At(block + at + 4);
  if (*b == 0) return 0;
  const uint32_t nameAt = qn::le16At(block + at + 8), itemAt = qn::le16At(block + at + 10);
  if (nameAt != 0) {
    const int64_t n = textLength(block, size, nameAt, 1);
    if (n < 0) return kLog.fail(__LINE__);
    if (name != nullptr && static_cast<uint64_t>(n) + 1 <= nameCapacity) std::memcpy(name, block + nameAt, n + 1);
  }
  if (itemAt != 0) {
    if (static_cast<uint64_t>(itemAt) + 10 > size) return kLog.fail(__LINE__);
    const uint32_t length = qn::le16At(block + itemAt + 8);
    *dataLength = length;
    // A length that runs past the block is reported but never copied.
    if (data != nullptr && dataCapacity >= BACKUP_ITEM_MINIMUM && dataCapacity >= length &&
        static_cast<uint64_t>(itemAt) + length <= size)
      std::memcpy(data, block + itemAt, length);
  }
  return 0;
}

}  // namespace

void setAuxiliaryReader(AuxiliaryReader reader) {
  gAuxiliaryReader = reader != nullptr ? reader : hardwareAuxiliaryData;
}

int32_t vmGetDVBackupInfo(EngineHandle handle, DVBackupInfo* info, uint32_t frame) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr || info == nullptr) return fail(__LINE__);
  const uint32_t size = (ctx->qualityFlags & 0x02) ? 1320 : 1584;
  std::vector<uint8_t> block(size, 0);
  OpImage* image = opAllocImage(0, 0, OP_IMAGE_DV, 0);
  if (image == nullptr) return fail(__LINE__);
  int result = 0;
  if (readDvFrameInto(ctx, image, 2 * frame, 0) != 0 || gAuxiliaryReader(image->data, block.data(), 0) != 0) {
    result = fail(__LINE__);
  } else {
    const uint32_t magic = qn::le32At(block.data());
    if (magic != BACKUP_MAGIC) {
      // A block never filled in is told apart from one of another kind.
      loggerMessage(5, magic == BACKUP_UNFILLED ? __LINE__ : __LINE__ + 1, kSrc, VM_MODULE, " ");
      result = -1;
    } else if (!(block[12] & 0x02)) {
      result = fail(__LINE__);
    } else {
      const uint8_t* b = block.data();
      if (block[12] & 0x04) {
        info->firstId = qn::le32At(b + 32);
        info->secondId = qn::le32At(b + 36);
      }
      info->blockValue = qn::le32At(b + 8);
      if (readBackupPart(b, size, 40, &info->part1A, &info->part1B, info->part1Name, info->part1NameCapacity,
                         info->part1Data, info->part1DataCapacity, &info->part1DataLength) != 0 ||
          readBackupPart(b, size, 52, &info->part2A, &info->part2B, info->part2Name, info->part2NameCapacity,
                         info->part2Data, info->part2DataCapacity, &info->part2DataLength) != 0) {
        result = -1;
      } else if (const uint32_t titleAt = qn::le16At(b + 64); titleAt != 0) {
        const int64_t n = textLength(b, size, titleAt, 2);
        if (n < 0) {
          result = fail(__LINE__);
        } else if (info->title != nullptr && static_cast<uint64_t>(n) + 2 <= info->titleCapacity) {
          std::memcpy(info->title, b + titleAt, static_cast<size_t>(n) + 2);
        }
      }
    }
  }
  opFreeImage(image);
  return result;
}
