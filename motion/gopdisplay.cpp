// The GOP display: single stored fields shown while the user steps or
// scrubs. At the quality 8 and 9 the software display does the work; at the
// others "vmDisplay1" keeps a cache of three decoded GOPs and prefetches
// around the position, and "vmDisplay2" reads GOPs for the hardware decoder.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gopdisplay.h"

#include "directory.h"
#include "displaygeometry.h"
#include "enginetasks.h"
#include "gopcheck.h"
#include "gopstore.h"
#include "imagedisplay.h"
#include "logger.h"
#include "partition.h"
#include "qncommon/bytes.h"
#include "qnmsgq.h"
#include "qntask.h"
#include "storelock.h"
#include "zxstublib.h"

namespace {

// Turns the host's display calls into overlay copies by way of three queues and two tasks.
// vmExtDisplay queues a request; the loader task shows it from a cache slot or sends a decode
// order to the decoder task. That task reads and checks the GOP, starts the decoder and reports
// progress through the request queue, from which the loader moves it to its control queue. The
// loader alone touches the cache and keeps one decode outstanding at a time. The end message takes
// the same route, loader to decoder and back, before queues and buffers are freed.
const char kSrc[] = "src\\vmgopdisp";

constexpr uint32_t LOADER_BIT = 0x4;
constexpr int QUEUE_MESSAGES = 50;
constexpr unsigned MESSAGE_BYTES = 32;
constexpr int SLOTS = 3;
constexpr int FIELDS_PER_GOP = 12;
constexpr int DECODE_WAIT_TICKS = 300;
constexpr uint32_t SHORT_GOP_BYTES = 14000;
constexpr uint32_t DECODE_PADDING = 512;
constexpr uint32_t DEFAULT_CLIP = 492;
constexpr int32_t FAR_STEP = 25;
constexpr int32_t NEAR_STEP = 12;
constexpr int NEAR_REQUESTS_FOR_FOLLOW = 11;
constexpr uint32_t IDLE_TICKS_FOR_FOLLOW = 10;
constexpr int32_t PREFETCH_MARGIN = 23;

enum DisplayKind : uint32_t { MSG_END = 1, MSG_DECODER_ENDED = 2, MSG_DECODE = 3, MSG_PROGRESS = 4, MSG_SHOW = 5 };

// Words of a display message; word 0 is not used.
struct DisplayMessage {
  uint32_t unused;
  uint32_t kind;
  // A stored field number in show and decode messages; in a progress message the offset of the
  // last decoded field from the first field of the slot.
  uint32_t field;
  uint32_t mode;  // decode mode (display request) or follow flag (decode, progress)
  uint32_t clipLength;
  uint32_t position;
  uint32_t slot;
  uint32_t spare;
};
// The decoder task tells these messages from the hardware decoder's own by their size alone, so
// the struct must keep its eight words.
static_assert(sizeof(DisplayMessage) == MESSAGE_BYTES);

// A slot goes from free to requested when its decode is sent, and to decoded with the report of
// its last field. SLOT_FREE must stay 0, because resetCache clears the slots with memset.
enum SlotState { SLOT_FREE, SLOT_REQUESTED, SLOT_DECODED };

struct CacheSlot {
  SlotState state;
  int32_t first, last;  // fields; last = first - 1 until something is decoded
  uint32_t requestTick;
  // Times the slot was shown since its decode was requested; 0 marks a GOP fetched but not yet
  // looked at.
  uint32_t uses;
};

// The host's side writes only these three; the rest belongs to "vmDisplay1".
std::atomic<bool> nextRequestIsFirst{true};
// Clip length - 1 + range length of the newest request; prefetch keeps the centre of its distance
// test below it.
std::atomic<int32_t> rangeEnd{0};
// Position of the request shown last. The host writes it once, for the first request; after that
// showRequest moves it on.
std::atomic<int32_t> lastPosition{0};

struct DisplayCache {
  CacheSlot slots[SLOTS];
  uint32_t slotsInUse;
  // 1 decodes whole GOPs of six frames and prefetches; 0 decodes one frame per request, for far
  // jumps.
  uint32_t follow;
  // Set while a decode is on its way; no other is sent until its last field is reported.
  bool outstanding;
  bool hasPending, hasCurrent;
  // pending is the newest request not yet served; current is the one whose decode was sent and
  // whose field is awaited.
  DisplayMessage pending, current;
  int32_t previousPosition;
  int32_t lastField;
  int nearRequests;
  uint32_t lastRequestTick;
};

// errno is set after the log call, so nothing the logger does can replace it.
int fail(uint32_t err, int line) {
  loggerMessage(3, line, kSrc, VM_MODULE, " ");
  errno = static_cast<int>(err);
  return -1;
}

void warn(int line) { loggerMessage(4, line, kSrc, VM_MODULE, " "); }

bool softwareQuality(const EngineContext* ctx) { return ctx->quality == 8 || ctx->quality == 9; }

int sendMessage(MSG_Q_ID q, const DisplayMessage& m, int urgency = QN_MSG_PRI_NORMAL) {
  return msgQSend(q, &m, MESSAGE_BYTES, 0, urgency);
}

DisplayMessage message(uint32_t kind, uint32_t field = 0, uint32_t mode = 0, uint32_t clip = 0, uint32_t position = 0,
                       uint32_t slot = 0) {
  return DisplayMessage{0, kind, field, mode, clip, position, slot, 0};
}

// The first and last field become a marker no real field number reaches. Freeing a free slot is
// harmless, as the count drops only for one in use.
void freeSlot(DisplayCache& c, int s) {
  if (c.slots[s].state != SLOT_FREE && c.slotsInUse > 0) --c.slotsInUse;
  c.slots[s].state = SLOT_FREE;
  c.slots[s].first = c.slots[s].last = 0x7FFFFFFF;
  c.slots[s].uses = 0;
}

// Single-frame results are of no use to follow mode, so their slots are dropped, as are those
// still waiting for a decode. A report that comes later for a freed slot adds no fields to it.
void enterFollowMode(EngineContext* ctx, DisplayCache& c) {
  c.follow = 1;
  for (int s = 0; s < SLOTS; ++s) {
    const CacheSlot& slot = c.slots[s];
    // A slot with first 24 and last 25 holds 25 - 24 + 1 = 2 fields, the one frame of a
    // single-frame decode.
    if (slot.state == SLOT_REQUESTED || (slot.state != SLOT_FREE && slot.last - slot.first + 1 == 2)) freeSlot(c, s);
  }
  if (c.hasPending) {
    // Put at the head of the queue, so that a newer request already waiting behind it still
    // replaces it.
    if (sendMessage(ctx->displayRequestQueue, c.pending, QN_MSG_PRI_URGENT) != 0) warn(__LINE__);
    c.hasPending = false;
  }
}

// Takes a free slot, else a decoded one that was never shown, else the one requested longest ago.
// The slot returned is free in each case, as requestDecode expects.
int chooseSlot(DisplayCache& c) {
  for (int s = 0; s < SLOTS; ++s)
    if (c.slots[s].state == SLOT_FREE) return s;
  for (int s = 0; s < SLOTS; ++s) {
    if (c.slots[s].state == SLOT_DECODED && c.slots[s].uses == 0) {
      freeSlot(c, s);
      return s;
    }
  }
  int oldest = 0;
  // The signed difference keeps the order when the tick counter wraps: 0xFFFFFFF0 - 0x10 gives
  // -32, so the tick before the wrap counts as older.
  for (int s = 1; s < SLOTS; ++s)
    if (static_cast<int32_t>(c.slots[s].requestTick - c.slots[oldest].requestTick) < 0) oldest = s;
  freeSlot(c, oldest);
  return oldest;
}

void requestDecode(EngineContext* ctx, DisplayCache& c, int32_t field, int32_t position, int s) {
  ++c.slotsInUse;
  CacheSlot& slot = c.slots[s];
  // Field 31 lies in the GOP that starts at 31 - 31 % 12 = 24. With last at 23 the slot matches no
  // field until progress arrives.
  slot.first = field - field % FIELDS_PER_GOP;
  slot.last = slot.first - 1;
  slot.state = SLOT_REQUESTED;
  slot.requestTick = tickGet();
  slot.uses = 0;
  c.outstanding = true;
  // The decode carries the follow flag of this moment, and its reports bring it back, so they are
  // judged rightly even if the mode changes meanwhile.
  const DisplayMessage m = message(MSG_DECODE, static_cast<uint32_t>(field), c.follow, 0,
                                   static_cast<uint32_t>(position), static_cast<uint32_t>(s));
  if (sendMessage(ctx->displayDecoderQueue, m) != 0) warn(__LINE__);
}

// Shows the request from a slot that holds its field; true when it was shown.
bool showRequest(EngineContext* ctx, DisplayCache& c, const DisplayMessage& request) {
  if (request.kind != MSG_SHOW) return false;
  const int32_t position = static_cast<int32_t>(request.position);
  const int32_t last = lastPosition.load();
  // Counts calls within 12 positions of the last one shown, also calls that find no slot. The
  // eleventh in a row switches to follow mode; one farther jump starts the count again.
  if (position - last <= NEAR_STEP && last - position <= NEAR_STEP) {
    if (++c.nearRequests >= NEAR_REQUESTS_FOR_FOLLOW && c.follow == 0) enterFollowMode(ctx, c);
  } else {
    c.nearRequests = 0;
  }
  int32_t target = static_cast<int32_t>(request.field);
  // A single-frame decode brings just the first frame of the GOP, so field 31 is replaced by field
  // 24.
  if (request.mode == 0) target -= target % FIELDS_PER_GOP;
  for (int s = 0; s < SLOTS; ++s) {
    CacheSlot& slot = c.slots[s];
    // A slot still being decoded serves too, as far as its last reported field; a request need not
    // wait for the whole GOP.
    if (slot.state == SLOT_FREE || target < slot.first || target > slot.last) continue;
    const int32_t offset = target - slot.first;
    // The slot's buffer holds 12 fields, so a larger offset would read behind it. The request is
    // then logged and still counted as shown, which keeps it from being tried forever.
    if (offset >= FIELDS_PER_GOP) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    } else {
      vmDisplayBuffer(ctx, ctx->displayFieldBuffers[s] + static_cast<size_t>(offset) * ctx->fieldBytes);
    }
    ++slot.uses;
    // The two positions together tell prefetch which way the user moves.
    c.previousPosition = last;
    lastPosition.store(position);
    c.lastField = static_cast<int32_t>(request.field);
    return true;
  }
  return false;
}

