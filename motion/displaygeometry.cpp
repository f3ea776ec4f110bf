// Display geometry: where the video goes on the GUI monitor, the spare panels
// it must leave uncovered, the pixel aspects of video and display, and the
// semaphore that keeps the display tasks from reading half-set rectangles.
#include "displaygeometry.h"

#include <cerrno>
#include <cmath>

#include "logger.h"
#include "opbridgecommon.h"
#include "playmessages.h"
#include "qnmsgq.h"
#include "qnsem.h"
#include "zxsupportlib.h"

namespace {

const char kSrc[] = "src\\vmdisplay";

constexpr int32_t DEFAULT_SEM_TICKS = 50;
constexpr int SEM_RETRIES = 10;
constexpr int32_t SQUARE = 1000;
constexpr int NATIVE_SNAP_PIXELS = 9;

EngineContext* requiredEngine(EngineHandle handle, bool allowCurrent) {
  EngineContext* ctx = engineFromHandle(handle, allowCurrent);
  if (ctx == nullptr) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return ctx;
}

int refuse(int line) {
  loggerMessage(3, line, kSrc, VM_MODULE, " ");
  return -1;
}

// Runs store under the display semaphore; -1 (nothing stored, nothing given
// back) when the semaphore cannot be had.
template <typename Store>
int32_t underDisplaySem(EngineContext* ctx, Store store) {
  if (vmTakeDisplaySem(ctx, -1) != 0) return -1;
  store();
  vmGiveDisplaySem(ctx);
  return 0;
}

}  // namespace

extern "C" {

int32_t vmTakeDisplaySem(EngineHandle engine, int32_t ticks) {
  EngineContext* ctx = requiredEngine(engine, true);
  if (ctx == nullptr) return -1;
  if (ticks == -1) ticks = DEFAULT_SEM_TICKS;
  const SEM_ID sem = ctx->mutexes[MUTEX_DISPLAY_RECTANGLES];
  for (int attempt = 0; attempt <= SEM_RETRIES; ++attempt) {
    if (semTake(sem, ticks) == 0) {
      if (attempt > 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
      return 0;
    }
  }
  loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return -1;
}

int32_t vmGiveDisplaySem(EngineHandle engine) {
  EngineContext* ctx = requiredEngine(engine, true);
  if (ctx == nullptr) return -1;
  return semGive(ctx->mutexes[MUTEX_DISPLAY_RECTANGLES]);
}

int32_t vmSetDisplayPos(EngineHandle engine, int16_t x, int16_t y) {
  EngineContext* ctx = requiredEngine(engine, false);
  if (ctx == nullptr) return -1;
  if (x < 0 || y < 0 || (x & 1) != 0) return refuse(__LINE__);
  return underDisplaySem(ctx, [&] {
    ctx->displayX = static_cast<uint16_t>(x);
    ctx->displayY = static_cast<uint16_t>(y);
  });
}

int32_t vmSetVideoRect(EngineHandle engine, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  EngineContext* ctx = requiredEngine(engine, false);
  if (ctx == nullptr) return -1;
  if (width != ctx->fieldWidth || (x & 1) != 0) return refuse(__LINE__);
  return underDisplaySem(ctx, [&] {
    ctx->displayX = x;
    ctx->displayY = y;
    ctx->displayWidth = width;
    ctx->displayHeight = height;
  });
}

int32_t vmSetVideoRectBorder(EngineHandle engine, int16_t x, uint16_t y, int16_t width, uint16_t height) {
  EngineContext* ctx = requiredEngine(engine, false);
  if (ctx == nullptr) return -1;
  // The border is the crop window of the display's pictures: a negative
  // corner or width would reach outside them.
  if (x < 0 || width < 0 || x + width > ctx->fieldWidth || (x & 1) != 0) return refuse(__LINE__);
  return underDisplaySem(ctx, [&] {
    ctx->borderX = static_cast<uint16_t>(x);
    ctx->borderY = y;
    ctx->borderWidth = static_cast<uint16_t>(width);
    ctx->borderHeight = height;
  });
}

int32_t vmSetDisplayLimit(EngineHandle engine, uint16_t width, uint16_t height) {
  EngineContext* ctx = requiredEngine(engine, false);
  if (ctx == nullptr) return -1;
  ctx->limitWidth = width;
  ctx->limitHeight = height;
  return underDisplaySem(ctx, [&] {
    ctx->displayWidth = width;
    ctx->displayHeight = height;
  });
}

int32_t vmGetDisplayRect(EngineHandle engine, uint16_t* x, uint16_t* y, uint16_t* width, uint16_t* height) {
  EngineContext* ctx = requiredEngine(engine, true);
  if (ctx == nullptr) return -1;
  if (x != nullptr) *x = ctx->displayX;
  if (y != nullptr) *y = ctx->displayY;
  if (width != nullptr) *width = ctx->displayWidth;
  if (height != nullptr) *height = ctx->displayHeight;
  return 0;
}

int32_t vmSetSparePanel(EngineHandle engine, uint32_t panel, uint32_t x, uint16_t y, uint16_t width,
                        int32_t height) {
  EngineContext* ctx = requiredEngine(engine, false);
  if (ctx == nullptr) return -1;
  if ((height & 1) != 0) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    height &= ~1;
  }
  if (panel >= 2) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = 1;
    return -1;
  }
  const int32_t stored = underDisplaySem(ctx, [&] {
    uint16_t* p = ctx->sparePanels[panel];
    p[0] = static_cast<uint16_t>(x + SPARE_PANEL_X_SHIFT);
    p[1] = y;
    p[2] = width;
    p[3] = static_cast<uint16_t>(height);
  });
  if (stored != 0) return -1;
  if (ctx->presenterQueue != 0) {
    PlayFrameMessage nudge{};
    nudge.kind = PLAY_NUDGE;
    msgQSend(ctx->presenterQueue, &nudge, PLAY_MESSAGE_BYTES, 50, QN_MSG_PRI_NORMAL);
  }
  return 0;
}

