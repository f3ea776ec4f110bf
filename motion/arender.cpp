// Field audio and the render-audio ring.
#include "arender.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiogop.h"
#include "audiomode.h"
#include "dvd.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "storelock.h"

namespace {

const char kSrc[] = "src\\arender";

constexpr uint32_t KIND_NEXT = 0;
constexpr uint32_t KIND_SHORT = 1;
constexpr uint32_t KIND_LONG = 2;
constexpr uint32_t KIND_EXPLICIT = 4;
constexpr uint32_t KIND_EXPLICIT_SHORT = 5;
constexpr uint32_t KIND_EXPLICIT_LONG = 6;
constexpr uint32_t KIND_FIXED = 32;
// Picks the kind bits 0, 1, 2 and 5 out of the flags, leaving ALLOC_BYTE_COUNTED outside. Kinds 5
// and 6 also fit the mask, but they are results of vmAllocAudio and are refused as requests.
constexpr uint32_t KIND_SELECTOR = 0x27;
constexpr uint32_t ALLOC_BYTE_COUNTED = 0x10;
constexpr uint32_t FIXED_FIELD_SAMPLES = 1000;

constexpr uint32_t EXIT_FLUSH = 0x4;
constexpr uint32_t EXIT_NO_FLUSH = 0x200;
constexpr uint32_t QUALITY_30_FPS = 0x2;
constexpr uint32_t SECTOR_SLACK = 511;
constexpr uint32_t LEVEL_SCRATCH_BYTES = 3072;
constexpr uint32_t LEVEL_CODE_SILENT = 31;
constexpr uint32_t SQUARE_HIGH = 0x40004000;  // +16384 on both channels
constexpr uint32_t SQUARE_LOW = 0xC000C000;   // -16384

void log(int level, int line) { loggerMessage(level, line, kSrc, VM_MODULE, " "); }

// Data length and capacity both start out as the full capacity; callers that need another length
// overwrite it afterwards. Field counts and level codes are left as they are.
void writeAudioHeader(uint8_t* b, uint32_t samples, uint32_t capacity, uint32_t flags) {
  b[0] = 'G';
  b[1] = 'A';
  qn::putLe16(b + AUDIO_HEADER_LENGTH, AUDIO_HEADER_BYTES);
  qn::putLe32(b + AUDIO_HEADER_SAMPLES, samples);
  qn::putLe32(b + AUDIO_HEADER_DATA_LENGTH, capacity);
  qn::putLe32(b + AUDIO_HEADER_CAPACITY, capacity);
  qn::putLe32(b + AUDIO_HEADER_FLAGS, flags);
  qn::putLe32(b + AUDIO_HEADER_DATA_ADDRESS, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b + AUDIO_HEADER_BYTES)));
}

// Works on a partly filled ring, since free accepts null, and clears the context's pointer so that
// a second call does nothing.
void freeRing(EngineContext* ctx) {
  AudioRing* ring = ctx->audioRing;
  if (ring == nullptr) return;
  for (uint8_t* b : ring->buffers) std::free(b);
  std::free(ring);
  ctx->audioRing = nullptr;
}

// While the DVD feeder takes the blocks, a block covers 12 frames, or 15
// when the quality flags mark 30 frames a second.
uint32_t putFieldsPerGop(const EngineContext* ctx) {
  if (!dvdFeederActive(ctx)) return AUDIO_GOP_FIELDS;
  return (ctx->qualityFlags & QUALITY_30_FPS) ? 30 : 24;
}

}  // namespace

// Each code step lowers the level by 46/31 dB, about 1.48. Code 0 gives 32767, code 10 is about
// -14.8 dB and gives about 5936, and codes from 31 up give 0.
uint16_t levelFromCode(uint32_t code) {
  if (code >= LEVEL_CODE_SILENT) return 0;
  const double db = static_cast<double>(code) * -46.0 / 31.0;
  const double level = std::pow(10.0, db / 20.0) * 32767.0;
  return static_cast<uint16_t>(level >= 32767.0 ? 32767 : static_cast<uint32_t>(level));
}