void atLoaderPoint(EngineContext* ctx, DisplayLoaderPoint point) {
  // The hook is loaded once into a local, so clearing it between the test and the call cannot lead
  // to a call through null.
  if (const DisplayLoaderHook hook = displayLoaderHook.load()) hook(ctx, point);
}

bool fieldIsStoredVideo(EngineContext* ctx, int32_t field) {
  if (field < 0) return false;
  const uint32_t index = static_cast<uint32_t>(field) / FIELDS_PER_GOP;
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);  // saves change entries under it
  if (index >= directoryCapacity(ctx, DIR_VIDEO)) return false;
  atLoaderPoint(ctx, LOADER_READING_ENTRY);
  const uint8_t* e = directoryEntry(ctx, DIR_VIDEO, index);
  return !entryIsEmpty(e) && (entryFlags(e) & 1) != 0;
}

bool decodedSlotHolds(const DisplayCache& c, int32_t field) {
  for (const CacheSlot& slot : c.slots)
    if (slot.state == SLOT_DECODED && field >= slot.first && field <= slot.last) return true;
  return false;
}

// Works in follow mode while no decode is outstanding. It first makes sure a slot is worth
// replacing, then searches outwards from the last position for the nearest stored field that no
// decoded slot holds, and requests that one GOP.
void prefetch(EngineContext* ctx, DisplayCache& c) {
  if (c.follow != 1 || c.outstanding) return;
  bool anyFree = false;
  for (const CacheSlot& slot : c.slots) anyFree |= slot.state == SLOT_FREE;
  if (!anyFree) {
    const int32_t high = rangeEnd.load() - PREFETCH_MARGIN;
    int32_t around = c.lastField;
    // With a range end of 149 the upper bound is 126, so field 140 is measured as 126. The lower
    // bound is applied last and wins when the range is too short for both.
    if (around > high) around = high;
    if (around < PREFETCH_MARGIN) around = PREFETCH_MARGIN;
    int farthest = 0;
    int64_t distance = -1;
    for (int s = 0; s < SLOTS; ++s) {
      const int64_t d = std::llabs(static_cast<int64_t>(c.slots[s].first) - around);
      if (d > distance) {
        distance = d;
        farthest = s;
      }
    }
    // A GOP starting more than 23 fields away gives up its slot. If none is that far, one slot not
    // yet shown means enough has been fetched ahead, and nothing is done.
    if (distance > PREFETCH_MARGIN) {
      freeSlot(c, farthest);
    } else {
      for (const CacheSlot& slot : c.slots)
        if (slot.uses == 0) return;
    }
  }
  const int s = chooseSlot(c);
  const int32_t last = lastPosition.load();
  const int32_t clip = static_cast<int32_t>(c.current.clipLength ? c.current.clipLength : DEFAULT_CLIP);
  // Equal positions count as moving backwards.
  const int32_t direction = c.previousPosition < last ? 1 : -1;
  // From position 10 moving forwards the order is 11, 9, 12, 8 and so on, so the likelier side is
  // tried first at each distance.
  for (int32_t k = 1; k < clip; ++k) {
    for (int32_t sign : {direction, -direction}) {
      int32_t step = sign * k;
      bool inside = last + step >= 0 && last + step < clip;
      // Past an end of the clip the step is mirrored: from position 2, step -3 becomes +3 and
      // position 5 is tried. When both sides lie outside, the whole clip has been searched.
      if (!inside) {
        step = -step;
        if (last + step < 0 || last + step >= clip) return;
      }
      // Position and field number are moved by the same step, so one position stands for one field
      // here.
      const int32_t field = c.lastField + step;
      if (fieldIsStoredVideo(ctx, field) && !decodedSlotHolds(c, field)) {
        requestDecode(ctx, c, field, last + step, s);
        return;
      }
    }
  }
}

