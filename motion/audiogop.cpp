// Audio GOP storage: writes with the level summary, reads with their checks
// and the repair of GOPs of an unexpected length, and silence.
#include "audiogop.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiomode.h"
#include "directory.h"
#include "logger.h"
#include "partition.h"
#include "qncommon/bytes.h"
#include "storelock.h"

namespace {

const char kSrc[] = "src\\vmaudiogop";

int fail(int line) {
  loggerMessage(3, line, kSrc, VM_MODULE, " ");
  return -1;
}
int failErrno(int line, int value) {
  errno = value;
  return fail(line);
}

// Rounds up to whole sectors: 9,609 pairs and the header make 38,488 bytes, which take 76 sectors,
// not 75. Zero bytes give zero sectors, and vmReadAudioGOP relies on that to refuse an empty
// request.
uint32_t sectorsFor(uint64_t bytes) { return static_cast<uint32_t>((bytes + PF_SECTOR_BYTES - 1) / PF_SECTOR_BYTES); }

constexpr double kSilentDb = -46.0;
constexpr uint32_t kSilentCode = 31;

uint32_t levelCode(uint32_t peak) {
  if (peak == 0) return kSilentCode;
  double db = 20.0 * std::log10(static_cast<double>(peak) / 32767.0);
  if (db < kSilentDb) db = kSilentDb;
  return static_cast<uint32_t>(std::lround(db * 31.0 / kSilentDb));
}

}  // namespace

uint32_t audioLevelSummary(const uint8_t* samples, uint32_t pairs) {
  // The division drops up to five trailing pairs, which are not measured: 9,609 pairs give sixths
  // of 1,601 and leave three out. With fewer than six pairs every sixth is empty and reads as
  // silence.
  const uint32_t part = pairs / 6;
  uint32_t word = 0;
  for (uint32_t p = 0; p < 6; ++p) {
    uint32_t peak = 0;
    const uint8_t* s = samples + static_cast<size_t>(p) * part * 4;
    for (uint32_t i = 0; i < part * 2; ++i) {
      // Widened to 32 bits before the negation, so that -32,768 gives 32,768 instead of
      // overflowing; the peak is later held to 32,767, the full scale of levelCode.
      const int32_t v = static_cast<int16_t>(qn::le16At(s + 2 * i));
      const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
      if (magnitude > peak) peak = magnitude;
    }
    if (peak > 32767) peak = 32767;
    // Multiplying by 32 moves the earlier codes up five bits. Six codes fill 30 bits, so the top
    // two bits of the word stay zero.
    word = word * 32 + levelCode(peak);
  }
  return word;
}

// Stores the GOP under a new directory entry and returns 0, or -1 on failure. The caller's header
// is changed on the way: flags and level summary are updated in place, and the store-failed flag
// is set when no entry can be had.
int32_t vmWriteAudioGOP(EngineHandle handle, void* gop, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr || gop == nullptr) return -1;
  auto* buffer = static_cast<uint8_t*>(gop);
  uint32_t gopFlags = qn::le32At(buffer + AUDIO_HEADER_FLAGS);
  if (ctx->renderAudioOptions & RENDER_AUDIO_BYTE_COUNTED) gopFlags |= AUDIO_FLAG_BYTE_COUNTED;
  gopFlags &= ~AUDIO_FLAG_STORE_FAILED;
  qn::putLe32(buffer + AUDIO_HEADER_FLAGS, gopFlags);
  const uint32_t headerLength = qn::le16At(buffer + AUDIO_HEADER_LENGTH);
  const uint32_t dataLength = qn::le32At(buffer + AUDIO_HEADER_DATA_LENGTH);
  // A GOP longer than a read accepts, or than the buffer says it holds,
  // would be stored only to be refused or to carry bytes beyond it.
  if (headerLength != AUDIO_HEADER_BYTES || dataLength > AUDIO_MAX_DATA_LENGTH ||
      dataLength > qn::le32At(buffer + AUDIO_HEADER_CAPACITY))
    return failErrno(__LINE__, 0x1460503);
  // The checks above bound this: 48,564 data bytes and 52 of header need 95 sectors, so the count
  // fits the single byte of the entry that receives it below.
  const uint32_t blocks = sectorsFor(static_cast<uint64_t>(dataLength) + headerLength);
  // Readers of the store hold this mutex over a whole read: the entry, marked
  // written as it is allocated, must not show them sectors still unwritten.
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  uint8_t* entry = NextFreeDirEntry(ctx, ctx->allocationCursors[DIR_AUDIO], blocks, KIND_AUDIO);
  if (entry == nullptr) {
    qn::putLe32(buffer + AUDIO_HEADER_FLAGS, gopFlags | AUDIO_FLAG_STORE_FAILED);
    return -1;
  }
  // The entry just taken becomes the starting point handed to the next allocation, so a run of
  // writes carries on from its predecessor.
  ctx->allocationCursors[DIR_AUDIO] = entry;
  const bool byteCounted = gopFlags & AUDIO_FLAG_BYTE_COUNTED;
  const uint32_t samples = qn::le32At(buffer + AUDIO_HEADER_SAMPLES);
  if (!byteCounted) {
    // Only the pairs the data holds are measured.
    const uint32_t pairs = samples < dataLength / 4 ? samples : dataLength / 4;
    qn::putLe32(buffer + AUDIO_HEADER_LEVELS,
           audioLevelSummary(buffer + headerLength, pairs));
    gopFlags |= AUDIO_FLAG_LEVELS;
    qn::putLe32(buffer + AUDIO_HEADER_FLAGS, gopFlags);
  }
  // Bit 0 of flags limits the transfer to the header's sector. The entry is still allocated for,
  // and records, the full block count.
  const uint32_t sectors = (flags & 0x1) ? sectorsFor(headerLength) : blocks;
  // An unusual sample count is logged but still stored; vmReadAudioGOP decides what becomes of
  // such a GOP.
  if (!byteCounted && samples != ctx->samplesPerAudioGop && samples != ctx->samplesPerAudioGop + 1)
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  const uint32_t address = qn::le32At(buffer + AUDIO_HEADER_DATA_ADDRESS);
  // The data address is a memory address of this process and means nothing on disk, so the stored
  // copy holds zero. The caller's value is put back before the result is tested, so it survives a
  // failed write too.
  qn::putLe32(buffer + AUDIO_HEADER_DATA_ADDRESS, 0);
  const int written = writeSectors(ctx->partition, buffer, entryAddress(entry), sectors);
  qn::putLe32(buffer + AUDIO_HEADER_DATA_ADDRESS, address);
  if (written != 0) return -1;
  entry[7] |= KIND_AUDIO | ENTRY_WRITTEN;
  entry[6] = static_cast<uint8_t>(blocks);
  return 0;
}