// The caller owns the record and releases it with vmFreeAudio. The count argument matters for
// explicit kinds alone; the others replace it. An explicit count of 0 yields a record whose
// samples pointer is null.
FieldAudio* vmAllocAudio(EngineHandle handle, uint32_t count, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return nullptr;
  uint32_t kind = flags & KIND_SELECTOR;
  const uint32_t S = ctx->samplesPerField;
  switch (kind) {
    case KIND_NEXT:
      // Each such request advances the shared cadence by one field. Starting from the half unit
      // set in vmInitRenderAudio, a fieldRemainder of half AUDIO_REMAINDER_UNITS gives S + 1, S, S
      // + 1 and so on.
      ctx->fieldCadence += ctx->fieldRemainder;
      if (ctx->fieldCadence >= AUDIO_REMAINDER_UNITS) {
        ctx->fieldCadence -= AUDIO_REMAINDER_UNITS;
        kind = KIND_LONG;
        count = S + 1;
      } else {
        kind = KIND_SHORT;
        count = S;
      }
      break;
    case KIND_SHORT: count = S; break;
    case KIND_LONG: count = S + 1; break;
    case KIND_FIXED: count = FIXED_FIELD_SAMPLES; break;
    case KIND_EXPLICIT:
      // Explicit counts that equal one of the two regular field lengths get their own kind; other
      // counts stay KIND_EXPLICIT.
      if (count == S) kind = KIND_EXPLICIT_SHORT;
      else if (count == S + 1) kind = KIND_EXPLICIT_LONG;
      break;
    default:
      errno = 2;
      log(3, __LINE__);
      return nullptr;
  }
  auto* record = static_cast<FieldAudio*>(std::calloc(1, sizeof(FieldAudio)));
  if (record == nullptr) {
    errno = 1;
    return nullptr;
  }
  record->count = count;
  record->kind = kind;
  if (count != 0) {
    const size_t unit = (flags & ALLOC_BYTE_COUNTED) ? 1 : 4;
    record->samples = std::calloc(count, unit);
    if (record->samples == nullptr) {
      std::free(record);
      errno = 3;
      return nullptr;
    }
  }
  return record;
}

void vmFreeAudio(EngineHandle, FieldAudio* record) {
  if (record == nullptr) return;
  std::free(record->samples);
  std::free(record);
}

// A negative count asks for a default size that covers the longest regular GOP. The caller owns
// the buffer and releases it with vmFreeAudioGOP.
void* vmAllocAudioGOP(EngineHandle handle, int32_t count, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return nullptr;
  uint64_t samples = static_cast<uint32_t>(count);
  if (count < 0)
    samples = (ctx->renderAudioOptions & RENDER_AUDIO_LONG_FIELDS) ? LONG_FIELD_GOP_SAMPLES
                                                                    : uint64_t{ctx->samplesPerAudioGop} + 1;
  const uint64_t capacity = samples * ((flags & AUDIO_FLAG_BYTE_COUNTED) ? 1 : 4);
  // The header's length words are 32 bits wide.
  if (capacity > UINT32_MAX - AUDIO_HEADER_BYTES - SECTOR_SLACK) return nullptr;
  // The slack for rounding up to a sector lies beyond the capacity written in the header, so code
  // that respects the capacity leaves it alone.
  auto* b = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(AUDIO_HEADER_BYTES + capacity + SECTOR_SLACK)));
  if (b == nullptr) return nullptr;
  writeAudioHeader(b, static_cast<uint32_t>(samples), static_cast<uint32_t>(capacity), flags);
  return b;
}

void vmFreeAudioGOP(void* buffer) { std::free(buffer); }
void vmFreeHdvGOP(void* buffer) { std::free(buffer); }