int32_t vmSetVideoDisplay(EngineHandle engine, uint32_t mode) {
  EngineContext* ctx = requiredEngine(engine, false);
  if (ctx == nullptr) return -1;
  ctx->videoDisplayMode = mode;
  ctx->aspectCorrectionMode = 2;
  return 0;
}

int32_t vmSetDisplayOptions(EngineHandle engine, int32_t mode, uint32_t native) {
  EngineContext* ctx = requiredEngine(engine, false);
  if (ctx == nullptr) return -1;
  ctx->displayMode = static_cast<uint32_t>(mode);
  ctx->displayNative = native;
  int32_t aspect;
  switch (mode) {
    case 1: aspect = opCalcPixelAspect(ctx->guiScreenWidth, ctx->guiScreenHeight, 1, 0, 0, 0); break;
    case 2: aspect = opCalcPixelAspect(ctx->guiScreenWidth, ctx->guiScreenHeight, 2, 0, 0, 0); break;
    case 6: aspect = opCalcPixelAspect(ctx->guiScreenWidth, ctx->guiScreenHeight, 5, 0, 0, 0); break;
    case 5: aspect = opGetPixelAspect(6); break;
    default:
      loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
      aspect = opGetPixelAspect(6);
      break;
  }
  ctx->displayPixelAspect = static_cast<int16_t>(aspect);
  return 0;
}

