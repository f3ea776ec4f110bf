// Live and operator preview: the preview geometry, the capture-hardware
// preview with its copying task, and the software preview an operator
// drives field by field against the engine's play clock.
#include "preview.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engineclock.h"
#include "enginesettings.h"
#include "enginetasks.h"
#include "gopcheck.h"
#include "gopstore.h"
#include "logger.h"
#include "opbridge.h"
#include "qncommon/bytes.h"
#include "recinfo.h"
#include "render.h"
#include "scalelib.h"
#include "softcodec.h"
#include "zxstublib.h"
#include "zxsupportlib.h"

namespace {

const char kSrc[] = "src\\preview";
constexpr RenderLog kLog{kSrc};
constexpr uint32_t PREVIEW_BIT = 0x100;
constexpr uint32_t KIND_HD_FRAME = 0x81;
constexpr uint32_t OPERATOR_DECODES = 0x01;  // bit 0 of the message's flag byte

OpImage* failImage(int line, int value) {
  kLog.failErrno(line, value);
  return nullptr;
}

void computeGeometry(EngineContext* ctx, uint16_t w, int16_t h) {
  const int fieldHeight = h / 2;
  const double sx = ctx->borderWidth != 0 ? static_cast<double>(ctx->frameWidth) / ctx->borderWidth : 1.0;
  const double sy = ctx->borderHeight != 0 ? static_cast<double>(ctx->frameHeight) / ctx->borderHeight : 1.0;
  const int W = (static_cast<int>(zxsRound(w * sx)) + 15) & ~15;
  const int H = (static_cast<int>(fieldHeight * sy) + 7) & ~7;
  ctx->previewPictureWidth = static_cast<uint16_t>(W);
  ctx->previewPictureHeight = static_cast<uint16_t>(H);
  ctx->previewXOffset = static_cast<uint16_t>((W - w) / 2);
  ctx->previewYOffset = static_cast<uint16_t>((H - fieldHeight) / 2);
  ctx->previewFieldWidth = w;
  ctx->previewFieldHeight = static_cast<uint16_t>(fieldHeight);
}

int setGeometry(EngineContext* ctx, uint16_t w, int16_t h) {
  computeGeometry(ctx, w, h);
  return opSetPreviewDims(ctx->previewPictureWidth, ctx->previewPictureHeight, ctx->previewXOffset,
                          ctx->previewYOffset, ctx->previewFieldWidth, ctx->previewFieldHeight);
}

void setRectangle(EngineContext* ctx, uint16_t x, uint16_t y, uint16_t w, int16_t h) {
  if (w == 0) return;
  ctx->previewX = x;
  ctx->previewY = y;
  ctx->previewWidth = w;
  ctx->previewHeight = static_cast<uint16_t>(h);
}

// The live preview's copier: the two captured fields into the two preview
// images after every odd field. The wait of the capture hardware is backed
// by a one-tick delay, which also sees the end's cancel request.
int previewTask(uintptr_t handle, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(handle);
  markTaskStarted(ctx, PREVIEW_BIT);
  const size_t bytes = static_cast<size_t>(ctx->previewWidth) * (ctx->previewHeight / 2) * 2;
  uint8_t* areas = ctx->livePreviewBuffer + 2 * bytes;
  while (!taskIsCancelled()) {
    pelkoWaitTOFFB(50);
    taskDelay(1);
    if (taskIsCancelled()) break;
    if (pelkoGetCurrentFieldIdFB() & 1) {
      std::memcpy(ctx->livePreviewImages[0]->data, areas + bytes, bytes);
      std::memcpy(ctx->livePreviewImages[1]->data, areas, bytes);
    }
  }
  markTaskEnded(ctx, PREVIEW_BIT);
  return 0;
}

void releaseLiveImages(EngineContext* ctx) {
  for (OpImage*& img : ctx->livePreviewImages) {
    if (img == nullptr) continue;
    img->data = nullptr;  // the shared capture buffer is not the image's
    img->flags &= ~0x2u;
    opFreeImage(img);
    img = nullptr;
  }
  std::free(ctx->livePreviewBuffer);
  ctx->livePreviewBuffer = nullptr;
}

int startLivePreview(EngineContext* ctx, uint16_t x, uint16_t y, uint16_t w, int16_t h, uint32_t value) {
  ctx->livePreviewValue = value;
  setRectangle(ctx, x, y, w, h);
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  using VisibleArea = int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*, int32_t*);
  if (void* fn = ctx->hostFunctions[HOST_VISIBLE_AREA_MONITOR]) reinterpret_cast<VisibleArea>(fn)(2, &x0, &y0, &x1, &y1);
  const int visibleWidth = x1 - x0 + 1, visibleHeight = (y1 - y0 + 1) / 2;
  const int pw = ctx->previewWidth, ph = ctx->previewHeight / 2;
  if (pelkoSetupHPSFB(x0, y0 / 2, visibleWidth, visibleHeight, pw, ph) == -1) return kLog.fail(__LINE__);
  ctx->livePreviewImages[0] = opAllocImage(pw, ph, OP_IMAGE_UYVY, 10);
  if (ctx->livePreviewImages[0] == nullptr) return kLog.failErrno(__LINE__, 1);
  ctx->livePreviewImages[1] = opAllocImage(pw, ph, OP_IMAGE_UYVY, 10);
  if (ctx->livePreviewImages[1] == nullptr) {
    releaseLiveImages(ctx);
    return kLog.failErrno(__LINE__, 2);
  }
  const size_t bytes = static_cast<size_t>(pw) * ph * 2;
  ctx->livePreviewBuffer = static_cast<uint8_t*>(std::aligned_alloc(16, (static_cast<size_t>(pw) * ph * 12 + 15) & ~15u));
  if (ctx->livePreviewBuffer == nullptr) {
    releaseLiveImages(ctx);
    return kLog.failErrno(__LINE__, 12);
  }
  ctx->livePreviewImages[0]->data = ctx->livePreviewBuffer;
  ctx->livePreviewImages[1]->data = ctx->livePreviewBuffer + bytes;
  uint8_t* first = ctx->livePreviewBuffer + 2 * bytes;
  uint8_t* second = first + bytes;
  if (pelkoStartCaptureHPSFields(first, second, pw * 2, second + bytes, 0, visibleWidth, visibleHeight, 0) == -1) {
    releaseLiveImages(ctx);
    return kLog.fail(__LINE__);
  }
  if (runningTaskBits(ctx) & PREVIEW_BIT) {
    kLog.fail(__LINE__);
    pelkoStopCaptureHPSFields();
    return 0;
  }
  ctx->livePreviewTask = spawnEngineTask(ctx, TASK_PREVIEW, previewTask, reinterpret_cast<uintptr_t>(ctx));
  if (ctx->livePreviewTask == QN_TASK_ERROR) {
    pelkoStopCaptureHPSFields();
    releaseLiveImages(ctx);
    return kLog.fail(__LINE__);
  }
  return 0;
}