// Starts are counted: the first builds the ring, further ones raise the count, and each needs its
// own exit. The options of the latest start replace the earlier ones for all users.
int32_t vmInitRenderAudio(EngineHandle handle, uint32_t, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  ctx->renderAudioOptions = flags;
  if (ctx->audioRingStarts > 0) {
    ++ctx->audioRingStarts;
    return 0;
  }
  ctx->levelCacheGop = 0;
  ctx->levelCacheWord = 0;
  ctx->fieldsPutTotal = 0;
  ctx->samplesPutTotal = 0;
  ctx->audioRingSlots = AUDIO_RING_READ_SLOTS;
  bool ok = true;
  // A ring left over while the count is zero makes this start fail, but the failure path frees it,
  // so the next start can succeed.
  if (ctx->audioRing != nullptr) {
    log(4, __LINE__);
    ok = false;
  } else if ((ctx->audioRing = static_cast<AudioRing*>(std::calloc(1, sizeof(AudioRing)))) == nullptr) {
    errno = 2;
    ok = false;
  } else if (ctx->engineAudioRate == 0 || ctx->samplesPerField == 0) {
    errno = 1;
    ok = false;
  }
  AudioRing* ring = ctx->audioRing;
  for (uint32_t i = 0; ok && i < AUDIO_RING_BUFFERS; ++i) {
    // Buffers below AUDIO_RING_READ_SLOTS cache GOPs that were read; the one at that index
    // collects the fields being put. A feeder block spans up to 30 fields, two and a half GOPs of
    // six frames, so that buffer gets room for three.
    const bool dvdPutBuffer = i == AUDIO_RING_READ_SLOTS && dvdFeederActive(ctx);
    if (dvdPutBuffer) log(6, __LINE__);
    ring->buffers[i] = static_cast<uint8_t*>(
        vmAllocAudioGOP(ctx, dvdPutBuffer ? static_cast<int32_t>(3 * (ctx->samplesPerAudioGop + 1)) : -1, 0));
    if (ring->buffers[i] == nullptr) {
      errno = 2;
      ok = false;
    }
  }
  if (!ok) {
    // Releases whatever was allocated so far. The start count is still 0, so the next call begins
    // afresh.
    freeRing(ctx);
    log(3, __LINE__);
    return -1;
  }
  // Starting at half a unit rounds the running sample total to the nearest value instead of always
  // down.
  ctx->fieldCadence = AUDIO_REMAINDER_UNITS / 2;
  ring->writePosition = ring->buffers[AUDIO_RING_READ_SLOTS] + AUDIO_HEADER_BYTES;
  ring->fieldsPut = 0;
  ring->samplesPut = 0;
  ++ctx->audioRingStarts;
  return 0;
}