void resetCache(DisplayCache& c) {
  std::memset(&c, 0, sizeof c);
  for (CacheSlot& slot : c.slots) {
    slot.first = slot.last = 0x7FFFFFFF;
    slot.requestTick = tickGet();
  }
  c.follow = 1;
  c.lastRequestTick = tickGet();
}

// Control messages until none comes within 2 ticks; false when the task ends.
bool handleControl(EngineContext* ctx, DisplayCache& c) {
  DisplayMessage m{};
  while (msgQReceive(ctx->displayControlQueue, &m, MESSAGE_BYTES, 2) > 0) {
    switch (m.kind) {
      case MSG_END:
        // The end is passed on, not acted upon: the loader keeps serving reports until the decoder
        // task has answered, so it cannot leave while that task still sends to it.
        if (sendMessage(ctx->displayDecoderQueue, message(MSG_END)) != 0) warn(__LINE__);
        break;
      case MSG_DECODER_ENDED: return false;
      case MSG_PROGRESS: {
        if (m.slot >= SLOTS) {
          warn(__LINE__);
          break;
        }
        CacheSlot& slot = c.slots[m.slot];
        // Six frames end at offset 6 * 2 - 1 = 11, one frame at offset 1. This report alone allows
        // the next decode to be sent.
        if ((m.mode == 1 && m.field == 11) || (m.mode == 0 && m.field == 1)) {
          c.outstanding = false;
          if (slot.state == SLOT_REQUESTED) slot.state = SLOT_DECODED;
        }
        // A slot freed meanwhile keeps no fields (its first field is the
        // free marker, and nothing may be added to it).
        if (slot.state != SLOT_FREE) slot.last = slot.first + static_cast<int32_t>(m.field);
        // The decode's mode replaces the request's, because after a single-frame decode
        // showRequest must aim at the first field of the GOP.
        c.current.mode = m.mode;
        if (c.hasCurrent && showRequest(ctx, c, c.current)) c.hasCurrent = false;
        break;
      }
      default: warn(__LINE__); break;
    }
  }
  return true;
}