int endLivePreview(EngineContext* ctx) {
  ctx->previewRangeSource = nullptr;
  if ((runningTaskBits(ctx) & PREVIEW_BIT) || ctx->livePreviewTask != 0) {
    if (ctx->livePreviewTask != 0 && ctx->livePreviewTask != QN_TASK_ERROR) {
      taskSetCancel(ctx->livePreviewTask);
      taskWaitCancel(ctx->livePreviewTask);
    }
    markTaskEnded(ctx, PREVIEW_BIT);
    ctx->livePreviewTask = 0;
  }
  const int result = pelkoStopCaptureHPSFields();
  releaseLiveImages(ctx);
  return result;
}

bool livePreviewKind(const EngineContext* ctx) {
  return ctx->vgaPreviewOption == 0 && !ctx->softwareOnlyModel && ctx->codecHardware == 1;
}

int startOperatorPreview(EngineContext* ctx, uint16_t x, uint16_t y, uint16_t w, int16_t h) {
  if (ctx->operatorPreviews != 0) return kLog.fail(__LINE__);
  setRectangle(ctx, x, y, w, h);
  if (ctx->quality != HDV_QUALITY) {
    vmCheckSoftCodec(ctx);
    return kLog.fail(__LINE__);
  }
  for (int i = 0; i < 2; ++i) {
    ctx->previewEnded[i] = 0;
    ctx->previewField[i] = ctx->previewFrame[i] = ctx->previewFramesLeft[i] = 0;
  }
  startPlayClock(ctx);
  ctx->previewClockStarted = 0;
  ctx->previewLastFrame = 0;
  ++ctx->operatorPreviews;
  ctx->previewStart = vmReadMicros();
  return 0;
}