// Serves a field from a small cache of whole GOPs and reads the GOP from the store on a miss. The
// result is a copy owned by the caller, so it stays valid when the slot is reused.
FieldAudio* vmGetFieldAudio(EngineHandle handle, uint32_t field) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return nullptr;
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  AudioRing* ring = ctx->audioRing;
  if (ring == nullptr) {
    log(3, __LINE__);
    log(4, __LINE__);
    return nullptr;
  }
  // Allocated at the longest regular length, because the real count is known only after the GOP
  // has been read; it is reduced further down.
  FieldAudio* result =
      vmAllocAudio(ctx, 0, (ctx->renderAudioOptions & RENDER_AUDIO_LONG_FIELDS) ? KIND_FIXED : KIND_LONG);
  if (result == nullptr) {
    errno = 1;
    return nullptr;
  }
  const uint32_t gop = field / AUDIO_GOP_FIELDS, k = field % AUDIO_GOP_FIELDS;
  uint32_t slot = AUDIO_RING_READ_SLOTS;
  for (uint32_t i = 0; i < AUDIO_RING_READ_SLOTS && slot == AUDIO_RING_READ_SLOTS; ++i)
    if (ring->slotValid[i] && ring->slotGop[i] == gop) slot = i;
  if (slot == AUDIO_RING_READ_SLOTS) {
    for (uint32_t i = 0; i < AUDIO_RING_READ_SLOTS && slot == AUDIO_RING_READ_SLOTS; ++i)
      if (!ring->slotValid[i]) slot = i;
    if (slot == AUDIO_RING_READ_SLOTS) {
      // With no unused slot, the one with the oldest tick is replaced.
      slot = 0;
      for (uint32_t i = 1; i < AUDIO_RING_READ_SLOTS; ++i)
        if (ring->slotLastUse[i] < ring->slotLastUse[slot]) slot = i;
      // Marked invalid before the read, so a failed read cannot leave the slot claiming its former
      // GOP with half-replaced contents.
      ring->slotValid[slot] = 0;
    }
    uint8_t* buffer = ring->buffers[slot];
    // The read takes its length from the buffer's header: ask for a whole slot.
    writeAudioHeader(buffer, 0, qn::le32At(buffer + AUDIO_HEADER_CAPACITY), 0);
    if (vmReadAudioGOP(ctx, buffer, gop, 0) != 0) {
      vmFreeAudio(ctx, result);
      log(4, __LINE__);
      return nullptr;
    }
    ring->slotGop[slot] = gop;
    ring->slotValid[slot] = 1;
  }
  ring->slotLastUse[slot] = tickGet();
  const uint8_t* buffer = ring->buffers[slot];
  uint64_t offset = 0;
  // Fields lie back to back, so the offset is the sum of those before. With counts of 800 and 801
  // ahead of it, the third field starts at byte 6404.
  for (uint32_t i = 0; i < k; ++i) offset += 4u * qn::le16At(buffer + AUDIO_HEADER_FIELD_SAMPLES + 2 * i);
  uint32_t count = qn::le16At(buffer + AUDIO_HEADER_FIELD_SAMPLES + 2 * k);
  if (count > result->count) {
    log(4, __LINE__);
    count = result->count;
  }
  // Field counts come from the store: never copy past what the slot holds.
  const uint64_t held = std::min<uint64_t>(qn::le32At(buffer + AUDIO_HEADER_DATA_LENGTH), qn::le32At(buffer + AUDIO_HEADER_CAPACITY));
  // Whole samples between the field's start and the end of the valid data; 0 if the start already
  // lies past the end, where the subtraction would wrap.
  const uint64_t room = offset >= held ? 0 : (held - offset) / 4;
  if (count > room) {
    log(4, __LINE__);
    count = static_cast<uint32_t>(room);
  }
  if (count != 0) std::memcpy(result->samples, buffer + AUDIO_HEADER_BYTES + offset, size_t{count} * 4);
  result->count = count;
  if (count == ctx->samplesPerField) result->kind = KIND_SHORT;
  return result;
}

