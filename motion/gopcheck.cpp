// GOP header set-up and the checks of loaded GOPs.
#include "gopcheck.h"

#include <cerrno>
#include <cstring>

#include "enginesettings.h"
#include "logger.h"
#include "qncommon/bytes.h"

namespace {

// Fills in the header of a new GOP and decides whether a loaded header, and the first four bytes
// behind it, fit the engine's settings. The header checks compare the length, field and mode
// words; the payload check compares the start of the data with known patterns. Refusals come back
// as -1, and the payload check also sets errno. No state is kept between calls, but the caller
// must have the bytes in the buffer first.
const char kSrc[] = "src\\vmgop";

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

uint8_t* gopData(uint8_t* buffer) { return buffer + qn::le16At(buffer + GOP_HEADER_LENGTH); }

// Both length words stay 0 here: vmPutGOP fills in the data length and the save computes the
// stored length.
void initVideoGopHeader(EngineContext* ctx, uint8_t* buffer) {
  std::memset(buffer, 0, GOP_HEADER_BYTES);
  buffer[0] = 'G';
  buffer[1] = 'V';
  qn::putLe16(buffer + GOP_HEADER_LENGTH, GOP_HEADER_BYTES);
  qn::putLe16(buffer + GOP_HEADER_FIELDS, ctx->gopLengthFields);
  qn::putLe16(buffer + GOP_HEADER_MODE, videoMode(ctx));
  qn::putLe32(buffer + GOP_HEADER_DATA_ADDRESS, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer + GOP_HEADER_BYTES)));
}

int checkVideoGopHeader(EngineContext* ctx, uint8_t* buffer) {
  const uint32_t headerLength = qn::le16At(buffer + GOP_HEADER_LENGTH);
  // Written before the tests, so the word refers to this buffer even when the header is then
  // refused and the caller goes on.
  qn::putLe32(buffer + GOP_HEADER_DATA_ADDRESS, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer + headerLength)));
  const uint32_t fields = qn::le16At(buffer + GOP_HEADER_FIELDS);
  const uint32_t dataLength = qn::le32At(buffer + GOP_HEADER_DATA_LENGTH);
  const uint32_t stored = qn::le32At(buffer + GOP_HEADER_STORED_LENGTH);
  if (buffer[0] != 'G' || buffer[1] != 'V') return headerError(__LINE__);
  if (headerLength != GOP_HEADER_BYTES) return headerError(__LINE__);
  // Two fields make a frame, so an odd count is refused even if the engine's setting is odd as
  // well.
  if (fields != ctx->gopLengthFields || (fields & 1)) return headerError(__LINE__);
  if (dataLength < GOP_MIN_DATA_LENGTH || dataLength > VIDEO_GOP_BUFFER_BYTES) return headerError(__LINE__);
  // 64-bit sum: a data length near 4 GiB must not wrap past the test.
  if (stored < static_cast<uint64_t>(dataLength) + headerLength || stored > VIDEO_GOP_BUFFER_BYTES)
    return headerError(__LINE__);
  // A wide stream is excused from the mode comparison alone; the length and field tests above
  // still apply to it.
  if (ctx->renderSessionFlags & RENDER_WIDE_STREAM) return 0;
  if (qn::le16At(buffer + GOP_HEADER_MODE) != videoMode(ctx)) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  return 0;
}

int checkHdFrameHeader(const uint8_t* buffer) {
  if (buffer[0] != 'G' || buffer[1] != 'H' || qn::le16At(buffer + GOP_HEADER_LENGTH) != GOP_HEADER_BYTES ||
      qn::le16At(buffer + GOP_HEADER_FIELDS) != 1)
    return headerError(__LINE__);
  return 0;
}

int checkGopPayload(EngineContext* ctx, const uint8_t* data, uint32_t kind) {
  if (data == nullptr) return -1;
  if (ctx->renderSessionFlags & RENDER_WIDE_STREAM) return 0;
  const uint32_t word = qn::le32At(data);
  // The mask drops bit 31 and the low four bits: 0xBF00071A and 0x3F000710 both reduce to
  // 0x3F000710 and count as DV.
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