int endOperatorPreview(EngineContext* ctx) {
  if (ctx->operatorPreviews == 0) return kLog.fail(__LINE__);
  if (vmReadMicros() < ctx->previewStart) kLog.warn(__LINE__);
  loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
  --ctx->operatorPreviews;
  ctx->previewClockStarted = 0;
  return 0;
}

// The input's store frame for the current field, taking ranges as needed.
bool findFrame(EngineContext* ctx, uint32_t input) {
  // Fields on the timeline count frames here: the clock hands out frames.
  while (true) {
    while (ctx->previewFramesLeft[input] == 0) {
      if (ctx->previewEnded[input]) return kLog.failErrno(__LINE__, 7) == 0;
      uint32_t record[22] = {};
      if (ctx->previewRangeSource(record, input) == -1) {
        ctx->previewEnded[input] = 1;
        return kLog.failErrno(__LINE__, 7) == 0;
      }
      if (record[8] > 1) {
        kLog.warn(__LINE__);
        record[8] = 0;
      }
      ctx->previewField[input] = record[0];
      ctx->previewFrame[input] = record[1];
      ctx->previewFramesLeft[input] = record[2];
    }
    if (ctx->previewField[input] >= ctx->previewLastFrame) return true;
    ++ctx->previewFrame[input];
    --ctx->previewFramesLeft[input];
    ++ctx->previewField[input];
  }
}

// One field of the stored HD frame as a YUVA image of the frame's width.
OpImage* decodeHdField(EngineContext* ctx, uint32_t frame) {
  const uint32_t length = vmGetGOPBufferLength(ctx, frame, KIND_HD_FRAME);
  if (length < GOP_HEADER_BYTES) return failImage(__LINE__, 0x2A);
  std::vector<uint8_t> buffer;
  try {
    buffer.assign(length + 512, 0);
  } catch (const std::bad_alloc&) {
    return failImage(__LINE__, 0x2A);
  }
  if (vmLoadGOPAV(ctx, frame, buffer.data(), KIND_HD_FRAME) != 0) return failImage(__LINE__, 0x20);
  const uint32_t headerLength = qn::le16At(buffer.data() + GOP_HEADER_LENGTH);
  const uint32_t dataLength = qn::le32At(buffer.data() + GOP_HEADER_DATA_LENGTH);
  if (headerLength + static_cast<uint64_t>(dataLength) > buffer.size()) return failImage(__LINE__, 0x20);
  OpImage* picture = opAllocImage(ctx->frameWidth, ctx->frameHeight, OP_IMAGE_YUVA, 0);
  if (picture == nullptr) return failImage(__LINE__, 0x2A);
  if (timedSoftGopDecode(ctx, picture, buffer.data() + headerLength, dataLength) != 0) {
    opFreeImage(picture);
    return failImage(__LINE__, 0x2B);
  }
  // Rows 0, 2, 4 ... become the field.
  for (int r = 1; r < picture->height / 2; ++r)
    std::memcpy(picture->data + static_cast<size_t>(r) * picture->bytesPerRow,
                picture->data + static_cast<size_t>(2 * r) * picture->bytesPerRow, picture->bytesPerRow);
  picture->height = static_cast<int16_t>(picture->height / 2);
  return picture;
}