// Each pass first empties the request queue, and goes on to show, decode or prefetch only when
// nothing more is waiting there. The cache lives as long as the task and is freed by it.
int displayLoaderTask(uintptr_t engine, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(engine);
  auto* cache = static_cast<DisplayCache*>(std::calloc(1, sizeof(DisplayCache)));
  if (cache == nullptr) return -1;
  DisplayCache& c = *cache;
  resetCache(c);
  atLoaderPoint(ctx, LOADER_STARTING);
  markTaskStarted(ctx, LOADER_BIT);
  for (;;) {
    DisplayMessage m{};
    if (msgQReceive(ctx->displayRequestQueue, &m, MESSAGE_BYTES, 0) > 0) {
      c.lastRequestTick = tickGet();
      if (m.kind == MSG_SHOW) {
        // A newer request overwrites one not yet served, so fast scrubbing skips fields instead of
        // falling behind.
        c.pending = m;
        c.hasPending = true;
        const uint32_t clip = m.clipLength;
        // The first two and last two positions call for follow mode: in a clip of 100, position 98
        // gives 98 + 2 >= 100. The request then goes back to the queue once, since follow is
        // already 1 when it returns.
        if ((m.position <= 1 || m.position + 2 >= clip) && c.follow == 0) enterFollowMode(ctx, c);
      } else if (msgQSend(ctx->displayControlQueue, &m, MESSAGE_BYTES, 0, QN_MSG_PRI_NORMAL) != 0) {
        warn(__LINE__);
      }
      continue;
    }
    if (!c.hasPending && msgQNumMsgs(ctx->displayControlQueue) <= 0) {
      taskDelay(1);
      const uint32_t follow = c.follow;
      // Waiting for the decoder is not idling: follow mode would free the
      // slot of the decode still outstanding, and the current request, whose
      // field it brings, would never be shown.
      if (tickGet() - c.lastRequestTick > IDLE_TICKS_FOR_FOLLOW && c.follow == 0 && !c.outstanding)
        enterFollowMode(ctx, c);
      // A pass that has just switched to follow mode does not prefetch; the next one looks at the
      // queue again first.
      if (follow == c.follow) prefetch(ctx, c);
      continue;
    }
    // The cache is tried first, then reports are taken in, since they may clear the outstanding
    // mark that holds back a new decode.
    if (c.hasPending && showRequest(ctx, c, c.pending)) c.hasPending = false;
    if (!handleControl(ctx, c)) break;
    if (!c.outstanding && c.hasPending) {
      c.current = c.pending;
      c.hasCurrent = true;
      c.hasPending = false;
      const int s = chooseSlot(c);
      const int32_t position = static_cast<int32_t>(c.current.position);
      const int32_t clip = static_cast<int32_t>(c.current.clipLength);
      // A jump from position 50 to 80 in a clip of 100 is 30 and leaves follow mode, so one frame
      // is decoded instead of six. Positions outside 2 to 97 are exempt, matching the ends that
      // switch it on above.
      const int32_t jump = position - lastPosition.load();
      if (c.follow == 1 && (jump >= FAR_STEP || -jump >= FAR_STEP) && position >= 2 && position <= clip - 3)
        c.follow = 0;
      requestDecode(ctx, c, static_cast<int32_t>(c.current.field), position, s);
    }
  }
  std::free(cache);
  taskLock();
  markTaskEnded(ctx, LOADER_BIT);
  taskUnlock();
  return 0;
}

