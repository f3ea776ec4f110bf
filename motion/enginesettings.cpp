// Engine settings and queries.
#include "enginesettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logger.h"
#include "opbridgecommon.h"
#include "qnzxtoollib.h"

namespace {

// Holds the engine's settings in its context and answers queries about them. Setters look up the
// context from the handle, check or correct the value, store it and refresh the fields derived
// from it. Frame rate, standard, HDV type, quality and bitrate depend on one another: vmSetQuality
// computes geometry and space figures from the others, and both it and vmSetFramesPerSecond end by
// resetting the bitrate. A host therefore sets the HDV type first, then rate and quality, and a
// bitrate of its own last. applySettingDefaults runs the same setters when an engine opens.
const char kSrc[] = "src\\vmsettings";

constexpr uint32_t FLAG_NTSC = 0x2;
constexpr uint32_t FLAG_WIDE = 0x4;
constexpr uint32_t FLAG_WIDE_KINDS = 0x20;  // the pixel-aspect kinds 10 and up
constexpr uint32_t FLAG_DOUBLE_RATE = 0x40;

constexpr uint32_t NTSC_DISPLAY_RATE = 59940059;  // micro-hertz
constexpr uint32_t PAL_DISPLAY_RATE = 50000000;
constexpr uint32_t DV_FRAME_NTSC = 120000;
constexpr uint32_t DV_FRAME_PAL = 144000;
constexpr uint32_t SPACE_CONSTANT = 5859;
// Divided by the frame rate to stand in for the frame size when the bitrate gives less than one
// 512-byte sector: at 25 frames, 7500000 / 25 = 300000 bytes, or 585 sectors.
constexpr uint32_t ENCODED_FRAME_FALLBACK_BYTES = 7500000;

// Logs a handle that yields no engine, so callers only test for null and return their own failure
// value. errno is not set here.
EngineContext* requiredEngine(EngineHandle handle) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return ctx;
}

EngineContext* engineOrCurrent(EngineHandle handle) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return ctx;
}

// Takes the caller's line so that the log points at the check that failed and not at this helper.
// It returns -1 so that a setter can return its result directly.
int rangeError(int line) {
  loggerMessage(4, line, kSrc, VM_MODULE, " ");
  errno = VM_ERR_RANGE;
  return -1;
}

// Only 30 and 60 are nominal names for the 1000/1001 rates: 30 becomes about 29.97 and 60 about
// 59.94. Any other rate, 120 included, is taken as exact.
double exactRate(uint32_t fps) { return (fps == 30 || fps == 60) ? fps * 1000.0 / 1001.0 : fps; }

// The pixel-aspect kind of a standard-definition picture by the flags 0x2,
// 0x4 and 0x20.
uint32_t standardAspectKind(uint32_t flags) {
  // Bits outside the mask, such as the double-rate flag, must not reach the switch, or they would
  // fall into the default and give kind 11.
  switch (flags & (FLAG_NTSC | FLAG_WIDE | FLAG_WIDE_KINDS)) {
    case 0: return 1;
    case FLAG_NTSC: return 4;
    case FLAG_WIDE: return 3;
    case FLAG_NTSC | FLAG_WIDE: return 5;
    case FLAG_WIDE_KINDS:
    case FLAG_WIDE_KINDS | FLAG_WIDE: return 10;
    default: return 11;  // 0x22 or 0x26
  }
}

// Field geometry and pixel-aspect kind of the HDV and HD-frame quality.
void hdvGeometry(EngineContext* ctx, uint32_t flags, uint16_t* width, uint16_t* height, uint32_t* kind) {
  // Heights here are those of one field, since vmSetQuality doubles them for the frame: type 1
  // gives 1280 x 360 and so a 1280 x 720 frame.
  const bool wide = flags & FLAG_WIDE_KINDS;
  switch (ctx->hdvType) {
    case 1: *width = 1280; *height = 360; *kind = wide ? 13 : 7; return;
    case 2: *width = 1440; *height = 540; *kind = wide ? 12 : 8; return;
    case 3: *width = 1920; *height = 540; *kind = wide ? 14 : 9; return;
    // The only type whose size depends on the standard. It reads ctx->ntsc, not the flag, so
    // vmSetQuality must store the standard before calling here.
    case 4:
      *width = 720;
      *height = ctx->ntsc ? 240 : 288;
      *kind = standardAspectKind((ctx->ntsc ? FLAG_NTSC : 0) | (flags & (FLAG_WIDE | FLAG_WIDE_KINDS)));
      return;
    case 5: *width = 3840; *height = 1080; *kind = wide ? 16 : 15; return;
    case 6: *width = 4096; *height = 1080; *kind = wide ? 16 : 17; return;
    // An HDV type of 0, or one that is not known, gets the geometry of type 2.
    default:
      loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
      *width = 1440; *height = 540; *kind = wide ? 12 : 8;
      return;
  }
}