// Returns 1 with a level, 0 when none is available, and 4 when flag bit 0 is set. The stored level
// code stands in for the samples, so no audio has to be decoded.
int32_t vmGetFieldAudioComp(EngineHandle handle, uint32_t field, uint16_t* levels, uint32_t count, uint32_t flags) {
  if (flags & 0x1) return 4;
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return 0;
  if (count == 0) {
    log(3, __LINE__);
    return 0;
  }
  const uint32_t gop = field / AUDIO_GOP_FIELDS;
  // The value 0 also marks the cache as empty, so GOP 0 is read again on each call while other
  // GOPs are reused.
  if (ctx->levelCacheGop == 0 || ctx->levelCacheGop != gop) {
    auto* scratch = static_cast<uint8_t*>(std::aligned_alloc(PF_SECTOR_BYTES, LEVEL_SCRATCH_BYTES));
    if (scratch == nullptr) {
      log(3, __LINE__);
      return 0;
    }
    std::memset(scratch, 0, LEVEL_SCRATCH_BYTES);
    writeAudioHeader(scratch, 0, PF_SECTOR_BYTES, 0);
    qn::putLe32(scratch + AUDIO_HEADER_DATA_LENGTH, 0);
    const int read = vmReadAudioGOP(ctx, scratch, gop, 1);
    // Both words are taken out before the scratch buffer is freed. They enter the cache only after
    // the read has succeeded and the levels flag is present.
    const uint32_t gopFlags = qn::le32At(scratch + AUDIO_HEADER_FLAGS), word = qn::le32At(scratch + AUDIO_HEADER_LEVELS);
    std::free(scratch);
    if (read != 0) {
      log(3, __LINE__);
      return 0;
    }
    if (!(gopFlags & AUDIO_FLAG_LEVELS)) return 0;
    ctx->levelCacheGop = gop;
    ctx->levelCacheWord = word;
  }
  // The word packs six 5-bit codes, one for each pair of fields, with the first pair highest.
  // Positions 0 and 1 shift by 25, position 3 by 20, and positions 10 and 11 by 0.
  const uint32_t shift = (5 - (field % AUDIO_GOP_FIELDS) / 2) * 5;
  const uint16_t level = levelFromCode((ctx->levelCacheWord >> shift) & 0x1F);
  if (levels != nullptr) {
    levels[0] = level;
    levels[1] = level;
  }
  return 1;
}

// Appends a copy of the field to the put buffer and hands the block on when enough fields are
// there. The record remains the caller's. A return of 0 may just mean that the field was
// collected.
int32_t vmPutFieldAudio(EngineHandle handle, FieldAudio* record) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  AudioRing* ring = ctx->audioRing;
  if (ring == nullptr || record == nullptr) {
    log(3, __LINE__);
    return -1;
  }
  const uint32_t perGop = putFieldsPerGop(ctx);
  const uint32_t unit = (ctx->renderAudioOptions & RENDER_AUDIO_BYTE_COUNTED) ? 1 : 4;
  const uint32_t count = record->count;
  if (unit == 4 && count != ctx->samplesPerField && count != ctx->samplesPerField + 1) log(4, __LINE__);
  uint8_t* put = ring->buffers[AUDIO_RING_READ_SLOTS];
  uint8_t* data = put + AUDIO_HEADER_BYTES;
  const uint64_t used = static_cast<uint64_t>(ring->writePosition - data);
  const uint64_t bytes = uint64_t{count} * unit;
  // Checked before any total or position changes, so a refused field leaves the collected block as
  // it was.
  if (used + bytes > qn::le32At(put + AUDIO_HEADER_CAPACITY) || (bytes != 0 && record->samples == nullptr)) {
    errno = 1;
    log(3, __LINE__);
    return -1;
  }
  ctx->samplesPutTotal += count;
  ctx->fieldsPutTotal += 1;
  if (bytes != 0) std::memcpy(ring->writePosition, record->samples, static_cast<size_t>(bytes));
  ring->writePosition += bytes;
  ring->samplesPut += count;
  // The header has places for AUDIO_GOP_FIELDS counts. Feeder blocks hold more fields, and the
  // counts past that limit are not recorded.
  if (ring->fieldsPut < AUDIO_GOP_FIELDS) qn::putLe16(put + AUDIO_HEADER_FIELD_SAMPLES + 2 * ring->fieldsPut, count);
  ++ring->fieldsPut;
  if (ring->fieldsPut < perGop) return 0;
  qn::putLe32(put + AUDIO_HEADER_SAMPLES, ring->samplesPut);
  qn::putLe32(put + AUDIO_HEADER_DATA_LENGTH, ring->samplesPut * unit);
  // Without a feeder the block goes to the store; one that a stopping feeder
  // left untaken fails the put, and stays collected as after a failed write.
  const int handed = handAudioBlockToFeeder(ctx, data, ring->samplesPut * unit);
  // A positive result means the feeder took the block, 0 that it has to be written to the store
  // here.
  if (handed < 0 || (handed == 0 && vmWriteAudioGOP(ctx, put, 0) != 0)) return -1;
  ring->writePosition = data;
  ring->fieldsPut = 0;
  ring->samplesPut = 0;
  return 0;
}

