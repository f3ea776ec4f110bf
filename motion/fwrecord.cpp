// FireWire DV and HDV recording: "vmRecordFW" gathers the parts the device
// library delivers into large buffers, writes them to the capture file,
// finds the scenes of DV material and keeps the counter moving.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "counter.h"
#include "cutlist.h"
#include "enginesettings.h"
#include "enginetasks.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "qnhdvtsdec.h"
#include "qnmsgq.h"
#include "qntask.h"
#include "qnwindv.h"
#include "qnzxtoollib.h"
#include "recinfo.h"

namespace {

const char kSrc[] = "src\\fwrecord";
const char kSrcStart[] = "src\\record_old";

constexpr uint32_t FLAG_HDV = 0x800000;
constexpr uint32_t FLAG_APPEND = 0x8000000;
constexpr uint32_t FLAG_MODE_0 = 0x2000000 | 0x20000000;
constexpr uint32_t FLAG_LOOP_THROUGH = 0x4000000;

constexpr uint32_t BUFFER_BYTES = 2073576;
constexpr uint32_t HEADER_BYTES = 32;
constexpr uint32_t DATA_CAPACITY = BUFFER_BYTES - HEADER_BYTES;
// A buffer is handed over once a part would take it to this many bytes.
constexpr uint32_t HAND_OVER_BYTES = 2072576;
constexpr uint32_t MAX_BUFFERS = 30;
constexpr uint32_t LARGE_MEMORY_MIB = 1200;
constexpr int QUEUE_MESSAGES = 50;
constexpr unsigned QUEUE_BYTES = 32;
constexpr int SILENCE_TICKS = 180;
constexpr int STOP_SEND_TICKS = 50;

enum Message : uint32_t { MSG_STOP = 201, MSG_DATA = 202, MSG_EVENT = 204 };
enum Kind : uint32_t { KIND_DV = 1, KIND_HDV = 2, KIND_NO_DATA = 98, KIND_OVERRUN = 99 };
enum DvState : uint32_t { STATE_RECEIVING = 0, STATE_OVERRUN = 2, STATE_NO_SIGNAL = 3, STATE_OTHER_FORMAT = 4 };
constexpr uint32_t STATE_START = 999;

// Record messages; native, they never leave the process. An event message
// carries its event in kind.
struct RecordMessage {
  uint32_t type;
  uint32_t zero;
  uint8_t* buffer;
  uint32_t bytes;
  uint32_t kind;
  uint32_t index;
};
static_assert(sizeof(RecordMessage) <= QUEUE_BYTES);

// Shared by the device library's thread (the write side) and the task.
struct FwCaptureRing {
  MSG_Q_ID queue = 0;
  uint32_t count = 0;
  uint8_t* buffers[MAX_BUFFERS] = {};
  std::atomic<uint32_t> current{0};
  std::atomic<uint32_t> writeAt{0};  // into the current buffer's data
  std::atomic<uint32_t> busy{0};
};

void error(int line) { loggerMessage(3, line, kSrc, VM_MODULE, " "); }
void warn(int line) { loggerMessage(4, line, kSrc, VM_MODULE, " "); }
void info(int line) { loggerMessage(6, line, kSrc, VM_MODULE, " "); }

int post(MSG_Q_ID queue, const RecordMessage& m, int ticks, int urgency = QN_MSG_PRI_NORMAL) {
  uint8_t bytes[QUEUE_BYTES] = {};
  std::memcpy(bytes, &m, sizeof m);
  return msgQSend(queue, bytes, QUEUE_BYTES, ticks, urgency);
}

void onData(uint32_t, void* context, uint32_t kind, const uint8_t* data, uint32_t length) {
  auto* ring = static_cast<FwCaptureRing*>(context);
  if (data == nullptr || length == 0) {
    post(ring->queue, {MSG_DATA, 0, nullptr, 0, KIND_NO_DATA, 0}, 0);
    return;
  }
  // A part that no buffer can hold would run past it.
  if (length > DATA_CAPACITY) {
    warn(__LINE__);
    post(ring->queue, {MSG_DATA, 0, nullptr, 0, KIND_OVERRUN, 0}, 0);
    return;
  }
  uint32_t index = ring->current.load();
  if (ring->writeAt.load() + length >= HAND_OVER_BYTES) {
    // Busy before the task can see it: its release must come after.
    ring->busy.fetch_or(1u << index);
    if (post(ring->queue, {MSG_DATA, 0, ring->buffers[index], ring->writeAt.load(), kind, index}, 0) != 0) {
      warn(__LINE__);
      ring->busy.fetch_and(~(1u << index));
    }
    index = (index + 1) % ring->count;
    ring->current.store(index);
    ring->writeAt.store(0);
    if (ring->busy.load() & (1u << index)) {
      warn(__LINE__);
      post(ring->queue, {MSG_DATA, 0, nullptr, 0, KIND_OVERRUN, 0}, 0);
      return;
    }
  }
  if (ring->busy.load() & (1u << index)) return;
  std::memcpy(ring->buffers[index] + HEADER_BYTES + ring->writeAt.load(), data, length);
  ring->writeAt.fetch_add(length);
}

void onEvent(uint32_t, void* context, uint32_t event) {
  auto* ring = static_cast<FwCaptureRing*>(context);
  post(ring->queue, {MSG_EVENT, 0, nullptr, 0, event, 0}, 0);
}

uint8_t fromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }

