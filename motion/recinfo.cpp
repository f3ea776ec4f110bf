// DV frame and record information (see recinfo.h).
#include "recinfo.h"

#include <ctime>
#include <initializer_list>
#include <cstring>

#include "dvpacks.h"
#include "enginesettings.h"
#include "gopcheck.h"
#include "gopstore.h"
#include "logger.h"
#include "qncommon/bytes.h"

namespace {

const char kSrc[] = "src\\vmrecinfo";

constexpr uint32_t PAL_FRAME_BYTES = 144000, NTSC_FRAME_BYTES = 120000;
constexpr uint32_t QUALITY_FLAG_525 = 0x2, QUALITY_FLAG_WIDE = 0x4;
// The marked byte of each DIF sequence: the first at 456, the next ones
// alternately 11,795 and 12,205 bytes further.
constexpr uint32_t SEQUENCE_MARK_FIRST = 456, SEQUENCE_MARK_STEP_A = 11795, SEQUENCE_MARK_STEP_B = 12205;
constexpr uint8_t SEQUENCE_MARK_BIT = 0x40;
// Source control word: bits 7-8 the system, 9-11 the display mode.
constexpr uint32_t SC_625 = 0x80, SC_SYSTEM_AND_DISPLAY_625 = 0xF00, SC_SYSTEM_AND_DISPLAY_525 = 0xF80;
constexpr uint32_t SC_WIDE_625 = 0xE00, SC_WIDE_525 = 0x400;
constexpr uint32_t UNKNOWN = 0xFFFFFFFF;

uint8_t byteOf(int32_t v) { return static_cast<uint8_t>(v); }

void stampFrame(EngineContext* ctx, uint8_t* frame, uint32_t size, uint32_t flags) {
  const bool line625 = size == PAL_FRAME_BYTES;
  const bool wide = ctx->qualityFlags & QUALITY_FLAG_WIDE;
  if (flags & 1) {
    uint32_t at = SEQUENCE_MARK_FIRST;
    for (int s = 0; s < (line625 ? 12 : 10); ++s) {
      frame[at] |= SEQUENCE_MARK_BIT;
      at += s % 2 == 0 ? SEQUENCE_MARK_STEP_A : SEQUENCE_MARK_STEP_B;
    }
  }
  uint32_t word = 0;
  if (readDvSourceControl(frame, size, &word) == 0) {
    if (line625) {
      word = (word & ~SC_SYSTEM_AND_DISPLAY_625) | SC_625;
      if (wide) word |= SC_WIDE_625;
    } else {
      word &= ~SC_SYSTEM_AND_DISPLAY_525;
      if (wide) word |= SC_WIDE_525;
    }
    if (writeDvSourceControl(frame, size, word) != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  }
  const ZxtlTm& t = ctx->renderRecordTime;
  const DvDate date{byteOf(t.tm_mday), byteOf(t.tm_wday), byteOf(t.tm_mon + 1), byteOf(t.tm_year % 100)};
  if (writeDvDate(frame, size, date) != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  const DvTime time{byteOf(t.tm_hour), byteOf(t.tm_min), byteOf(t.tm_sec), static_cast<uint8_t>(ctx->renderFrameCounter)};
  if (writeDvTime(frame, size, DV_PACK_REC_TIME, time) != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");

  if (++ctx->renderFrameCounter >= ctx->framesPerSecond) {
    ctx->renderFrameCounter = 0;
    const uint64_t next = zxtlMakeTime(&ctx->renderRecordTime) + 1;
    zxtlGetTime(next, &ctx->renderRecordTime);
  }
}

}  // namespace

uint32_t dvFrameBytes(const EngineContext* ctx) {
  return (ctx->qualityFlags & QUALITY_FLAG_525) ? NTSC_FRAME_BYTES : PAL_FRAME_BYTES;
}

void stampDvFrames(EngineContext* ctx, uint8_t* gop, uint32_t flags) {
  if (ctx == nullptr || gop == nullptr || ctx->quality != DV_QUALITY || ctx->hdvQuality) return;
  const uint32_t size = dvFrameBytes(ctx);
  const uint32_t frames = qn::le16At(gop + GOP_HEADER_FIELDS) / 2u;
  // Only whole frames inside the GOP's data are stamped: the header's counts
  // come with the buffer and are not trusted to match it.
  const uint32_t dataLength = qn::le32At(gop + GOP_HEADER_DATA_LENGTH);
  uint8_t* data = gop + qn::le16At(gop + GOP_HEADER_LENGTH);
  for (uint32_t f = 0; f < frames && (f + 1) * static_cast<uint64_t>(size) <= dataLength; ++f)
    stampFrame(ctx, data + f * size, size, flags);
}

uint32_t dvTimeCodeFrame(const EngineContext* ctx, const uint8_t* frame) {
  DvTime tc{};
  if (readDvTime(frame, dvFrameBytes(ctx), DV_PACK_TIME_CODE, &tc) != 0) return 0;
  // An unknown field reads as DV_UNKNOWN, which no test below lets through.
  if (tc.seconds > 59 || tc.minutes > 59 || tc.hours == DV_UNKNOWN) return 0;
  uint32_t n = (tc.hours * 3600u + tc.minutes * 60u + tc.seconds) * ctx->framesPerSecond;
  if (tc.frames < 30) n += tc.frames;
  return n;
}

uint64_t dvRecordingTime(const EngineContext* ctx, const uint8_t* frame) {
  DvTime time{};
  DvDate date{};
  const uint32_t size = dvFrameBytes(ctx);
  if (readDvTime(frame, size, DV_PACK_REC_TIME, &time) != 0 || readDvDate(frame, size, &date) != 0) return 0;
  // A day of all ones is a date the recorder did not know; any other unknown
  // field leaves no time either.
  for (uint8_t v : {date.day, date.month, date.year, time.hours, time.minutes, time.seconds})
    if (v == DV_UNKNOWN) return 0;
  ZxtlTm tm{};
  tm.tm_hour = time.hours;
  tm.tm_min = time.minutes;
  tm.tm_sec = time.seconds;
  tm.tm_mday = date.day;
  tm.tm_mon = date.month - 1;
  tm.tm_year = date.year < 50 ? date.year + 100 : date.year;
  return zxtlMakeTime(&tm);
}

void resetNextRecInfo(EngineContext* ctx) {
  ctx->nextRecNew = 0;
  ctx->nextRecTime = 0;
  ctx->nextRecTimeCodeFrame = -1;
  ctx->nextRecLastFrames = UNKNOWN;
  ctx->nextRecSubSecond = UNKNOWN;
  ctx->nextRecScene = 0;
  ctx->nextRecSceneFrame = -1;
  ctx->nextRecSetByHost = 0;
}

int32_t softDecodeDvFrame(EngineContext*, const uint8_t*, OpImage*, uint32_t, uint32_t) {
  loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return -1;
}

int32_t vmSetRenderTime(EngineHandle handle, const ZxtlTm* time, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  if (flags & 1) {
    ZxtlTm now{};
    if (zxtlConvertTime(static_cast<uint64_t>(std::time(nullptr)), &now) == 0) {
      ctx->renderRecordTime = now;
      ctx->renderFrameCounter = 0;
    }
    return 0;
  }
  if (flags & 2) return 0;
  if (time == nullptr) return -1;
  ctx->renderRecordTime = *time;
  return 0;
}

int32_t vmSetNextRecInfo(EngineHandle handle, const RecordInfo* record) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr || record == nullptr) return -1;
  ctx->nextRecSetByHost = 1;
  const uint32_t fps = ctx->framesPerSecond;
  if (record->hours != UNKNOWN && record->minutes != UNKNOWN && record->seconds != UNKNOWN) {
    const uint64_t base = ((static_cast<uint64_t>(record->hours) * 60 + record->minutes) * 60 + record->seconds) * fps;
    const int32_t frames = record->frames;
    const bool valid = frames >= 0 && frames <= 29;
    uint64_t n;
    if (valid && static_cast<uint32_t>(frames) != ctx->nextRecLastFrames) {
      ctx->nextRecLastFrames = static_cast<uint32_t>(frames);
      ctx->nextRecSubSecond = 0;
      n = base + static_cast<uint32_t>(frames);
    } else {
      if (++ctx->nextRecSubSecond >= fps) ctx->nextRecSubSecond = 0;
      n = base + (valid ? static_cast<uint32_t>(frames) : 0) + ctx->nextRecSubSecond;
    }
    ctx->nextRecTimeCodeFrame = static_cast<int32_t>(n);
  } else {
    ctx->nextRecTimeCodeFrame = -1;
  }
  ZxtlTm tm{};
  tm.tm_sec = static_cast<int32_t>(record->dateSecond);
  tm.tm_min = static_cast<int32_t>(record->dateMinute);
  tm.tm_hour = static_cast<int32_t>(record->dateHour);
  if (record->day != UNKNOWN) {
    tm.tm_mday = static_cast<int32_t>(record->day);
    tm.tm_mon = static_cast<int32_t>(record->month) - 1;
    tm.tm_year = static_cast<int32_t>(record->year) - 1900;
  }
  ctx->nextRecTime = zxtlMakeTime(&tm);
  if (ctx->nextRecNew == 0 && record->newRecording == 1) {
    ++ctx->nextRecScene;
    ctx->nextRecSceneFrame = -1;
  }
  ++ctx->nextRecSceneFrame;
  ctx->nextRecNew = record->newRecording;
  return 0;
}

int32_t vmGetRecInfo(EngineHandle handle, uint32_t field, uint64_t* out1, uint64_t* out2, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  if (flags & 0x10000) {
    if ((ctx->currentRecField ^ field) > 1) return -1;
    if (out1 != nullptr) *out1 = ctx->currentRecTimeCode;
    if (out2 != nullptr) *out2 = ctx->currentRecTime;
    return 0;
  }
  const uint32_t type = flags & 0x83;
  if (type != 1 && type != 0x81) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  // Type 1 reads the HD frame's header too: the video store's GOP headers
  // keep no recording information of their own.
  alignas(16) uint8_t header[PF_SECTOR_BYTES];
  if (vmLoadGOPAV(ctx, field >> 1, header, 0x10081) != 0) return -1;
  if (out1 != nullptr) *out1 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(qn::le32At(header + HD_HEADER_TIME_CODE))));
  if (out2 != nullptr) *out2 = qn::le32At(header + HD_HEADER_RECORD_TIME);
  return 0;
}

int32_t vmSoftDecode(EngineHandle, uint32_t, const void*, uint32_t, uint32_t) { return -1; }
int32_t vmSoftEncode(EngineHandle, OpImage*, uint32_t) { return -1; }
