// The scrub player: its start, block hand-over and stop, and the task that
// feeds its device one frame ahead.
#include "audioscrub.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "enginetasks.h"
#include "logger.h"
#include "playdevice.h"

namespace {

const char kSrc[] = "src\\ascrub";
const char kTaskSrc[] = "src\\ascrubw";

constexpr int SCRUB_QUEUE_MESSAGES = 100;
constexpr int SCRUB_MESSAGE_BYTES = 12;
constexpr uint32_t SCRUB_END_COMMAND = 1;
constexpr int SCRUB_POLL_TICKS = 2;
constexpr int SCRUB_END_CALLS = 10;  // (0, 0) level reports that let the host's meters fall
constexpr uint32_t DEVICE_LATENCY_FRAMES = 7680;
constexpr uint32_t DEVICE_RATE = 48000;
constexpr uint32_t POSITION_UNITS_PER_SECOND = 90000;

// One player a process; cleared by every start. The block is the caller's
// memory, reached by offsets so that an empty block needs no pointer sums.
struct ScrubState {
  const uint8_t* block;
  size_t blockBytes;
  size_t readOffset;
  uint32_t blockFlags;
  int64_t pauseLength;  // samples
  int64_t pauseLeft;
  SEM_ID done;  // exists only while a caller waits for its block
  uint32_t* positionWord;
  uint32_t ownPosition;  // the position word of a caller that gave none
  uint64_t deviceBase;   // samples at 48,000 Hz
  uint64_t framesHandedOut;
  uint64_t latencyOffset;
  bool latencyTaken;
  PLAYBACK_HANDLE device;
};
ScrubState state;

class ScrubLock {
 public:
  explicit ScrubLock(EngineContext* ctx) : mutex_(ctx->scrubMutex) { semTake(mutex_, QN_WAIT_FOREVER); }
  ~ScrubLock() { semGive(mutex_); }
  ScrubLock(const ScrubLock&) = delete;
  ScrubLock& operator=(const ScrubLock&) = delete;