struct DecodeJob {
  uint32_t slot, follow, count;
};

// Reads the GOP of the request and starts its decode; -1 with the errno of
// the step that failed.
int startDecode(EngineContext* ctx, const DisplayMessage& m, DecodeJob* job) {
  // The job is filled in before any step can fail, because the report of a failed decode takes its
  // slot, mode and count from it.
  job->slot = m.slot;
  job->follow = m.mode;
  job->count = m.mode == 1 ? 6 : 1;
  if (m.slot >= SLOTS) {
    warn(__LINE__);
    errno = 1;
    return -1;
  }
  uint32_t blocks = 0;
  {
    // As a load: saves change entries and write their sectors under this mutex.
    StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
    EntryLocation where{};
    if (lookupEntry(ctx, m.field / FIELDS_PER_GOP, KIND_VIDEO, &where) != 0) return errno = 1, -1;
    blocks = entryBlocks(where.entry);
    if (blocks == 0) return fail(2, __LINE__);
    // Tested before the read, as readSectors fills the buffer with all blocks of the entry.
    if (blocks * VIDEO_BLOCK_BYTES > ctx->gopBufferSize) return errno = 3, -1;
    if (readSectors(ctx->partition, ctx->gopBuffer, entryAddress(where.entry), blocks * 8) != 0) return errno = 4, -1;
  }
  // This check must come before gopData: it is what limits the header length to 32 and so keeps
  // the data pointer inside the buffer.
  if (checkVideoGopHeader(ctx, ctx->gopBuffer) != 0) return errno = 4, -1;
  uint8_t* data = gopData(ctx->gopBuffer);
  if (checkGopPayload(ctx, data, PAYLOAD_BY_QUALITY) != 0) return errno = 4, -1;
  const uint32_t headerLength = static_cast<uint32_t>(data - ctx->gopBuffer);
  const uint32_t dataLength = qn::le32At(ctx->gopBuffer + GOP_HEADER_DATA_LENGTH);
  uint32_t padding = 0;
  // A short GOP gets zeroed bytes behind it, so the decoder's read-ahead
  // finds an end; only where the buffer has them.
  if (dataLength < SHORT_GOP_BYTES && headerLength + dataLength + DECODE_PADDING <= ctx->gopBufferSize) {
    std::memset(data + dataLength, 0, DECODE_PADDING);
    padding = DECODE_PADDING;
  }
  const uint32_t length = blocks * VIDEO_BLOCK_BYTES - headerLength + padding;
  if (mxDecodeGOPPIO(job->count, data, length, ctx->displayFieldBuffers[m.slot], ctx->displayFieldBufferBytes) == -1)
    return errno = 5, -1;
  return 0;
}