// Pads a partly filled GOP with filler fields. With 4 of 12 fields put, 8 fillers follow, and
// without a feeder the last one makes vmPutFieldAudio write the GOP. An empty ring needs no
// padding.
int32_t vmFlushAudio(EngineHandle handle, uint32_t) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  AudioRing* ring = ctx->audioRing;
  if (ring == nullptr || ring->buffers[0] == nullptr) {
    log(4, __LINE__);
    return ring == nullptr ? -1 : 0;
  }
  // Fillers are written as 32-bit stereo samples, which do not fit byte-counted data.
  if (ctx->renderAudioOptions & RENDER_AUDIO_BYTE_COUNTED) return 0;
  if (ring->fieldsPut == 0 || ring->fieldsPut >= AUDIO_GOP_FIELDS) return 0;
  uint32_t wave = 0;
  for (uint32_t f = AUDIO_GOP_FIELDS - ring->fieldsPut; f > 0; --f) {
    FieldAudio* filler = vmAllocAudio(ctx, 0, KIND_NEXT);
    if (filler == nullptr) {
      log(4, __LINE__);
      continue;
    }
    auto* out = static_cast<uint8_t*>(filler->samples);
    // Three samples high and three low give a square wave with a period of six samples, 8000 Hz at
    // a rate of 48000. wave runs on across fields, so the pattern has no break at their borders.
    for (uint32_t i = 0; i < filler->count; ++i, ++wave) qn::putLe32(out + 4 * i, wave % 6 < 3 ? SQUARE_HIGH : SQUARE_LOW);
    if (vmPutFieldAudio(ctx, filler) != 0) log(4, __LINE__);
    vmFreeAudio(ctx, filler);
  }
  return 0;
}

// Undoes one start. The ring is freed when the last start has been matched; until then it stays
// for the other users.
int32_t vmExitRenderAudio2(EngineHandle handle, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  log(6, __LINE__);
  AudioRing* ring = ctx->audioRing;
  if (ring == nullptr || ctx->audioRingStarts == 0) {
    log(3, __LINE__);
    return -1;
  }
  --ctx->audioRingStarts;
  bool flush = (flags & EXIT_FLUSH) != 0;
  // EXIT_FLUSH wins when both flags are set. With neither, the calling task's name decides, and a
  // task without a name flushes.
  if (!flush && !(flags & EXIT_NO_FLUSH)) {
    const char* name = taskName(taskIdSelf());
    flush = name == nullptr || std::strcmp(name, "EnvelopCacheTask") != 0;
  }
  if (!(ctx->renderAudioOptions & RENDER_AUDIO_BYTE_COUNTED)) {
    // Compares the samples put with what the rate calls for. With 800 samples per field, a
    // remainder of 300 and 10 fields, 8005 are expected. One sample off is logged as a warning,
    // half a field as an error. This runs ahead of the flush below, whose fillers would add to the
    // totals.
    const double expected = (ctx->samplesPerField + ctx->fieldRemainder / 600.0) * ctx->fieldsPutTotal;
    const double off = std::fabs(expected - ctx->samplesPutTotal);
    if (off >= 1.0) log(4, __LINE__);
    if (off >= ctx->samplesPerField / 2.0) log(3, __LINE__);
  }
  // Must come before freeRing, as the fillers go through the put buffer.
  if (flush) vmFlushAudio(ctx, 0);
  if (ctx->audioRingStarts == 0) {
    ctx->levelCacheGop = 0;
    ctx->levelCacheWord = 0;
    freeRing(ctx);
  }
  ctx->renderAudioOptions = 0;
  return 0;
}

// Sets neither flush flag, so the choice by task name applies.
int32_t vmExitRenderAudio(EngineHandle handle) { return vmExitRenderAudio2(handle, 0); }