 private:
  SEM_ID mutex_;
};

// The device's play position in samples at 48,000 Hz; false without a
// device or an answer.
bool devicePositionSamples(uint64_t* samples) {
  uint64_t units = 0;
  if (state.device == 0 || devicePosition(state.device, &units) != 0) return false;
  *samples = units * DEVICE_RATE / POSITION_UNITS_PER_SECOND;
  return true;
}

// Under the scrub mutex.
void updatePosition(uint32_t frames) {
  uint64_t converted = 0;
  devicePositionSamples(&converted);
  if (frames == 0) {
    state.deviceBase = converted;
    state.framesHandedOut = 0;
    return;
  }
  const int64_t reached = static_cast<int64_t>(converted) - static_cast<int64_t>(state.deviceBase) -
                          static_cast<int64_t>(state.latencyOffset);
  std::atomic_ref<uint32_t>(*state.positionWord).store(static_cast<uint32_t>(std::max<int64_t>(0, reached)));
  state.framesHandedOut += frames;
}

void signalPlayed() {
  if ((state.blockFlags & SCRUB_SIGNAL_PLAYED) && state.done != 0) semGive(state.done);
}

// Copies the next chunk into out (under the scrub mutex, so that the caller
// may drop the block as soon as it has handed over the next one); false
// for silence.
bool nextChunk(const EngineContext* ctx, uint8_t* out) {
  bool sound = false;
  bool backToStart = false;
  if (state.readOffset + SCRUB_CHUNK_BYTES < state.blockBytes) {
    std::memcpy(out, state.block + state.readOffset, SCRUB_CHUNK_BYTES);
    state.readOffset += SCRUB_CHUNK_BYTES;
    sound = true;
  } else if (state.blockFlags & SCRUB_REPEAT) {
    // A caller that waits for a repeating block is woken at the end of the
    // first pass: the block is never played to an end of its own.
    if (!(state.blockFlags & SCRUB_IN_PAUSE)) signalPlayed();
    if (state.pauseLength > 0 && !(state.blockFlags & SCRUB_IN_PAUSE)) {
      state.blockFlags |= SCRUB_IN_PAUSE;
      state.pauseLeft = state.pauseLength;
    }
    if (state.blockFlags & SCRUB_IN_PAUSE) {
      const uint32_t perFrame = ctx->samplesPerFrame != 0 ? ctx->samplesPerFrame : SCRUB_CHUNK_FRAMES;
      state.pauseLeft -= perFrame;
      if (state.pauseLeft <= 0) {
        state.blockFlags &= ~SCRUB_IN_PAUSE;
        state.readOffset = 0;
        backToStart = true;
      }
    } else {
      // A block of one chunk or less has nothing to repeat: reading a whole
      // chunk from it would run past the caller's samples.
      if (SCRUB_CHUNK_BYTES < state.blockBytes) {
        std::memcpy(out, state.block, SCRUB_CHUNK_BYTES);
        state.readOffset = SCRUB_CHUNK_BYTES;
        sound = true;
      }
      backToStart = true;
    }
  } else {
    signalPlayed();
  }
  updatePosition(backToStart ? 0 : SCRUB_CHUNK_FRAMES);
  return sound;
}

// Under the scrub mutex: the new block replaces the old one at the next chunk.
void installBlock(const int16_t* samples, uint32_t count, uint32_t gap, uint32_t flags, SEM_ID done) {
  // A caller still waiting for the block that is dropped now is let go.
  if (state.done != 0) semGive(state.done);
  state.done = done;
  state.block = reinterpret_cast<const uint8_t*>(samples);
  state.blockBytes = samples != nullptr ? static_cast<size_t>(count) * 4 : 0;
  state.readOffset = 0;
  state.pauseLength = gap;
  state.blockFlags = flags;
  state.pauseLeft = 0;
  uint64_t converted = 0;
  if (devicePositionSamples(&converted)) {
    if (!state.latencyTaken && converted != 0) {
      state.latencyOffset = state.framesHandedOut + DEVICE_LATENCY_FRAMES;
      state.latencyTaken = true;
    }
    state.deviceBase = converted;
    state.framesHandedOut = 0;
  }
}

void reportLevels(EngineContext* ctx, PLAYBACK_HANDLE device) {
  auto callback = reinterpret_cast<VmAudioLevelCallback>(ctx->audioLevelCallback);
  if (callback == nullptr) return;
  uint16_t left = 0, right = 0;
  if (controlPlaybackDevice(device, PLAYBACK_PROP_LEVEL_LEFT, &left, sizeof left) == -1)
    loggerMessage(4, __LINE__, kTaskSrc, VM_MODULE, " ");
  if (controlPlaybackDevice(device, PLAYBACK_PROP_LEVEL_RIGHT, &right, sizeof right) == -1)
    loggerMessage(4, __LINE__, kTaskSrc, VM_MODULE, " ");
  callback(left, right);
}

bool endMessage(const uint8_t* message, int length) {
  uint32_t command = 0;
  if (length >= 4) std::memcpy(&command, message, 4);
  return length >= 4 && command == SCRUB_END_COMMAND;
}

int scrubTask(uintptr_t a1, uintptr_t a2, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
              uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(a1);
  const auto flags = static_cast<uint32_t>(a2);
  markTaskStarted(ctx, SCRUB_TASK_BIT);
  auto* silence = static_cast<uint8_t*>(std::calloc(1, SCRUB_CHUNK_BYTES));
  auto* chunk = static_cast<uint8_t*>(std::malloc(SCRUB_CHUNK_BYTES));
  const PLAYBACK_HANDLE device = openPlaybackDevice(PLAYBACK_OPEN_AUDIO);
  if (device == 0) loggerMessage(4, __LINE__, kTaskSrc, VM_MODULE, " ");
  if (device != 0 && configurePlaybackDevice(device, PLAYBACK_CONFIG_AUDIO_DELAY, 0) == -1)
    loggerMessage(4, __LINE__, kTaskSrc, VM_MODULE, " ");
  if (silence == nullptr || chunk == nullptr || device == 0) {
    if (device != 0) closePlaybackDevice(device);
    std::free(silence);
    std::free(chunk);
    markTaskEnded(ctx, SCRUB_TASK_BIT);
    return 0;
  }
  {
    ScrubLock lock(ctx);
    std::atomic_ref<PLAYBACK_HANDLE>(state.device).store(device);
  }
  const uint32_t perFrame = ctx->samplesPerFrame != 0 ? ctx->samplesPerFrame : SCRUB_CHUNK_FRAMES;
  int writes = 0;
  for (;;) {
    uint8_t message[SCRUB_MESSAGE_BYTES];
    const int length = msgQReceive(ctx->scrubQueue, message, sizeof message, SCRUB_POLL_TICKS);
    if (endMessage(message, length)) break;
    // A queue deleted under the task (a start that gave up on it) ends it too.
    if (length == -1 && (errno == QN_ERRNO_ID_ERROR || errno == QN_ERRNO_DELETED)) break;
    // The device only starts after the second write and plays nothing
    // before: the first two chunks are written without looking at what it
    // holds, or the one queued chunk would never drain.
    uint32_t queued = 0;
    if (deviceAudioQueued(device, &queued) != 0) {
      loggerMessage(4, __LINE__, kTaskSrc, VM_MODULE, " ");
    } else if (writes < 2 || queued < perFrame * 4) {
      bool sound;
      {
        ScrubLock lock(ctx);
        sound = nextChunk(ctx, chunk);
      }
      if (writePlaybackData(device, PLAYBACK_STREAM_AUDIO, sound ? chunk : silence, SCRUB_CHUNK_BYTES) == -1)
        loggerMessage(4, __LINE__, kTaskSrc, VM_MODULE, " ");
      if (++writes == 2 && setPlaybackState(device, PLAYBACK_STATE_RUN) == -1)
        loggerMessage(4, __LINE__, kTaskSrc, VM_MODULE, " ");
    }
    if (flags & SCRUB_REPORT_LEVELS) reportLevels(ctx, device);
  }
  if (setPlaybackState(device, PLAYBACK_STATE_STOP) == -1) loggerMessage(4, __LINE__, kTaskSrc, VM_MODULE, " ");
  {
    ScrubLock lock(ctx);
    std::atomic_ref<PLAYBACK_HANDLE>(state.device).store(0);
  }
  if (closePlaybackDevice(device) == -1) loggerMessage(4, __LINE__, kTaskSrc, VM_MODULE, " ");
  std::free(silence);
  std::free(chunk);
  auto callback = reinterpret_cast<VmAudioLevelCallback>(ctx->audioLevelCallback);
  if ((flags & SCRUB_REPORT_LEVELS) && callback != nullptr)
    for (int i = 0; i < SCRUB_END_CALLS; ++i) callback(0, 0);
  markTaskEnded(ctx, SCRUB_TASK_BIT);
  return 0;
}

void releasePlayer(EngineContext* ctx) {
  if (ctx->scrubQueue != 0) msgQDelete(ctx->scrubQueue);
  if (ctx->scrubMutex != 0) semDelete(ctx->scrubMutex);
  ctx->scrubQueue = 0;
  ctx->scrubMutex = 0;
}

}  // namespace