struct Recording {
  EngineContext* ctx;
  uint32_t flags;
  bool loopThrough;
  bool hdvExpected;
  uint32_t device;
  FwCaptureRing* ring = nullptr;
  FILE* file = nullptr;
  CounterRecord* counter = nullptr;
  HdvTsProgress* progress = nullptr;
  bool capturing = false;
  bool dataArrived = false;
  uint64_t streamBytes = 0;  // DV bytes handled since the start
  uint32_t framesRecorded = 0;
  bool haveTime = false;
  uint64_t lastTime = 0;
  uint32_t lastStartBit = 1;
  int failure = 0;  // errno of the failure that ends the recording
};

void enterState(EngineContext* ctx, uint32_t state) {
  // Read by the host's thread while the task changes it.
  std::atomic_ref<uint32_t> last(ctx->lastDVStatus);
  if (last.load() == state) return;
  last.store(state);
  if (ctx->dvStatusCallback != nullptr) ctx->dvStatusCallback(state == STATE_RECEIVING ? 1 : 0);
}

// The scene marks of one DV frame, the frame-th of the recording.
void findScenes(Recording& r, const uint8_t* frame, uint32_t number) {
  EngineContext* ctx = r.ctx;
  if (number == 0) {
    vmSetNextCut2(ctx, CUT_TERMINATOR, 0, 1);
    vmSetNextCut2(ctx, CUT_TERMINATOR, 0, 3);
    ctx->cutCursor[CUTS_VIDEO] = ctx->cutCursor[CUTS_HDV] = 0;
    r.lastStartBit = 1;
  }
  const uint32_t mode = ctx->cutMode[CUTS_VIDEO];
  uint64_t time = 0;
  uint8_t clock[8] = {}, date[8] = {};
  const bool timeRead = qnwdvGetRecTimeIP(r.device, frame, clock) == 0;
  if (timeRead) {
    ZxtlTm tm{};
    tm.tm_hour = fromBcd(clock[0]);
    tm.tm_min = fromBcd(clock[1]);
    tm.tm_sec = fromBcd(clock[2]);
    if (qnwdvGetRecDateIP(r.device, frame, date) == 0 && date[2] != 0x3F) {
      tm.tm_mday = fromBcd(date[2]);
      tm.tm_mon = fromBcd(date[4]) - 1;
      const int year = fromBcd(date[5]);
      tm.tm_year = year < 50 ? 100 + year : year;
    }
    time = zxtlMakeTime(&tm);
  }
  if ((mode == 1 || mode == 2) && timeRead) {
    if (r.haveTime && time != r.lastTime && time != r.lastTime + 1)
      vmSetNextCut2(ctx, number, static_cast<uint32_t>(time), 1);
    r.haveTime = true;
    r.lastTime = time;
  }
  if (mode == 0 || mode == 2) {
    uint32_t control = 0;
    if (qnwdvGetVAUXSourceCtrlIP(r.device, frame, &control) == 0) {
      const uint32_t bit = (control >> 4) & 1;
      if (r.lastStartBit == 1 && bit == 0 && lastVideoCut(ctx) != static_cast<int32_t>(number))
        vmSetNextCut2(ctx, number, 0, 1);
      r.lastStartBit = bit;
    }
  }
  // The current-frame record information the host reads while it records.
  ctx->currentRecField = number * 2;
  ctx->currentRecTimeCode = dvTimeCodeFrame(ctx, frame);
  ctx->currentRecTime = time;
}