// Path 22 or 27 with the project number as three digits in the three
// characters before its extension (the "___" of the suffix at first).
const char* projectPath(char* path, int32_t project) {
  // The digits are written into the context's own string, and since they replace three characters
  // in place, the call can be repeated with another number: "a___.b" becomes "a007.b" for 7 and
  // later "a012.b" for 12. A path without a dot, or with fewer than three characters before it, is
  // returned unchanged.
  if (path == nullptr) return nullptr;
  char* dot = std::strrchr(path, '.');
  if (dot == nullptr || dot - path < 3) return path;
  char digits[12];  // the number is 0..999: three digits
  std::snprintf(digits, sizeof digits, "%03ld", static_cast<long>(project));
  // Copies the digits without their terminating zero, which would otherwise cut off the extension.
  std::memcpy(dot - 3, digits, 3);
  return path;
}

}  // namespace

// Indexed by the quality number. vmSetQuality turns an entry into sectors for six frames: quality
// 5 in PAL gives 1536000 * 6 / 25 = 368640 bytes, or 720 sectors of 512.
const uint32_t kQualityBytesPerSecond[10] = {0,       307200,  614400,  921600,  1150000,
                                             1536000, 1843200, 2150400, 3775000, 540000};

// The callback runs on the calling thread, before this returns. Without one the status is only
// logged.
void reportStatus(EngineContext* ctx, int32_t code, int32_t value) {
  if (ctx->statusCallback != nullptr)
    ctx->statusCallback(code, value);
  else
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
}

// Order matters: vmSetQuality divides by the rate and reads the bitrate, so both are set before
// it. vmOpen3 calls this before sizeStore, which takes the standard, rate and bitrate from here.
void applySettingDefaults(EngineContext* ctx) {
  // This also marks the rate as set by the host, so the vmSetQuality call below keeps 25 for
  // either standard.
  vmSetFramesPerSecond(ctx, 25);
  vmSetEncodeBitrate(ctx, 1, 0);
  // Passes the context's present standard back in, because vmSetQuality sets ntsc from this flag
  // and would otherwise switch an NTSC engine to PAL.
  vmSetQuality(ctx, 5, ctx->ntsc ? FLAG_NTSC : 0);
  // Edit mode 2: x offset 8, y offset 0, six frames a GOP, twelve fields.
  vmSetEditMode(ctx, 2);
  ctx->dvaValue = 1;
  ctx->dvaMark = 1;
  vmSetVGAPlayMode(ctx, 1);
  vmSetGlobalFlags(ctx, 3);
}

int32_t vmSetFramesPerSecond(EngineHandle handle, int32_t fps) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  // The lower limit keeps the rate usable as a divisor. The upper one keeps the millionths in
  // vmGetFramesPerSecond within 32 bits: 120 gives 120000000.
  if (fps < 10 || fps > 120) return rangeError(__LINE__);
  ctx->frameRateSetByHost = 1;
  ctx->framesPerSecond = static_cast<uint32_t>(fps);
  ctx->exactFramesPerSecond = exactRate(ctx->framesPerSecond);
  // The default bitrate scales with the rate, so it is recomputed here, and a bitrate the host
  // chose earlier is lost.
  vmSetEncodeBitrate(handle, 1, 0);
  return 0;
}

int32_t vmGetFramesPerSecond(EngineHandle handle, uint32_t flags) {
  // The operator and requester libraries pass what vmOpen(0, 0) gave and
  // fall back to a rate of their own on 0.
  if (handle == nullptr) return 0;
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return 0;
  // Flag 1 asks for the exact rate in millionths of a frame per second, cut to a whole number: 30
  // gives 29970029.
  if (flags & 1) return static_cast<int32_t>(ctx->exactFramesPerSecond * 1000000.0);
  return static_cast<int32_t>(ctx->framesPerSecond);
}