int32_t vmGetDisplayDims(EngineHandle engine, uint16_t* widthOut, uint16_t* heightOut) {
  EngineContext* ctx = requiredEngine(engine, true);
  if (ctx == nullptr) return -1;
  ctx->nativeSizeSnapped = 0;
  const bool native = ctx->displayNative != 0;
  double width = native ? ctx->frameWidth : ctx->borderWidth;
  double height = native ? ctx->frameHeight : ctx->borderHeight;
  switch (ctx->aspectCorrectionMode & 3) {
    case 2: {
      // A display aspect the host never set counts as square pixels rather
      // than dividing by zero.
      const double display = ctx->displayPixelAspect > 0 ? ctx->displayPixelAspect : SQUARE;
      height = std::floor(ctx->pixelAspect / display * height);
      break;
    }
    case 3: loggerMessage(4, __LINE__, kSrc, VM_MODULE, " "); break;
    default: break;
  }
  if (width > 0 && height > 0) {
    const double scale = std::fmin(ctx->limitWidth / width, ctx->limitHeight / height);
    if (scale != 1.0) {
      width = zxsRound(width * scale);
      height = zxsRound(height * scale);
    }
  }
  auto cut = [](double v) { return v <= 0 ? 0 : static_cast<int>(v) & ~3; };
  int w = cut(width), h = cut(height);
  if (native && std::abs(w - ctx->guiScreenWidth) < NATIVE_SNAP_PIXELS &&
      std::abs(h - ctx->guiScreenHeight) < NATIVE_SNAP_PIXELS) {
    w = ctx->guiScreenWidth;
    h = ctx->guiScreenHeight;
    ctx->nativeSizeSnapped = 1;
  }
  if (widthOut != nullptr) *widthOut = static_cast<uint16_t>(w);
  if (heightOut != nullptr) *heightOut = static_cast<uint16_t>(h);
  underDisplaySem(ctx, [&] {
    ctx->displayWidth = static_cast<uint16_t>(w);
    ctx->displayHeight = static_cast<uint16_t>(h);
  });
  return 0;
}

int32_t vmGetPixelAspect(EngineHandle engine, uint32_t which) {
  EngineContext* ctx = engineFromHandle(engine, true);
  if (ctx == nullptr) return SQUARE;
  switch (which) {
    case 1: return ctx->pixelAspect;
    case 2:
    case 4: return ctx->displayPixelAspect;
    default:
      loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
      return ctx->pixelAspect;
  }
}

int32_t vmGetDisplayPixelAspect(EngineHandle engine) {
  EngineContext* ctx = engineFromHandle(engine, true);
  return ctx == nullptr ? SQUARE : ctx->displayPixelAspect;
}

uint32_t vmCalcDims(EngineHandle engine, uint16_t width, uint16_t height, uint16_t pixelAspect,
                    uint16_t displayWidth, uint16_t displayHeight, uint16_t displayPixelAspect, uint32_t mode) {
  int32_t aspect = pixelAspect, boxWidth = displayWidth, boxHeight = displayHeight;
  int32_t boxAspect = displayPixelAspect;
  if (aspect == 0 || boxWidth == 0 || boxHeight == 0 || boxAspect == 0) {
    EngineContext* ctx = engineFromHandle(engine, true);
    if (ctx != nullptr) {
      if (aspect == 0) aspect = ctx->pixelAspect;
      if (boxWidth == 0) boxWidth = ctx->guiScreenWidth;
      if (boxHeight == 0) boxHeight = ctx->guiScreenHeight;
      if (boxAspect == 0) boxAspect = ctx->displayPixelAspect;
    } else {
      // The pixel-aspect queries answer square pixels without an engine;
      // a missing screen size leaves the picture unfitted below.
      if (aspect == 0) aspect = SQUARE;
      if (boxAspect == 0) boxAspect = SQUARE;
      if (boxWidth == 0 || boxHeight == 0) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    }
  }
  int32_t w = width, h = height;
  opCalcDims(&w, &h, static_cast<uint16_t>(aspect), boxWidth, boxHeight, static_cast<uint16_t>(boxAspect), mode);
  return (static_cast<uint32_t>(w & 0xFFFF) << 16) | static_cast<uint32_t>(h & 0xFFFF);
}

}  // extern "C"
