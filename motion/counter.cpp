// The counter task and its reports.
#include "counter.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engineclock.h"
#include "enginetasks.h"
#include "logger.h"

namespace {

// A task turns the time since a set start into a field position and calls the host when that
// position reaches a new frame. startCounter makes the record and waits for the task,
// setCounterPosition gives the base without which nothing is counted, and endCounter stops the
// task. The counter mutex guards the positions, the start time, the abandoned word and the mark
// list. Once abandoned is set the task frees the record, otherwise the starting side does.
const char kSrc[] = "src\\vmcounter";

constexpr int COUNTER_QUEUE_MESSAGES = 10;
constexpr int COUNTER_MESSAGE_BYTES = 4;

class CounterLock {
 public:
  explicit CounterLock(EngineContext* ctx) : mutex_(ctx->mutexes[MUTEX_COUNTER]) { semTake(mutex_, QN_WAIT_FOREVER); }
  ~CounterLock() { semGive(mutex_); }
  CounterLock(const CounterLock&) = delete;
  CounterLock& operator=(const CounterLock&) = delete;

 private:
  SEM_ID mutex_;
};

// The value starts at 0, so a query that fails without writing it yields level 0 and the caller
// carries on.
uint16_t readLevel(PLAYBACK_HANDLE device, uint32_t property) {
  uint16_t value = 0;
  const int result = controlPlaybackDevice(device, property, &value, sizeof value);
  if (result == -1 || result == -2) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return value;
}

void forwardLevels(EngineContext* ctx) {
  const PLAYBACK_HANDLE device = counterPlaybackDevice(ctx);
  const uint16_t left = readLevel(device, PLAYBACK_PROP_LEVEL_LEFT);
  const uint16_t right = readLevel(device, PLAYBACK_PROP_LEVEL_RIGHT);
  auto callback = reinterpret_cast<VmAudioLevelCallback>(ctx->audioLevelCallback);
  if (callback != nullptr) callback(left, right);
}

int counterTask(uintptr_t a1, uintptr_t a2, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(a1);
  auto* record = reinterpret_cast<CounterRecord*>(a2);
  {
    CounterLock lock(ctx);
    // The reset and the started bit share one locked step, and startCounter hands out the record
    // only after that bit, so the reset cannot overwrite a position set by the starter.
    record->position = -1;
    record->startMicros = vmReadMicros();
    markTaskStarted(ctx, COUNTER_TASK_BIT);
  }
  const uint32_t fps = ctx->framesPerSecond != 0 ? ctx->framesPerSecond : 25;
  int32_t last = -1;
  // A queue that can no longer be read (-1) ends the task as a message would.
  while (msgQNumMsgs(record->queue) == 0) {
    // The sleep only sets how often the clock is read: 1000 / 30 gives 33 ms, and the lost third
    // does not add up because positions come from elapsed time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / fps));
    bool counting;
    {
      CounterLock lock(ctx);
      counting = record->position != -1;
      if (counting) {
        const uint64_t elapsed = elapsedMicros(record->startMicros, vmReadMicros());
        // With base 200 (frame 100), 2,000,000 microseconds at 25 frames a second give n = 50 and
        // position 200 + 100 = 300, which is frame 150.
        const auto n = static_cast<int32_t>(static_cast<double>(elapsed) * ctx->exactFramesPerSecond / 1000000.0);
        // The players and the host change these words while the counter runs.
        const bool held = std::atomic_ref<uint32_t>(ctx->framePlayerStopped).load() != 0 ||
                          std::atomic_ref<uint32_t>(ctx->multicamHold).load() != 0;
        const bool second = std::atomic_ref<uint32_t>(ctx->counterMode).load() != 0;
        const int32_t base = second ? record->secondPosition : record->position;
        // A hold withholds reports but leaves the start time alone, so the count afterwards
        // includes the held time unless a new position was set. The host's callback runs with the
        // counter mutex held.
        if (!held) last = reportCounter(ctx, last, base + 2 * n, 0);
      }
    }
    // Runs after the lock is released, so device queries and the level callback do not keep other
    // users of the mutex waiting. Levels go on during a hold.
    if ((record->flags & COUNTER_FORWARD_LEVELS) && counting) forwardLevels(ctx);
  }
  // A local copy is needed: if the word is 0, endCounter may free the record as soon as the lock
  // is released.
  bool abandoned;
  {
    CounterLock lock(ctx);
    markTaskEnded(ctx, COUNTER_TASK_BIT);
    abandoned = record->abandoned != 0;
  }
  if (abandoned) {
    msgQDelete(record->queue);
    std::free(record);
  }
  return 0;
}

}  // namespace