// One full buffer; false ends the recording with an error.
bool handleBuffer(Recording& r, uint8_t* buffer, uint32_t bytes) {
  EngineContext* ctx = r.ctx;
  qn::putLe32(buffer + 8, bytes);
  qn::putLe32(buffer + 12, HEADER_BYTES + bytes);
  r.dataArrived = true;
  if (r.loopThrough) return true;
  const uint8_t* data = buffer + HEADER_BYTES;
  const uint32_t frameSize = ctx->dvFrameSize != 0 ? ctx->dvFrameSize : 144000;
  if (!r.hdvExpected) {
    // Frames that start in this buffer and end in it; one that runs over
    // from the last buffer is counted but not looked into.
    uint64_t frame = (r.streamBytes + frameSize - 1) / frameSize;
    for (; (frame + 1) * frameSize <= r.streamBytes + bytes; ++frame)
      findScenes(r, data + (frame * frameSize - r.streamBytes), static_cast<uint32_t>(frame));
  }
  if (bytes != 0 && (std::fwrite(data, 1, bytes, r.file) != bytes || std::fflush(r.file) != 0)) {
    r.failure = errno;
    error(__LINE__);
    return false;
  }
  if (!r.hdvExpected) {
    r.streamBytes += bytes;
    r.framesRecorded = static_cast<uint32_t>(r.streamBytes / frameSize);
    setCounterPosition(ctx, r.counter, static_cast<int32_t>(r.framesRecorded),
                       static_cast<int32_t>(r.framesRecorded));
    return true;
  }
  if (r.progress == nullptr && (r.progress = hdvtsprogress_create(0)) == nullptr) {
    warn(__LINE__);
    return true;
  }
  if (hdvtsprogress_stream_in(r.progress, data, bytes, 0) < 0) warn(__LINE__);
  const int32_t t = hdvtsprogress_get(r.progress, 0);
  if (t != -1) {
    const auto frames = static_cast<int32_t>(t / 1000.0 * ctx->exactFramesPerSecond);
    setCounterPosition(ctx, r.counter, frames, frames);
  }
  return true;
}

// A data message; false ends the recording with an error.
bool handleData(Recording& r, const RecordMessage& m) {
  EngineContext* ctx = r.ctx;
  if (m.kind == KIND_NO_DATA || m.kind == KIND_OVERRUN) {
    warn(__LINE__);
    reportStatus(ctx, 6, 0);
    enterState(ctx, m.kind == KIND_NO_DATA ? STATE_NO_SIGNAL : STATE_OVERRUN);
    return true;
  }
  if (m.kind != KIND_DV && m.kind != KIND_HDV) {
    warn(__LINE__);
    return true;
  }
  if ((m.kind == KIND_HDV) != r.hdvExpected) {
    reportStatus(ctx, 11, 0);
    enterState(ctx, STATE_OTHER_FORMAT);
  } else {
    enterState(ctx, STATE_RECEIVING);
  }
  const bool ok = m.buffer == nullptr || handleBuffer(r, m.buffer, m.bytes);
  if (m.index < MAX_BUFFERS) r.ring->busy.fetch_and(~(1u << m.index));
  return ok;
}