// Applies a quality and a standard together, then derives the geometry, aspect, buffer sizes and
// space figures. A refused quality returns before anything is stored, so the former settings stay
// whole.
int32_t vmSetQuality(EngineHandle handle, uint32_t quality, uint32_t flags) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  // With an HDV type set, any other quality is replaced, not refused, even one outside 1 to 9. The
  // range check applies to the remaining cases.
  if (ctx->hdvType != 0 && quality != HDV_QUALITY) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    quality = HDV_QUALITY;
  } else if (quality < 1 || quality > 9) {
    return rangeError(__LINE__);
  }
  // The 0x20 kinds imply wide. Adding 0x4 here means the stored flags and both aspect lookups see
  // the pair together.
  if ((flags & FLAG_WIDE_KINDS) && !(flags & FLAG_WIDE)) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    flags |= FLAG_WIDE;
  }
  ctx->quality = quality;
  ctx->qualityFlags = flags;
  ctx->hdvQuality = quality == HDV_QUALITY ? 1 : 0;

  uint32_t sectorsPerGop;
  if (flags & FLAG_NTSC) {
    ctx->displayRate = NTSC_DISPLAY_RATE;
    ctx->ntsc = 1;
    // The rate follows the standard only while nobody has set one through vmSetFramesPerSecond.
    if (!ctx->frameRateSetByHost) {
      ctx->framesPerSecond = (flags & FLAG_DOUBLE_RATE) ? 60 : 30;
      ctx->exactFramesPerSecond = exactRate(ctx->framesPerSecond);
    }
    ctx->fieldWidth = 720;
    ctx->fieldHeight = 240;
    // Width in the high 16 bits, full frame height in the low 16. It stays at standard-definition
    // size even when hdvGeometry changes the field size below.
    ctx->frameSizeWord = (720u << 16) | 480u;
    ctx->dvFrameSize = DV_FRAME_NTSC;
    sectorsPerGop = ((kQualityBytesPerSecond[quality] * 6) / 30) >> 9;
  } else {
    ctx->displayRate = PAL_DISPLAY_RATE;
    ctx->ntsc = 0;
    if (!ctx->frameRateSetByHost) {
      ctx->framesPerSecond = (flags & FLAG_DOUBLE_RATE) ? 50 : 25;
      ctx->exactFramesPerSecond = ctx->framesPerSecond;
    }
    ctx->fieldWidth = 720;
    ctx->fieldHeight = 288;
    ctx->frameSizeWord = (720u << 16) | 576u;
    ctx->dvFrameSize = DV_FRAME_PAL;
    sectorsPerGop = ((kQualityBytesPerSecond[quality] * 6) / 25) >> 9;
  }

  // The bitrate as it stands, before the reset at the end.
  const uint32_t fps = ctx->framesPerSecond != 0 ? ctx->framesPerSecond : 25;
  // Bits to bytes, to one frame, to 512-byte sectors: 60000000 at 25 frames gives 7500000, then
  // 300000, then 585.
  uint32_t sectorsPerFrame = ((ctx->encodeBitrate >> 3) / fps) >> 9;
  if (sectorsPerFrame == 0) sectorsPerFrame = (ENCODED_FRAME_FALLBACK_BYTES / fps) >> 9;
  ctx->spaceFigures[0] = sectorsPerGop;
  ctx->spaceFigures[1] = SPACE_CONSTANT;
  ctx->spaceFigures[2] = sectorsPerGop;
  ctx->spaceFigures[3] = sectorsPerFrame;

  uint32_t kind;
  if (quality != HDV_QUALITY) {
    kind = standardAspectKind(flags);
  } else {
    // Overwrites the 720-wide field size set above, so it must come before the frame and buffer
    // sizes are derived from it.
    hdvGeometry(ctx, flags, &ctx->fieldWidth, &ctx->fieldHeight, &kind);
  }
  ctx->pixelAspect = opGetPixelAspect(kind);

  ctx->frameWidth = ctx->fieldWidth;
  ctx->frameHeight = static_cast<uint16_t>(2 * ctx->fieldHeight);
  // Two bytes a pixel. A PAL field of 720 x 288 takes 414720 bytes, its frame 829440 and the
  // six-frame GOP 4976640.
  ctx->fieldBytes = uint32_t(ctx->fieldWidth) * ctx->fieldHeight * 2;
  ctx->rawFrameBytes = uint32_t(ctx->frameWidth) * ctx->frameHeight * 2;
  ctx->rawGopBytes = 6 * ctx->rawFrameBytes;

  // Resets the bitrate to the default for the current type and rate, so a host's own value must be
  // set after the quality.
  vmSetEncodeBitrate(handle, 1, 0);
  return 0;
}