PLAYBACK_HANDLE scrubDevice() { return std::atomic_ref<PLAYBACK_HANDLE>(state.device).load(); }

int32_t vmScrubStart(EngineHandle engine, uint32_t* positionWord, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(engine, true);
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  loggerMessage(6, __LINE__, kTaskSrc, VM_MODULE, " ");
  if (ctx->scrubMutex != 0 || ctx->scrubTask != QN_TASK_ERROR) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->scrubMutex = semMCreate(0);
  if (ctx->scrubMutex == 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->scrubQueue = msgQCreate(SCRUB_QUEUE_MESSAGES, SCRUB_MESSAGE_BYTES, 0);
  if (ctx->scrubQueue == 0) {
    releasePlayer(ctx);
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->scrubOwner = taskIdSelf();
  {
    ScrubLock lock(ctx);
    state = ScrubState{};
    state.positionWord = positionWord != nullptr ? positionWord : &state.ownPosition;
    installBlock(nullptr, 0, 0, flags, 0);
  }
  const TASK_ID task = startEngineTask(ctx, TASK_SCRUB, scrubTask, reinterpret_cast<uintptr_t>(ctx), flags);
  if (task == QN_TASK_ERROR) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    releasePlayer(ctx);
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  if (waitTaskStarted(ctx, SCRUB_TASK_BIT) != 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    taskDelete(task);
    releasePlayer(ctx);
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->scrubTask = task;
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

int32_t vmScrubData(EngineHandle engine, const int16_t* samples, uint32_t count, uint32_t gap, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(engine, true);
  if (ctx == nullptr || ctx->scrubMutex == 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  SEM_ID done = 0;
  if (flags & SCRUB_SIGNAL_PLAYED) {
    done = semBCreate(0, 0);
    if (done == 0) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      return -1;
    }
  }
  {
    ScrubLock lock(ctx);
    installBlock(samples, count, gap, flags, done);
  }
  if (done != 0) {
    semTake(done, QN_WAIT_FOREVER);
    {
      ScrubLock lock(ctx);
      if (state.done == done) state.done = 0;
    }
    semDelete(done);
  }
  return 0;
}

int32_t vmScrubStop(EngineHandle engine, uint32_t reserved) {
  (void)reserved;
  EngineContext* ctx = engineFromHandle(engine, true);
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  if (taskIdSelf() != ctx->scrubOwner) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  const uint32_t end[3] = {SCRUB_END_COMMAND, 0, 0};
  if (ctx->scrubQueue == 0) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  } else if (msgQSend(ctx->scrubQueue, end, sizeof end, STOP_SEND_TICKS, QN_MSG_PRI_URGENT) == -1) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  }
  if (waitTasksStopped(ctx, SCRUB_TASK_BIT) != 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    taskDelete(ctx->scrubTask);
  }
  ctx->scrubTask = QN_TASK_ERROR;
  if (ctx->scrubMutex != 0) {
    // A caller of another task still waiting for its block is let go.
    ScrubLock lock(ctx);
    if (state.done != 0) semGive(state.done);
    state.done = 0;
  }
  releasePlayer(ctx);
  loggerMessage(6, __LINE__, kTaskSrc, VM_MODULE, " ");
  return 0;
}