void stopCapture(Recording& r) {
  setDvDataCallback(r.device, nullptr, nullptr);
  setDvEventCallback(r.device, nullptr, nullptr);
  if (r.capturing && stopDvCapture(r.device, 0) != 0) error(__LINE__);
  r.capturing = false;
}

// After the device has stopped: what it delivered and the task has not yet
// written, the buffers still queued and the one being filled, goes to the
// file as well.
bool drain(Recording& r) {
  uint8_t bytes[QUEUE_BYTES];
  while (msgQReceive(r.ring->queue, bytes, QUEUE_BYTES, 0) >= 0) {
    RecordMessage m;
    std::memcpy(&m, bytes, sizeof m);
    if (m.type == MSG_DATA && (m.kind == KIND_DV || m.kind == KIND_HDV) && !handleData(r, m)) return false;
  }
  const uint32_t index = r.ring->current.load();
  const uint32_t filled = r.ring->writeAt.load();
  if (filled == 0 || (r.ring->busy.load() & (1u << index))) return true;
  r.ring->writeAt.store(0);
  return handleBuffer(r, r.ring->buffers[index], filled);
}

bool setUp(Recording& r) {
  EngineContext* ctx = r.ctx;
  if (!r.loopThrough) {
    const bool append = r.flags & FLAG_APPEND;
    info(__LINE__);
    const char* path = ctx->paths[r.hdvExpected ? PATH_HDV_RECORD : PATH_DV_RECORD];
    r.file = path != nullptr ? std::fopen(path, append ? "ab" : "wb") : nullptr;
    if (r.file == nullptr) {
      r.failure = errno;
      error(__LINE__);
      return false;
    }
  } else {
    info(__LINE__);
  }
  r.ring = new (std::nothrow) FwCaptureRing;
  if (r.ring == nullptr) return false;
  r.ring->count = ctx->memoryMiB > LARGE_MEMORY_MIB ? 30 : 16;
  for (uint32_t i = 0; i < r.ring->count; ++i) {
    auto* b = static_cast<uint8_t*>(std::calloc(1, BUFFER_BYTES));
    if (b == nullptr) {
      error(__LINE__);
      return false;
    }
    b[0] = 'G';
    b[1] = 'H';
    qn::putLe16(b + 2, HEADER_BYTES);
    qn::putLe16(b + 4, 1);
    qn::putLe32(b + 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b + HEADER_BYTES)));
    qn::putLe32(b + 24, 0xFFFFFFFF);
    r.ring->buffers[i] = b;
  }
  r.ring->queue = msgQCreate(QUEUE_MESSAGES, QUEUE_BYTES, 0);
  if (r.ring->queue == 0) {
    error(__LINE__);
    return false;
  }
  std::atomic_ref<MSG_Q_ID>(ctx->fireWireRecordQueue).store(r.ring->queue);
  r.counter = startCounter(ctx, 0);
  if (r.device == 0) {
    error(__LINE__);
    return false;
  }
  if (setDvDataCallback(r.device, onData, r.ring) != 0 || setDvEventCallback(r.device, onEvent, r.ring) != 0) {
    error(__LINE__);
    return false;
  }
  if (startDvCapture(r.device, (r.flags & FLAG_MODE_0) ? 0 : 1) != 0)
    error(__LINE__);  // an event may start it later
  else
    r.capturing = true;
  return true;
}