// One field of the stored DV frame; the engine has no DV decoder, so this
// fails where the decode would be.
OpImage* decodeDvField(EngineContext* ctx, uint32_t frame) {
  std::vector<uint8_t> buffer(dvFrameBytes(ctx) + 2048);
  OpImage* picture = opAllocImage(ctx->fieldWidth / 2, ctx->fieldHeight, OP_IMAGE_UYVY, 0);
  if (picture == nullptr) return failImage(__LINE__, 5);
  const uint8_t* dv = readDvFrame(ctx, buffer.data(), frame);
  int value = 0;
  if (dv == nullptr)
    value = 3;
  else if (softDecodeDvFrame(ctx, dv, picture, 0, 2) != 0)
    value = 4;
  else if (opConvertImage(picture, OP_IMAGE_YUVA, 0) == nullptr)
    value = 0x39;
  if (value != 0) {
    opFreeImage(picture);
    return failImage(__LINE__, value);
  }
  return picture;
}

}  // namespace

int32_t vmSetPreviewDims(EngineHandle engine, uint16_t x, uint16_t y, uint16_t w, int16_t h) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  ctx->previewX = x;
  ctx->previewY = y;
  ctx->previewWidth = w;
  ctx->previewHeight = static_cast<uint16_t>(h);
  return setGeometry(ctx, w, h);
}

int32_t vmInitPreview(EngineHandle engine, uint16_t x, uint16_t y, uint16_t w, int16_t h, uint32_t value) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  setGeometry(ctx, w, h);
  if (livePreviewKind(ctx)) return startLivePreview(ctx, x, y, w, h, value);
  return startOperatorPreview(ctx, x, y, w, h);
}

int32_t vmExitPreview(EngineHandle engine) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  if (livePreviewKind(ctx)) return endLivePreview(ctx);
  return endOperatorPreview(ctx);
}

int32_t vmGetFieldNumPreview(EngineHandle engine) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  if (!ctx->previewClockStarted) {
    startPlayClock(ctx);
    ctx->previewClockStarted = 1;
  }
  ctx->previewLastFrame = playClockFrames(ctx);
  return static_cast<int32_t>(ctx->previewLastFrame * 2);
}

OpImage* vmGetFieldPreview(EngineHandle engine, uint32_t type, uint32_t input) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return nullptr;
  if (ctx->previewRangeSource == nullptr) {
    errno = 6;
    return nullptr;
  }
  if (input > 1) return failImage(__LINE__, 8);
  if (!findFrame(ctx, input)) return nullptr;
  const uint32_t frame = ctx->previewFrame[input];
  OpImage* picture = ctx->quality == HDV_QUALITY ? decodeHdField(ctx, frame) : decodeDvField(ctx, frame);
  if (picture == nullptr) return nullptr;
  const int W = ctx->previewPictureWidth, H = ctx->previewPictureHeight;
  OpImage* preview = W > 0 && H > 0 ? opAllocImage(W, H, OP_IMAGE_YUVA, 0) : nullptr;
  if (preview == nullptr || fastPartScale(picture, preview, 0, 0, picture->width, picture->height) != 0) {
    opFreeImage(preview);
    opFreeImage(picture);
    return failImage(__LINE__, 0x29);
  }
  preview->pixelAspect = static_cast<uint16_t>(
      std::lround(static_cast<double>(picture->pixelAspect) * picture->height / picture->width * W / H));
  opFreeImage(picture);
  if (type != OP_IMAGE_YUVA) {
    OpImage* converted = opConvertImage(preview, type, OP_CONVERT_COPY);
    opFreeImage(preview);
    if (converted == nullptr) return failImage(__LINE__, 0x29);
    preview = converted;
  }
  ++ctx->previewField[input];
  ++ctx->previewFrame[input];
  --ctx->previewFramesLeft[input];
  preview->cropX = static_cast<int16_t>(ctx->previewXOffset);
  preview->cropY = static_cast<int16_t>(ctx->previewYOffset);
  preview->cropWidth = static_cast<int16_t>(ctx->previewFieldWidth);
  preview->cropHeight = static_cast<int16_t>(ctx->previewFieldHeight);
  return preview;
}