// For a full read the caller must first fill in the header length and data length of the buffer,
// as their sum sets how many sectors are read. The stored header then replaces them, and a failed
// check leaves the buffer already overwritten.
int32_t vmReadAudioGOP(EngineHandle handle, void* gop, uint32_t index, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  auto* buffer = static_cast<uint8_t*>(gop);
  if (buffer == nullptr || index >= directoryCapacity(ctx, DIR_AUDIO)) return fail(__LINE__);
  const uint8_t* entry = directoryEntry(ctx, DIR_AUDIO, index);
  if (!(entryFlags(entry) & KIND_AUDIO)) return failErrno(__LINE__, 0x1460501);
  const bool headerOnly = flags & 0x1;
  const uint64_t callerBytes =
      static_cast<uint64_t>(qn::le32At(buffer + AUDIO_HEADER_DATA_LENGTH)) + qn::le16At(buffer + AUDIO_HEADER_LENGTH);
  // A header-only read still brings in a whole sector, so the buffer must hold 512 bytes even
  // then.
  const uint32_t sectors = headerOnly ? sectorsFor(AUDIO_HEADER_BYTES) : sectorsFor(callerBytes);
  if (sectors == 0) return fail(__LINE__);
  if (readSectors(ctx->partition, buffer, entryAddress(entry), sectors) != 0) return fail(__LINE__);
  // What this read brought in is all the buffer is known to hold.
  const uint32_t room = sectors * PF_SECTOR_BYTES - AUDIO_HEADER_BYTES;

  const uint32_t headerLength = qn::le16At(buffer + AUDIO_HEADER_LENGTH);
  // The stored address is zero, so it is set anew for this buffer, as a 32-bit value.
  qn::putLe32(buffer + AUDIO_HEADER_DATA_ADDRESS,
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer + headerLength)));
  if (headerLength != AUDIO_HEADER_BYTES) return failErrno(__LINE__, 0x1460502);
  if (buffer[0] != 'G' || buffer[1] != 'A') return failErrno(__LINE__, 0x1460504);
  const uint32_t dataLength = qn::le32At(buffer + AUDIO_HEADER_DATA_LENGTH);
  if (dataLength > AUDIO_MAX_DATA_LENGTH) return failErrno(__LINE__, 0x1460503);
  const uint32_t samples = qn::le32At(buffer + AUDIO_HEADER_SAMPLES);
  const uint32_t gopFlags = qn::le32At(buffer + AUDIO_HEADER_FLAGS);
  const uint32_t G = ctx->samplesPerAudioGop, S = ctx->samplesPerField;
  const bool expectedLength = samples == G || samples == G + 1;
  // Bit 1 asks for strict checks: a GOP of unexpected length is refused here and does not reach
  // the repair below. This holds for byte-counted GOPs as well.
  if (flags & 0x2) {
    if (!expectedLength) return failErrno(__LINE__, 0x1460505);
    if (static_cast<uint64_t>(samples) * 4 != dataLength) return failErrno(__LINE__, 0x1460506);
    if (qn::le32At(buffer + AUDIO_HEADER_CAPACITY) < dataLength) return failErrno(__LINE__, 0x1460507);
    if (gopFlags & ~0xFu) return failErrno(__LINE__, 0x1460508);
    for (uint32_t f = 0; f < AUDIO_GOP_FIELDS; ++f) {
      const uint32_t n = qn::le16At(buffer + AUDIO_HEADER_FIELD_SAMPLES + 2 * f);
      if (n != S && n != S + 1) return failErrno(__LINE__, 0x1460509);
    }
  }
  // Byte-counted GOPs and engines with long fields may rightly have other lengths, and a
  // header-only read has no room for samples, so these are left as they are.
  const bool repair = !(gopFlags & AUDIO_FLAG_BYTE_COUNTED) && !headerOnly &&
                      !(ctx->renderAudioOptions & RENDER_AUDIO_LONG_FIELDS) && !expectedLength;
  if (repair) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    // The silence must fit what was read. For G = 9,609 it needs 38,436 bytes: 76 sectors leave
    // room for 38,860, while 75 leave 38,348 and fail.
    if (static_cast<uint64_t>(G) * 4 > room) return failErrno(__LINE__, 0x1460503);
    qn::putLe32(buffer + AUDIO_HEADER_SAMPLES, G);
    qn::putLe32(buffer + AUDIO_HEADER_DATA_LENGTH, G * 4);
    // The samples are replaced by silence rather than cut or padded, and the header fields are
    // rewritten to agree with the new length.
    std::memset(buffer + AUDIO_HEADER_BYTES, 0, static_cast<size_t>(G) * 4);
    for (uint32_t f = 0; f < AUDIO_GOP_FIELDS; ++f) qn::putLe16(buffer + AUDIO_HEADER_FIELD_SAMPLES + 2 * f, S);
  } else if (!headerOnly && dataLength > room) {
    // The caller's buffer took only part of the stored samples.
    return failErrno(__LINE__, 0x1460503);
  }
  return 0;
}

