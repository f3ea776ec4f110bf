// GOP header set-up and the checks of loaded GOPs.
#include "gopcheck.h"

#include <cerrno>
#include <cstring>

#include "enginesettings.h"
#include "logger.h"

namespace {

const char kSrc[] = "src\\vmgop";

uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void putU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t videoMode(const EngineContext* ctx) { return ctx->quality == DV_QUALITY ? 2 : 1; }

int headerError(int line) {
  loggerMessage(3, line, kSrc, VM_MODULE, " ");
  return -1;
}

constexpr uint32_t DV_SIGNATURE_MASK = 0x7FFFFFF0;
constexpr uint32_t DV_SIGNATURE = 0x3F000710;  // the first DIF block of a DV frame
constexpr uint8_t kSequenceHeader[4] = {0x00, 0x00, 0x01, 0xB3};
constexpr uint8_t kJpegStart[4] = {0xFF, 0xD8, 0xFF, 0xE0};

}  // namespace

uint8_t* gopData(uint8_t* buffer) { return buffer + u16At(buffer + GOP_HEADER_LENGTH); }

void initVideoGopHeader(EngineContext* ctx, uint8_t* buffer) {
  std::memset(buffer, 0, GOP_HEADER_BYTES);
  buffer[0] = 'G';
  buffer[1] = 'V';
  putU16(buffer + GOP_HEADER_LENGTH, GOP_HEADER_BYTES);
  putU16(buffer + GOP_HEADER_FIELDS, ctx->gopLengthFields);
  putU16(buffer + GOP_HEADER_MODE, videoMode(ctx));
  putU32(buffer + GOP_HEADER_DATA_ADDRESS, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer + GOP_HEADER_BYTES)));
}

int checkVideoGopHeader(EngineContext* ctx, uint8_t* buffer) {
  const uint32_t headerLength = u16At(buffer + GOP_HEADER_LENGTH);
  putU32(buffer + GOP_HEADER_DATA_ADDRESS, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer + headerLength)));
  const uint32_t fields = u16At(buffer + GOP_HEADER_FIELDS);
  const uint32_t dataLength = u32At(buffer + GOP_HEADER_DATA_LENGTH);
  const uint32_t stored = u32At(buffer + GOP_HEADER_STORED_LENGTH);
  if (buffer[0] != 'G' || buffer[1] != 'V') return headerError(__LINE__);
  if (headerLength != GOP_HEADER_BYTES) return headerError(__LINE__);
  if (fields != ctx->gopLengthFields || (fields & 1)) return headerError(__LINE__);
  if (dataLength < GOP_MIN_DATA_LENGTH || dataLength > VIDEO_GOP_BUFFER_BYTES) return headerError(__LINE__);
  // 64-bit sum: a data length near 4 GiB must not wrap past the test.
  if (stored < static_cast<uint64_t>(dataLength) + headerLength || stored > VIDEO_GOP_BUFFER_BYTES)
    return headerError(__LINE__);
  if (ctx->renderSessionFlags & RENDER_WIDE_STREAM) return 0;
  if (u16At(buffer + GOP_HEADER_MODE) != videoMode(ctx)) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  return 0;
}

int checkHdFrameHeader(const uint8_t* buffer) {
  if (buffer[0] != 'G' || buffer[1] != 'H' || u16At(buffer + GOP_HEADER_LENGTH) != GOP_HEADER_BYTES ||
      u16At(buffer + GOP_HEADER_FIELDS) != 1)
    return headerError(__LINE__);
  return 0;
}

int checkGopPayload(EngineContext* ctx, const uint8_t* data, uint32_t kind) {
  if (data == nullptr) return -1;
  if (ctx->renderSessionFlags & RENDER_WIDE_STREAM) return 0;
  const uint32_t word = u32At(data);
  const bool looksDv = (word & DV_SIGNATURE_MASK) == DV_SIGNATURE;
  const bool looksMpeg = std::memcmp(data, kSequenceHeader, 4) == 0;
  const bool looksJpeg = std::memcmp(data, kJpegStart, 4) == 0;
  const bool dvExpected = kind == PAYLOAD_DV || (kind == PAYLOAD_BY_QUALITY && ctx->quality == DV_QUALITY);
  if (dvExpected ? looksDv : (looksMpeg || looksJpeg)) return 0;
  errno = dvExpected ? VM_ERR_PAYLOAD_NOT_DV : VM_ERR_PAYLOAD_NOT_MPEG;
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  // What the data looks like instead: a sequence header, a JPEG, a DV header
  // or nothing known.
  if (looksMpeg)
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  else if (looksJpeg)
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  else if (looksDv)
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  else
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return -1;
}