int32_t vmPutFieldPreview(EngineHandle engine, OpImage* image) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr || image == nullptr) return -1;
  OpImage* picture = image;
  OpImage* converted = nullptr;
  OpImage* fitted = nullptr;
  if (image->type == OP_IMAGE_FIELD || image->type == OP_IMAGE_YUV420P) {
    converted = opAllocImage(image->width, image->height, OP_IMAGE_UYVY, 0);
    if (converted == nullptr || opConvertImage2(image, converted, 0) != 0) {
      opFreeImage(converted);
      return kLog.fail(__LINE__);
    }
    converted->cropX = image->cropX;
    converted->cropY = image->cropY;
    converted->cropWidth = image->cropWidth;
    converted->cropHeight = image->cropHeight;
    picture = converted;
  }
  const int pw = ctx->previewWidth, ph = ctx->previewHeight;
  const int bpp = picture->type == OP_IMAGE_YUVA ? 4 : 2;
  if (pw > 0 && ph > 0 && (picture->type == OP_IMAGE_YUVA || picture->type == OP_IMAGE_UYVY))
    fitted = opAllocImage(pw, ph, picture->type, 0);
  if (fitted != nullptr) {
    const int cropX = picture->cropX < 0 ? 0 : picture->cropX;
    const int cropY = picture->cropY < 0 ? 0 : picture->cropY;
    const int copyWidth = std::min(pw, picture->width - cropX);
    for (int r = 0; r < ph && copyWidth > 0; ++r) {
      const int from = cropY + static_cast<int>(static_cast<int64_t>(picture->cropHeight) * r / ph);
      if (from >= picture->height) break;
      std::memcpy(fitted->data + static_cast<size_t>(r) * fitted->bytesPerRow,
                  picture->data + static_cast<size_t>(from) * picture->bytesPerRow + static_cast<size_t>(cropX) * bpp,
                  static_cast<size_t>(copyWidth) * bpp);
    }
    fitted->cropX = fitted->cropY = 0;
    picture = fitted;
  }
  using Overlay = int (*)(const void*, int, int, int, int, int, int);
  void* fn = nullptr;
  if (picture->type == OP_IMAGE_YUVA) fn = ctx->hostFunctions[HOST_YUVA_TO_OVL];
  if (picture->type == OP_IMAGE_UYVY) fn = ctx->hostFunctions[HOST_YUYV_TO_OVL];
  int result = 0;
  if (picture->type != OP_IMAGE_YUVA && picture->type != OP_IMAGE_UYVY) {
    kLog.warn(__LINE__);
    errno = 1;
    result = -1;
  } else if (fn != nullptr) {
    const size_t origin = static_cast<size_t>(std::max<int>(picture->cropY, 0)) * picture->bytesPerRow +
                          static_cast<size_t>(std::max<int>(picture->cropX, 0)) * bpp;
    reinterpret_cast<Overlay>(fn)(picture->data + origin, 0, static_cast<int>(picture->bytesPerRow), ctx->previewX,
                                  ctx->previewY, pw, ph);
  }
  opFreeImage(fitted);
  opFreeImage(converted);
  if (result != 0) return result;
  // The operator is held to the video rate: the next frame of the clock.
  while (playClockFrames(ctx) <= ctx->previewLastFrame) taskDelay(1);
  return 0;
}

namespace {

// An operator that decodes (bit 0 of the message's flag byte) holds one
// reference on the shared decoder between its render's start and end.
int32_t operatorDecoderReference(EngineHandle engine, const void* operatorMessage, int (*change)(EngineContext*)) {
  EngineContext* ctx = engineFromHandle(engine, true);
  if (ctx == nullptr || operatorMessage == nullptr) return -1;
  const uint8_t flags = static_cast<const uint8_t*>(operatorMessage)[4];
  if (!(flags & OPERATOR_DECODES)) return 0;
  if (change(ctx) != 0) return kLog.fail(__LINE__);
  return 0;
}

}  // namespace

int32_t vmOpInitRender(EngineHandle engine, uint32_t, const void* operatorMessage) {
  return operatorDecoderReference(engine, operatorMessage, acquireSharedDecoder);
}

int32_t vmOpExitRender(EngineHandle engine, uint32_t, const void* operatorMessage) {
  return operatorDecoderReference(engine, operatorMessage, releaseSharedDecoder);
}

void keepPreviewRangeSource(EngineContext* ctx, PlayRangeSource source) {
  if (ctx->operatorPreviews != 0) ctx->previewRangeSource = source;
}