// Succeeds only while the stored quality is HDV_QUALITY, so the answer can change with each
// vmSetQuality.
int32_t vmCheckSoftCodec(EngineHandle handle) {
  EngineContext* ctx = engineOrCurrent(handle);
  if (ctx == nullptr) return -1;
  if (ctx->quality == HDV_QUALITY) return 0;
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return -1;
}

int32_t vmSetEncodeBitrate(EngineHandle handle, uint32_t selector, uint32_t bitrate) {
  EngineContext* ctx = engineOrCurrent(handle);
  if (ctx == nullptr) return -1;
  if (selector != 1) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_SELECTOR;
    return -1;
  }
  // Zero asks for the default; any other value is stored as given. The bases are for 25 frames a
  // second.
  if (bitrate == 0) {
    uint64_t base;
    switch (ctx->hdvType) {
      case 1: case 2: case 3: base = 60000000; break;
      case 4: base = 45000000; break;
      case 5: case 6: base = 100000000; break;
      default:
        loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
        base = (ctx->openFlags & 0x1) ? 60000000 : 45000000;
        break;
    }
    // The product needs 64 bits: 100000000 * 120 exceeds 32 bits, while the result, 480000000,
    // fits. Type 4 at 50 frames gives 90000000.
    bitrate = static_cast<uint32_t>(base * ctx->framesPerSecond / 25);
  }
  ctx->encodeBitrate = bitrate;
  return 0;
}

uint32_t vmGetEncodeBitrate(EngineHandle handle, uint32_t selector) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return 0;
  if (selector != 1) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_SELECTOR;
    return 0;
  }
  return ctx->encodeBitrate;
}

// Changes only the type and its GOP length. Geometry and bitrate keep their old values until
// vmSetQuality is called, which then reads the new type.
int32_t vmSetHDVType(EngineHandle handle, uint32_t type) {
  if (handle == nullptr) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  EngineContext* ctx = engineOrCurrent(handle);
  if (ctx == nullptr) return -1;
  if (type < 1 || type > 6) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  // Repeating the current type leaves the GOP length alone, even if the standard has changed since
  // it was computed.
  if (type == ctx->hdvType) return 0;
  ctx->hdvType = type;
  // The engine's own standard: with more than one engine the current one
  // may be another (or none, once another was closed).
  if (ctx->ntsc)
    ctx->hdvFramesPerGop = type == 1 ? 6 : 15;
  else
    ctx->hdvFramesPerGop = type == 1 ? 10 : 12;
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

uint32_t vmGetHDVType(EngineHandle handle, uint32_t flags) {
  EngineContext* ctx = engineOrCurrent(handle);
  if (ctx == nullptr) return 0;
  return (flags & 1) ? ctx->hdvTypeFromDirectory : ctx->hdvType;
}

uint32_t vmGetHDVFramesPerGOP(EngineHandle handle) {
  EngineContext* ctx = engineOrCurrent(handle);
  return ctx != nullptr ? ctx->hdvFramesPerGop : 0;
}

int32_t vmSetProjectNum(EngineHandle handle, int32_t number) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  // -1 means no project and makes vmGetName return the plain paths. The upper limit keeps the
  // number to the three digits projectPath writes.
  if (number < -1 || number > 999) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_RANGE;
    return -1;
  }
  ctx->projectNumber = number;
  return 0;
}

// The strings belong to the context, so callers must not free them or use them after the engine
// closes. For 2 and 4 with a project number, a later call with another number rewrites the same
// string.
const char* vmGetName(EngineHandle handle, uint32_t which) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return nullptr;
  switch (which) {
    case 1: return ctx->paths[PATH_HDV_RECORD];
    case 2:
      return ctx->projectNumber == -1 ? ctx->paths[PATH_FINAL_HDV]
                                      : projectPath(ctx->paths[PATH_FINAL_HDV_PROJECT], ctx->projectNumber);
    case 3: return ctx->paths[PATH_DV_RECORD];
    case 4:
      return ctx->projectNumber == -1 ? ctx->paths[PATH_STORYBOARD]
                                      : projectPath(ctx->paths[PATH_STORYBOARD_PROJECT], ctx->projectNumber);
    case 5: return ctx->paths[PATH_TEMP_JPEG];
    default:
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      errno = VM_ERR_SELECTOR;
      return nullptr;
  }
}