int32_t vmWriteAudio0Frames(EngineHandle handle, uint32_t frames, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  // Cleared before the arguments are checked, so even a refused call resets where the next audio
  // write starts.
  ctx->allocationCursors[DIR_AUDIO] = nullptr;
  if (flags != 0 || frames == 0) return failErrno(__LINE__, 0x1460400);
  const uint32_t n =
      (ctx->renderAudioOptions & RENDER_AUDIO_LONG_FIELDS) ? LONG_FIELD_GOP_SAMPLES : ctx->samplesPerAudioGop + 1;
  const size_t capacity = static_cast<size_t>(n) * 4;
  // 511 bytes more than the GOP: its last sector is written whole.
  auto* buffer = static_cast<uint8_t*>(std::calloc(1, AUDIO_HEADER_BYTES + capacity + PF_SECTOR_BYTES - 1));
  if (buffer == nullptr) return fail(__LINE__);
  buffer[0] = 'G';
  buffer[1] = 'A';
  qn::putLe16(buffer + AUDIO_HEADER_LENGTH, AUDIO_HEADER_BYTES);
  qn::putLe32(buffer + AUDIO_HEADER_CAPACITY, static_cast<uint32_t>(capacity));
  qn::putLe32(buffer + AUDIO_HEADER_DATA_ADDRESS,
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer + AUDIO_HEADER_BYTES)));
  // Kept across GOPs so that fractions add up over the whole run. At 800.8 samples a field, the
  // first GOP gets 9,609 pairs and the second 9,610.
  uint32_t carry = 0;
  int result = 0;
  // A GOP covers six frames, two fields to a frame, and a partial one is written whole: 13 frames
  // give three GOPs.
  for (uint32_t g = 0; g < (frames + 5) / 6 && result == 0; ++g) {
    uint32_t total = 0;
    for (uint32_t f = 0; f < AUDIO_GOP_FIELDS; ++f) {
      uint32_t count = ctx->samplesPerField;
      carry += ctx->fieldRemainder;
      if (carry >= AUDIO_REMAINDER_UNITS) {
        carry -= AUDIO_REMAINDER_UNITS;
        ++count;
      }
      qn::putLe16(buffer + AUDIO_HEADER_FIELD_SAMPLES + 2 * f, count);
      total += count;
    }
    if (static_cast<uint64_t>(total) * 4 > capacity) {
      result = fail(__LINE__);
      break;
    }
    qn::putLe32(buffer + AUDIO_HEADER_SAMPLES, total);
    qn::putLe32(buffer + AUDIO_HEADER_DATA_LENGTH, total * 4);
    // One buffer serves every turn, since its samples stay zero and the write restores the data
    // address. A failure ends the loop, and GOPs already written stay stored.
    if (vmWriteAudioGOP(ctx, buffer, 0) != 0) result = -1;
  }
  std::free(buffer);
  return result;
}