// One queue carries both the loader's orders and the hardware decoder's reports. A message of 32
// bytes is an order; in one of another length the first word is the last decoded field, negative
// when the decode is finished.
int displayDecoderTask(uintptr_t engine, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                           uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(engine);
  bool decoding = false, endRequested = false;
  DecodeJob job{};
  auto progress = [&](uint32_t lastField) {
    const DisplayMessage m = message(MSG_PROGRESS, lastField, job.follow, 0, 0, job.slot);
    if (sendMessage(ctx->displayRequestQueue, m) != 0) warn(__LINE__);
  };
  auto ended = [&] {
    if (sendMessage(ctx->displayRequestQueue, message(MSG_DECODER_ENDED)) != 0) warn(__LINE__);
  };
  for (;;) {
    uint8_t raw[64] = {};
    // With no decode running there is nothing to time out, so the wait is endless; otherwise it is
    // limited to 300 ticks.
    const int n = msgQReceive(ctx->displayDecoderQueue, raw, sizeof raw, decoding ? DECODE_WAIT_TICKS : -1);
    if (n < 0) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      // The loader waits for the end report; a decoder that never answers
      // must not keep it from ending.
      if (endRequested) break;
      continue;
    }
    if (n == static_cast<int>(MESSAGE_BYTES)) {
      DisplayMessage m;
      std::memcpy(&m, raw, sizeof m);
      if (m.kind == MSG_END) {
        // With a decode running the end is put off until it finishes, since the decoder still
        // writes into a slot's buffer.
        if (!decoding) break;
        endRequested = true;
      } else if (m.kind == MSG_DECODE) {
        if (endRequested) continue;
        if (startDecode(ctx, m, &job) != 0) {
          warn(__LINE__);
          // A failed decode is reported like a finished one, offset 11 or 1. Without this the
          // loader would keep waiting and never send another decode.
          progress(job.count * 2 - 1);
        } else {
          decoding = true;
        }
      } else {
        warn(__LINE__);
      }
      continue;
    }
    int32_t last;
    std::memcpy(&last, raw, sizeof last);
    const bool finished = last < 0;
    if (finished) {
      // The negative end mark is replaced by the last offset of the job, so the loader sees the
      // same number as for a normal last field.
      last = static_cast<int32_t>(job.count * 2 - 1);
      decoding = false;
    }
    if (endRequested && finished) break;
    progress(static_cast<uint32_t>(last));
  }
  ended();
  return 0;
}