int recordTask(uintptr_t engine, uintptr_t flagWord, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
               uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(engine);
  markTaskStarted(ctx, RECORD_FIREWIRE_BIT);
  std::atomic_ref<uint32_t>(ctx->lastDVStatus).store(STATE_START);
  ctx->nextRecNew = 0;
  Recording r{ctx, static_cast<uint32_t>(flagWord), false, false, ctx->fireWireDevice};
  r.loopThrough = r.flags & FLAG_LOOP_THROUGH;
  r.hdvExpected = r.flags & FLAG_HDV;

  bool failed = !setUp(r);
  bool stopped = false;
  while (!failed && !stopped) {
    uint8_t bytes[QUEUE_BYTES];
    if (msgQReceive(r.ring->queue, bytes, QUEUE_BYTES, r.dataArrived ? SILENCE_TICKS : -1) < 0) {
      if (r.dataArrived) {
        warn(__LINE__);
        reportStatus(ctx, 6, 0);
        enterState(ctx, STATE_NO_SIGNAL);
      } else {
        error(__LINE__);
      }
      continue;
    }
    RecordMessage m;
    std::memcpy(&m, bytes, sizeof m);
    switch (m.type) {
      case MSG_STOP:
        stopped = true;
        break;
      case MSG_EVENT:
        if (m.kind == DV_EVENT_RECEIVING) {
          if (!r.capturing && startDvCapture(r.device, (r.flags & FLAG_MODE_0) ? 0 : 1) == 0) r.capturing = true;
        } else if (m.kind == DV_EVENT_STOPPED) {
          stopDvCapture(r.device, 0);
          r.capturing = false;
        }
        break;
      case MSG_DATA:
        failed = !handleData(r, m);
        break;
      default:
        error(__LINE__);
    }
  }

  stopCapture(r);
  if (stopped && !failed) failed = !drain(r);
  if (failed) {
    error(__LINE__);
    errno = r.failure;
    reportStatus(ctx, 2, r.failure);
  }
  if (r.ring != nullptr)
    for (uint8_t* b : r.ring->buffers) std::free(b);
  if (r.counter != nullptr) endCounter(ctx, r.counter);
  if (r.file != nullptr) std::fclose(r.file);
  if (r.progress != nullptr) hdvtsprogress_destroy(r.progress, 0);
  taskLock();
  if (r.ring != nullptr && r.ring->queue != 0) msgQDelete(r.ring->queue);
  std::atomic_ref<MSG_Q_ID>(ctx->fireWireRecordQueue).store(0);
  taskUnlock();
  delete r.ring;
  reportStatus(ctx, 3, 0);
  markTaskEnded(ctx, RECORD_FIREWIRE_BIT);
  return 0;
}

int stopRecording(EngineContext* ctx) {
  taskLock();
  const MSG_Q_ID queue = std::atomic_ref<MSG_Q_ID>(ctx->fireWireRecordQueue).load();
  if (queue != 0) {
    if (post(queue, {MSG_STOP, 0, nullptr, 0, 0, 0}, STOP_SEND_TICKS, QN_MSG_PRI_URGENT) != 0) error(__LINE__);
    for (int i = 0; i < TASK_WAIT_DELAYS && (runningTaskBits(ctx) & RECORD_FIREWIRE_BIT); ++i)
      taskDelay(TASK_WAIT_DELAY_TICKS);
    if (runningTaskBits(ctx) & RECORD_FIREWIRE_BIT) warn(__LINE__);
  }
  taskUnlock();
  return 0;
}

}  // namespace

int32_t vmRecordAV(EngineHandle engine, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  loggerMessage(6, __LINE__, kSrcStart, VM_MODULE, " ");
  info(__LINE__);
  if (runningTaskBits(ctx) & RECORD_FIREWIRE_BIT) {
    error(__LINE__);
    return -1;
  }
  ctx->stopFireWireRecord = stopRecording;
  if (spawnEngineTask(ctx, TASK_RECORD_FIREWIRE, recordTask, reinterpret_cast<uintptr_t>(ctx), flags) ==
      QN_TASK_ERROR) {
    error(__LINE__);
    return -1;
  }
  return 0;
}

int32_t vmStartLoopDV(EngineHandle engine, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  if (ctx->videoInput != 1) {
    error(__LINE__);
    return -1;
  }
  ctx->loopThrough = 1;
  return vmRecordAV(ctx, flags | FLAG_LOOP_THROUGH);
}

int32_t vmStopLoopDV(EngineHandle engine) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  if (ctx->videoInput != 1) warn(__LINE__);
  if (ctx->loopThrough) {
    stopRecording(ctx);
    ctx->loopThrough = 0;
  }
  return 0;
}

int32_t vmSetWinDVHandle(EngineHandle engine, uint32_t device) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  ctx->fireWireDevice = device;
  return 0;
}