CounterRecord* startCounter(EngineContext* ctx, uint32_t flags) {
  if (runningTaskBits(ctx) & COUNTER_TASK_BIT) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  auto* record = static_cast<CounterRecord*>(std::calloc(1, sizeof(CounterRecord)));
  if (record == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  record->flags = flags;
  record->queue = msgQCreate(COUNTER_QUEUE_MESSAGES, COUNTER_MESSAGE_BYTES, 0);
  if (record->queue == 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    std::free(record);
    return nullptr;
  }
  record->task = startEngineTask(ctx, TASK_COUNTER, counterTask, reinterpret_cast<uintptr_t>(ctx),
                                 reinterpret_cast<uintptr_t>(record));
  if (record->task == QN_TASK_ERROR) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    msgQDelete(record->queue);
    std::free(record);
    return nullptr;
  }
  if (waitTaskStarted(ctx, COUNTER_TASK_BIT) != 0) {
    // The task may still start with this record: it is told to end at once
    // and releases the record itself.
    CounterLock lock(ctx);
    record->abandoned = 1;
    const uint32_t end = 0;
    msgQSend(record->queue, &end, sizeof end, QN_NO_WAIT, QN_MSG_PRI_NORMAL);
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  return record;
}

void setCounterPosition(EngineContext* ctx, CounterRecord* record, int32_t frame, int32_t secondFrame) {
  if (record == nullptr) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    return;
  }
  CounterLock lock(ctx);
  // Doubling makes the stored value even, so it cannot be taken for the -1 that means no position.
  // Bases and start time change together, or the task could add old elapsed time to a new base.
  record->position = 2 * frame;
  record->secondPosition = 2 * secondFrame;
  record->startMicros = vmReadMicros();
}

void endCounter(EngineContext* ctx, CounterRecord* record) {
  if (record == nullptr) return;
  const uint32_t end = 0;
  // The task never reads the content, so a send refused by a full queue still leaves messages
  // there that end it.
  if (msgQSend(record->queue, &end, sizeof end, QN_NO_WAIT, QN_MSG_PRI_NORMAL) == -1)
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  const bool stopped = waitTasksStopped(ctx, COUNTER_TASK_BIT) == 0;
  {
    // The task clears its bit and reads the record's last word under the
    // lock: a bit seen clear outside it says nothing of that read, so who
    // frees the record is settled here, once the task has let go of it.
    CounterLock lock(ctx);
    if (!stopped && (runningTaskBits(ctx) & COUNTER_TASK_BIT)) {
      record->abandoned = 1;  // the task frees it when it gets to its end
      return;
    }
  }
  msgQDelete(record->queue);
  std::free(record);
}

// Returns the value to pass as last next time. With last at 300, positions 300 and 301 report
// nothing and 302 reports frame 151.
int32_t reportCounter(EngineContext* ctx, int32_t last, int32_t position, uint32_t flags) {
  if ((position & 1) != 0 || position == last) return last;
  if (position < 0 && last < 0) return last;
  auto callback = reinterpret_cast<CounterCallback>(ctx->counterCallback);
  // Without a callback, marks and lastReportedFrame stay untouched, whereas COUNTER_NO_CALLBACK
  // still updates both.
  if (callback == nullptr) return position;
  const int32_t frame = position / 2;
  ctx->lastReportedFrame = frame;
  uint32_t report = flags & 0xFFFF;
  if (!(flags & COUNTER_NO_MARKS)) {
    auto* mark = reinterpret_cast<CounterMark*>(getFirstNode(&ctx->counterMarks));
    if (mark != nullptr) {
      // Only the head mark is compared, so the next one waits until this out frame is reported.
      // Equal in and out frames set both bits, 0x3.
      if (static_cast<uint32_t>(frame) == mark->inFrame) report |= COUNTER_AT_MARK_IN;
      if (static_cast<uint32_t>(frame) == mark->outFrame) {
        report |= COUNTER_AT_MARK_OUT;
        removeNode(&ctx->counterMarks, &mark->link);
        std::free(mark);
      }
    }
  }
  if (!(flags & COUNTER_NO_CALLBACK)) callback(frame, report, 0);
  return position;
}

int appendCounterMark(EngineContext* ctx, uint32_t inFrame, uint32_t outFrame) {
  auto* mark = static_cast<CounterMark*>(std::calloc(1, sizeof(CounterMark)));
  if (mark == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  mark->inFrame = inFrame;
  mark->outFrame = outFrame;
  CounterLock lock(ctx);
  // The link is the mark's first member, so node and mark share one address.
  appendNodeWithData(&ctx->counterMarks, &mark->link, reinterpret_cast<uintptr_t>(mark));
  return 0;
}

PLAYBACK_HANDLE counterPlaybackDevice(const EngineContext* ctx) {
  return ctx->audioOutputDevice != 0 ? ctx->audioOutputDevice : ctx->framePlayerDevice;
}

void vmSetCounterMode(EngineHandle handle, uint32_t mode) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return;
  }
  // Both bases share one start time, so a switch shows at a later pass without restarting the
  // count.
  std::atomic_ref<uint32_t>(ctx->counterMode).store(mode);
}

int32_t vmSetCounterCallback(EngineHandle handle, VmCounterCallback callback) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->counterCallback = reinterpret_cast<EngineCallback>(callback);
  return 0;
}