// Copes with a half-built display, since queues of 0 are skipped and free accepts null. No display
// task may be running any more. A request queue of 0 marks the display as closed.
void releaseHardwareDisplay(EngineContext* ctx) {
  for (MSG_Q_ID* q : {&ctx->displayRequestQueue, &ctx->displayDecoderQueue, &ctx->displayControlQueue}) {
    if (*q != 0) msgQDelete(*q);
    *q = 0;
  }
  for (uint8_t*& buffer : ctx->displayFieldBuffers) {
    std::free(buffer);
    buffer = nullptr;
  }
  ctx->displayTasks[0] = ctx->displayTasks[1] = 0;
}

int startFailed(EngineContext* ctx, uint32_t err, int line) {
  releaseHardwareDisplay(ctx);
  return fail(err, line);
}

// Buffers and queues come first, as the tasks use them at once, and the decoder task comes before
// the loader that sends to it. Each failing step releases what was built and leaves its own errno
// number.
int startHardwareDisplay(EngineContext* ctx) {
  if (ctx->displayRequestQueue != 0) return fail(1, __LINE__);
  nextRequestIsFirst.store(true);
  ctx->decodeMode = 1;
  ctx->displayFieldBufferBytes = ctx->fieldBytes * FIELDS_PER_GOP;
  for (uint8_t*& buffer : ctx->displayFieldBuffers) {
    // malloc may return null for a size of 0, which would look like a failure, so at least one
    // byte is asked for.
    buffer = static_cast<uint8_t*>(std::malloc(ctx->displayFieldBufferBytes ? ctx->displayFieldBufferBytes : 1));
    if (buffer == nullptr) return startFailed(ctx, 3, __LINE__);
    std::memset(buffer, 0x80, ctx->displayFieldBufferBytes);
  }
  ctx->displayRequestQueue = msgQCreate(QUEUE_MESSAGES, MESSAGE_BYTES, 0);
  if (ctx->displayRequestQueue == 0) return startFailed(ctx, 6, __LINE__);
  // Room for the hardware decoder's own progress messages beside ours.
  ctx->displayDecoderQueue = msgQCreate(QUEUE_MESSAGES, 64, 0);
  if (ctx->displayDecoderQueue == 0) return startFailed(ctx, 7, __LINE__);
  ctx->displayControlQueue = msgQCreate(QUEUE_MESSAGES, MESSAGE_BYTES, 0);
  if (ctx->displayControlQueue == 0) return startFailed(ctx, 11, __LINE__);
  if (mxDecodeGOPPIOInit(ctx->displayDecoderQueue) == -1) return startFailed(ctx, 8, __LINE__);
  const TASK_ID decoder = spawnEngineTask(ctx, TASK_DISPLAY_DECODER, displayDecoderTask, reinterpret_cast<uintptr_t>(ctx));
  if (decoder == QN_TASK_ERROR) return startFailed(ctx, 9, __LINE__);
  // Stored before the loader is spawned, so the failure path below can wait for this task.
  ctx->displayTasks[0] = decoder;
  const TASK_ID loader = spawnEngineTask(ctx, TASK_DISPLAY_LOADER, displayLoaderTask, reinterpret_cast<uintptr_t>(ctx));
  if (loader == QN_TASK_ERROR) {
    taskDelete(decoder);
    // Its queue goes only once the kernel has stopped it; until then the
    // display stays as it is, for the close to end.
    if (waitTasksEnded(ctx->displayTasks, 2) != 0) return fail(10, __LINE__);
    return startFailed(ctx, 10, __LINE__);
  }
  ctx->displayTasks[1] = loader;
  return 0;
}

}  // namespace

std::atomic<DisplayLoaderHook> displayLoaderHook{nullptr};

int endHardwareDisplay(EngineContext* ctx) {
  if (ctx->displayRequestQueue == 0) return 0;
  if (sendMessage(ctx->displayRequestQueue, message(MSG_END)) == 0) waitTasksStopped(ctx, 0);
  // The tasks use the queues and field buffers up to their last message: a
  // wait that runs out (a loaded machine, a decoder that never answers)
  // leaves them all in place rather than free them under a task.
  if (waitTasksEnded(ctx->displayTasks, 2) != 0) return fail(VM_ERR_TASK_WAIT, __LINE__);
  // The hardware decoder was given the decoder queue at the start, so it is shut down before that
  // queue is deleted.
  mxDecodeGOPPIOExit();
  releaseHardwareDisplay(ctx);
  return 0;
}