int32_t vmSetEditMode(EngineHandle handle, uint32_t mode) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  uint16_t x = 0;
  const uint16_t y = 0;
  if (mode == 1 || mode == 2) {
    x = 8;
  } else if (mode != 3) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    mode = 2;
  }
  ctx->pictureXOffset = x;
  ctx->pictureYOffset = y;
  ctx->framesPerGop = 6;
  // The offsets are kept both in the context and in the library; vmOpen3 reads the library's
  // values back into the context after the defaults.
  zxtlSetXOffset(x);
  zxtlSetYOffset(y);
  ctx->editMode = mode;
  // Six frames of two fields each, so this must change together with framesPerGop.
  ctx->gopLengthFields = 12;
  return 0;
}

int32_t vmSetVideoInput(EngineHandle handle, uint32_t input) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  if (input > 1) return rangeError(__LINE__);
  ctx->videoInput = input;
  return 0;
}

int32_t vmSetVideoOutput(EngineHandle handle, uint32_t output) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  if (output > 1) return rangeError(__LINE__);
  ctx->videoOutput = output;
  return 0;
}

int32_t vmSetDVStatusCallback(EngineHandle handle, VmDVStatusCallback callback) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  ctx->dvStatusCallback = callback;
  // Forgets the last status along with the old callback, so that nothing remembered from before is
  // compared on behalf of the new one.
  ctx->lastDVStatus = LAST_DV_STATUS_UNSET;
  return 0;
}

int32_t vmSetStatusCallback(EngineHandle handle, VmStatusCallback callback) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  ctx->statusCallback = callback;
  return 0;
}

int32_t vmSetDVVolume(EngineHandle handle, uint32_t volume) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  ctx->dvVolume = volume;
  return 0;
}

int32_t vmSetPlayType3D(EngineHandle handle, uint32_t type) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  ctx->playType3D = type;
  return 0;
}

void vmSetGlobalFlags(EngineHandle handle, uint32_t flags) {
  if (EngineContext* ctx = requiredEngine(handle)) ctx->globalFlags = flags;
}

void vmSetTempPlayFlags(EngineHandle handle, uint32_t flags) {
  if (EngineContext* ctx = requiredEngine(handle)) ctx->tempPlayFlags = flags;
}

// Takes no handle and so acts on the current engine. The mark is raised even when the value is
// unchanged.
void vmDVA(uint32_t value) {
  EngineContext* ctx = currentEngine();
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return;
  }
  ctx->dvaValue = value;
  ctx->dvaMark = 1;
}

int32_t vmRedirectFW(EngineHandle handle, uint32_t target, uint32_t word) {
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  EngineContext* ctx = engineOrCurrent(handle);
  if (ctx == nullptr) return -1;
  // A target in place cannot be replaced directly: the host first passes target 0 to clear it,
  // then the new one. A refused call leaves both fields as they were.
  if (ctx->redirectFWTarget != 0 && target != 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->redirectFWTarget = target;
  ctx->redirectFWWord = word;
  return 0;
}

int32_t vmRedirectGOP(EngineHandle handle, uint32_t value) {
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  ctx->redirectGOP = value;
  return 0;
}

int32_t vmIsNTSC(void) {
  EngineContext* ctx = currentEngine();
  // Without an open engine the answer is 0, the same as for PAL.
  return (ctx != nullptr && ctx->ntsc == 1) ? 1 : 0;
}

int32_t vmGetFirstFieldStatus(void) { return 0; }

int32_t vmGetFirstFieldStatus2(int32_t which) {
  // The selector affects only the log; the result is 0 for every value.
  if (which != 1 && which != 2 && which != 4) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

int32_t vmPlay5Possible(void) {
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

int32_t vmGrabImage(void) {
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

void vmPoolShow(void) { loggerMessage(6, __LINE__, kSrc, VM_MODULE, " "); }

int32_t vmMountVP(void) {
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return -1;
}

// Changes no state, so the call in applySettingDefaults only logs. The VGA options come from the
// open flags, through setDisplayKind.
void vmSetVGAPlayMode(EngineHandle, uint32_t) { loggerMessage(3, __LINE__, kSrc, VM_MODULE, " "); }