extern "C" {

// The quality picks the software or hardware display here and again in vmExitDisplay and
// vmExtDisplay, so it must not change while a display is open.
int32_t vmInitDisplay2(EngineHandle engine, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return fail(VM_ERR_NO_ENGINE, __LINE__);
  if (softwareQuality(ctx)) return startSoftDisplay(ctx, flags);
  return startHardwareDisplay(ctx);
}

int32_t vmInitDisplay(EngineHandle engine) {
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return vmInitDisplay2(engine, 0);
}

int32_t vmExitDisplay(EngineHandle engine) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return fail(VM_ERR_NO_ENGINE, __LINE__);
  if (softwareQuality(ctx)) return endSoftDisplay(ctx);
  // Closing a display that is not open is an error here, while endHardwareDisplay itself takes it
  // as done.
  if (ctx->displayRequestQueue == 0) return fail(1, __LINE__);
  return endHardwareDisplay(ctx);
}

// On the hardware path the call returns once the request is queued; 0 means accepted, not shown.
int32_t vmExtDisplay(EngineHandle engine, uint32_t field, const DisplayRequest* request) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return fail(VM_ERR_NO_ENGINE, __LINE__);
  if (softwareQuality(ctx)) {
    const uint32_t mode3D = request != nullptr && request->mode3D == 1 ? 1 : 0;
    return showSoftField(ctx, field, mode3D, mode3D ? request->outputMode3D : 0);
  }
  if (ctx->displayRequestQueue == 0) return fail(1, __LINE__);
  // Without a request the position is the middle of a clip of 100, away from the ends that force
  // follow mode, and the range end becomes 100 - 1 + 50 = 149.
  uint32_t clip = 100, position = 50, range = 50;
  if (request != nullptr) {
    clip = request->clipLength != 0 ? request->clipLength : DEFAULT_CLIP;
    position = request->position;
    range = request->rangeLength;
  }
  // The loader measures the jump of this request from the last position, so
  // both are in place before it can receive the request.
  rangeEnd.store(static_cast<int32_t>(clip - 1 + range));
  const bool first = nextRequestIsFirst.exchange(false);
  // The first request becomes its own last position: its jump is 0, so it is not taken for a far
  // step.
  if (first) lastPosition.store(static_cast<int32_t>(position));
  const DisplayMessage m = message(MSG_SHOW, field, ctx->decodeMode, clip, position);
  const int sent = sendMessage(ctx->displayRequestQueue, m);
  if (sent != 0) {
    warn(__LINE__);
    // The request never reached the loader, so the next one has to set the starting position
    // instead.
    if (first) nextRequestIsFirst.store(true);
  }
  return sent;
}

int32_t vmDisplay(EngineHandle engine, uint32_t field) { return vmExtDisplay(engine, field, nullptr); }

int32_t vmSetDecodeMode(EngineHandle engine) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return fail(VM_ERR_NO_ENGINE, __LINE__);
  ctx->decodeMode = 1;
  return 0;
}

int32_t vmDisplayBuffer(EngineHandle engine, const void* fieldBuffer) {
  EngineContext* ctx = engineFromHandle(engine, true);
  if (ctx == nullptr) return fail(VM_ERR_NO_ENGINE, __LINE__);
  using CopyToOverlay = int (*)(const void*, int, int, int, int, int, int, int, int);
  // The copy is done by a function the host supplies; without it nothing can be shown and the call
  // gives -1.
  void* fn = ctx->hostFunctions[HOST_COPY_MX2_OVL];
  if (fn == nullptr) {
    warn(__LINE__);
    return -1;
  }
  const uint16_t* p0 = ctx->sparePanels[0];
  const uint16_t* p1 = ctx->sparePanels[1];
  const int shift = static_cast<int>(SPARE_PANEL_X_SHIFT);
  return reinterpret_cast<CopyToOverlay>(fn)(fieldBuffer, p0[0] - shift, p0[1] / 2, p0[2], p0[3] / 2, p1[0] - shift,
                                             p1[1] / 2, p1[2], p1[3] / 2);
}

}  // extern "C"
