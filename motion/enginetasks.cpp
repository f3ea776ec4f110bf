// Engine tasks, task bits and stopping.
#include "enginetasks.h"

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <type_traits>

#include "logger.h"
#include "playmessages.h"
#include "qncommon/bytes.h"

namespace {

const char kSrc[] = "src\\vmtasks";

// Bits 0 to 18 are reported when a wait runs out; bit 19 (the FireWire
// recorder) is not.
constexpr int REPORTED_BITS = 19;

// Guards the spawned-task tables of every engine.
std::mutex spawnedTasksLock;

// The kernel forgets the id of a task that has ended, also of a deleted one
// once it has stopped it.
bool hasEnded(TASK_ID id) { return taskName(id) == nullptr; }

// The field is a plain word, so access goes through an atomic view: two tasks that change their
// bits at the same moment cannot lose each other's change.
std::atomic_ref<uint32_t> runningWord(EngineContext* ctx) { return std::atomic_ref<uint32_t>(ctx->runningTasks); }

// One set bit of the mask is enough. A start wait therefore ends with the first bit that appears,
// a stop wait once the whole mask is clear.
bool anySet(EngineContext* ctx, uint32_t mask) { return (runningTaskBits(ctx) & mask) != 0; }

// Tests the condition before sleeping, so a wait that is already met costs no delay. The last test
// comes after 179 delays; the 180th leads straight to the report.
template <typename Condition>
int waitFor(EngineContext* ctx, Condition holds) {
  if (holds()) return 0;
  for (int i = 0; i < TASK_WAIT_DELAYS; ++i) {
    taskDelay(TASK_WAIT_DELAY_TICKS);
    if (i + 1 < TASK_WAIT_DELAYS && holds()) return 0;
  }
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  // The report covers what runs now, not just the caller's mask: with 0x42 in the running word it
  // logs two lines, for bits 1 and 6.
  const uint32_t running = runningTaskBits(ctx);
  for (int bit = 0; bit < REPORTED_BITS; ++bit)
    if (running & (1u << bit)) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  // Set after the log calls, so that nothing they do to errno reaches the caller.
  errno = VM_ERR_TASK_WAIT;
  return -1;
}

// The 32-byte stop message {command, 0, stop flags, 0, 0, 12 bytes of nothing}.
std::vector<uint8_t> stopMessage(uint32_t command, uint32_t stopFlags, uint32_t bytes) {
  // The three words take 12 bytes and zeros fill the rest: 20 more for a 32-byte message, 12 more
  // for the recorder's 24-byte one.
  qn::ByteWriter w;
  w.u32(command);
  w.u32(0);
  w.u32(stopFlags);
  while (w.buffer().size() < bytes) w.u8(0);
  return w.take();
}

// Waits up to 50 ticks for room in a full queue. The callers log a -1 and carry on, since the wait
// that follows shows whether the task really ended.
int sendMessage(MSG_Q_ID queue, const std::vector<uint8_t>& message, int urgency) {
  return msgQSend(queue, message.data(), static_cast<unsigned>(message.size()), STOP_SEND_TICKS, urgency);
}

}  // namespace

// Indexed by EngineTaskKind, so the rows must keep the order of that enum. A row whose starter
// waits needs a bit other than 0: waitTaskStarted never succeeds on an empty mask.
const EngineTaskInfo kEngineTasks[ENGINE_TASK_COUNT] = {
    {"vmPlayAO", 40, 20000, 0x40000, true},  {"vmPlayA", 40, 20000, 0x40, true},
    {"vmRecordA", 40, 20000, 0x20, true},    {"vmScrub", 40, 20000, 0x8000, true},
    {"vmCounter", 40, 20000, 0x800, true},   {"vmDisplay1", 40, 20000, 0x4, false},
    {"vmDisplay2", 41, 20000, 0, false},     {"vmDVD", 59, 20000, 0x10000, false},
    {"vmRecordFW", 40, 40000, 0x80000, true}, {"vmPlayGUIM", 205, 30000, 0, false},
    // "vmPlayM" and "vmPlay6" share bit 0x2: they never run together.
    {"vmPlayM", 40, 20000, 0x2, false},      {"vmPlayGUI6", 205, 30000, 0x20000, false},
    {"vmPlay6", 40, 20000, 0x2, false},      {"vmPreview", 39, 20000, 0x100, false},
    {"vmRender", 60, 20000, 0x8, false},
};

// Finds a free slot, spawns the task and records its id. A failed spawn leaves the slot at 0, free
// for the next start.
TASK_ID startEngineTask(EngineContext* ctx, EngineTaskKind kind, TaskEntry entry, uintptr_t a1, uintptr_t a2,
                        uintptr_t a3, uintptr_t a4, uintptr_t a5) {
  const EngineTaskInfo& task = kEngineTasks[kind];
  // The task is recorded before anything else can look: the spawn and the
  // record happen under the table's lock.
  std::lock_guard<std::mutex> g(spawnedTasksLock);
  TASK_ID* slot = nullptr;
  // The loop runs on after the first free slot, because it also clears the slots of tasks that
  // have ended.
  for (TASK_ID& recorded : ctx->spawnedTasks) {
    if (recorded != 0 && hasEnded(recorded)) recorded = 0;
    if (recorded == 0 && slot == nullptr) slot = &recorded;
  }
  // Tested before the spawn: a task without a slot would be unknown to waitEngineTasksEnded, and
  // the engine could be freed under it.
  if (slot == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return QN_TASK_ERROR;
  }
  const TASK_ID id = taskSpawn(task.name, task.priority, ENGINE_TASK_OPTIONS, task.stackSize, entry, a1, a2, a3,
                               a4, a5, 0, 0, 0, 0, 0);
  if (id == QN_TASK_ERROR) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return id;
  }
  *slot = id;
  return id;
}

// The wait comes after startEngineTask has given the table's lock back, so other starts are not
// held up. Its result is not passed on: the id is returned even when the bit never came.
TASK_ID spawnEngineTask(EngineContext* ctx, EngineTaskKind kind, TaskEntry entry, uintptr_t a1, uintptr_t a2,
                        uintptr_t a3, uintptr_t a4, uintptr_t a5) {
  const TASK_ID id = startEngineTask(ctx, kind, entry, a1, a2, a3, a4, a5);
  if (id != QN_TASK_ERROR && kEngineTasks[kind].starterWaits) waitTaskStarted(ctx, kEngineTasks[kind].bit);
  return id;
}

// Counts by asking the kernel about each recorded id rather than by the running bits, so tasks
// that hold no bit count too. Slots of ended tasks are freed on the way.
uint32_t liveEngineTasks(EngineContext* ctx) {
  std::lock_guard<std::mutex> g(spawnedTasksLock);
  uint32_t live = 0;
  for (TASK_ID& recorded : ctx->spawnedTasks) {
    if (recorded != 0 && hasEnded(recorded)) recorded = 0;
    live += recorded != 0;
  }
  return live;
}

// Works on kernel ids, not on bits: a task that has cleared its bit may still be running its last
// statements. Unlike waitFor, it also tests after the last delay.
int waitTasksEnded(const TASK_ID* ids, uint32_t count) {
  auto running = [&] {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) n += ids[i] != 0 && !hasEnded(ids[i]);
    return n;
  };
  if (running() == 0) return 0;
  for (int i = 0; i < TASK_WAIT_DELAYS; ++i) {
    taskDelay(TASK_WAIT_DELAY_TICKS);
    if (running() == 0) return 0;
  }
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  for (uint32_t i = 0; i < count; ++i)
    if (ids[i] != 0 && !hasEnded(ids[i])) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  errno = VM_ERR_TASK_WAIT;
  return -1;
}

// If a task spawns another and ends, the first round sees it go, liveEngineTasks then counts 1,
// and the second round waits for the new one. At most 15 rounds are made, each with its own 360
// ticks.
int waitEngineTasksEnded(EngineContext* ctx) {
  constexpr size_t SLOTS = std::extent_v<decltype(EngineContext::spawnedTasks)>;
  // A task may spawn another before it ends: each round waits for the tasks
  // recorded when it began, and a round that finds new ones waits again.
  for (int round = 0; round < ENGINE_TASK_COUNT; ++round) {
    TASK_ID ids[SLOTS];
    {
      // The ids are copied so that the wait runs without the lock; holding it would block the very
      // spawns the rounds are there to catch.
      std::lock_guard<std::mutex> g(spawnedTasksLock);
      std::copy(std::begin(ctx->spawnedTasks), std::end(ctx->spawnedTasks), ids);
    }
    if (waitTasksEnded(ids, SLOTS) != 0) return -1;
    if (liveEngineTasks(ctx) == 0) return 0;
  }
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  errno = VM_ERR_TASK_WAIT;
  return -1;
}

void markTaskStarted(EngineContext* ctx, uint32_t bit) { runningWord(ctx).fetch_or(bit); }

// Waiters may go on as soon as the bit is clear, so a task must be done with whatever they will
// delete or close by then.
void markTaskEnded(EngineContext* ctx, uint32_t bit) { runningWord(ctx).fetch_and(~bit); }

uint32_t runningTaskBits(const EngineContext* ctx) {
  return std::atomic_ref<uint32_t>(const_cast<EngineContext*>(ctx)->runningTasks).load();
}

int waitTasksStopped(EngineContext* ctx, uint32_t mask) {
  // Without this an empty mask would count as stopped at once and the wait would return 0 with
  // tasks still running.
  if (mask == 0) mask = DEFAULT_WAIT_MASK;
  return waitFor(ctx, [&] { return !anySet(ctx, mask); });
}

int waitTaskStarted(EngineContext* ctx, uint32_t mask) {
  return waitFor(ctx, [&] { return anySet(ctx, mask); });
}

// Sends the stop to the audio queue and waits for both audio bits, playing and recording. A failed
// send is logged and the wait decides the result; without a queue it returns -1 at once.
int stopAudioTask(EngineContext* ctx) {
  // The lock keeps the audio task from deleting its queue between the test
  // and the send; the kernel gives it up while the wait sleeps.
  taskLock();
  if (ctx->audioTaskQueue == 0) {
    taskUnlock();
    errno = VM_ERR_NO_AUDIO_TASK;
    return -1;
  }
  std::atomic_ref<uint32_t>(ctx->audioStopInProgress).store(1);
  if (sendMessage(ctx->audioTaskQueue, stopMessage(STOP_COMMAND, 0, STOP_MESSAGE_BYTES), QN_MSG_PRI_NORMAL) == -1)
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  const int result = waitTasksStopped(ctx, AUDIO_TASK_BITS);
  std::atomic_ref<uint32_t>(ctx->audioStopInProgress).store(0);
  taskUnlock();
  if (result == -1) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    // Set again, because the unlock and the log call came after the wait had set it.
    errno = VM_ERR_TASK_WAIT;
  }
  return result;
}

// Stores the flags, stops the player in charge through its hook, then the audio, then messages the
// multicam feeder and the FireWire recorder. The hooks' results are dropped; the final wait alone
// gives the return value.
int stopEngineTasks(EngineContext* ctx, uint32_t stopFlags) {
  // Stored before any stop is sent, because tasks read the flags while they wind down: the frame
  // player's drainDevice returns at once when bit 0 is set.
  std::atomic_ref<uint32_t>(ctx->stopFlags).store(stopFlags);

  // One branch runs: multicam goes before the FireWire recorder, and that before the frame player.
  // A hook is null until its player has set it, as startFramePlayer does.
  if (std::atomic_ref<uint32_t>(ctx->multicamActive).load()) {
    if (ctx->stopAudioPlayback != nullptr) ctx->stopAudioPlayback(ctx);
    if (ctx->stopMulticam != nullptr) ctx->stopMulticam(ctx);
  } else if (runningTaskBits(ctx) & RECORD_FIREWIRE_BIT) {
    if (ctx->stopFireWireRecord != nullptr) ctx->stopFireWireRecord(ctx);
  } else if (ctx->stopFramePlayer != nullptr) {
    ctx->stopFramePlayer(ctx);
  }

  // A -1 is normal here, as most stops may find no audio task, so the result is not looked at.
  stopAudioTask(ctx);

  taskLock();
  if (ctx->multicamFeederQueue != 0) {
    // An urgent stop goes to the head of the queue and carries flags 0; a normal one waits behind
    // the messages already queued and carries the caller's stop flags.
    const bool urgent = ctx->softwareOnlyModel || ctx->videoDisplayMode == 2;
    const auto message = stopMessage(STOP_COMMAND, urgent ? 0 : stopFlags, STOP_MESSAGE_BYTES);
    if (sendMessage(ctx->multicamFeederQueue, message, urgent ? QN_MSG_PRI_URGENT : QN_MSG_PRI_NORMAL) == -1)
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  }
  taskUnlock();

  taskLock();
  if (ctx->fireWireRecordQueue != 0) {
    const auto message = stopMessage(RECORD_STOP_COMMAND, 0, RECORD_STOP_MESSAGE_BYTES);
    if (sendMessage(ctx->fireWireRecordQueue, message, QN_MSG_PRI_URGENT) == -1)
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  }
  taskUnlock();

  // The mask leaves out the FireWire recorder's bit 0x80000 and the frame presenter's 0x20000, so
  // a 0 says nothing about those two.
  return waitTasksStopped(ctx, DEFAULT_WAIT_MASK);
}

int32_t vmStop(EngineHandle handle) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  const int result = stopEngineTasks(ctx, 0x10000);
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return result;
}

int32_t vmStop2(EngineHandle handle, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  // The caller's flags are added to the value vmStop uses: flags 1 gives 0x10001, whose bit 0
  // makes the frame player skip its drain.
  const int result = stopEngineTasks(ctx, flags | 0x10000);
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return result;
}

// Posts the pause to the compositor and the presenter where they exist, then runs the ordinary
// stop with flags 0, whose result it returns.
int32_t vmPause(EngineHandle handle) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  taskLock();
  const MSG_Q_ID compositor = std::atomic_ref<MSG_Q_ID>(ctx->multicamCompositorQueue).load();
  bool paused = false;
  if (compositor != 0) {
    if (sendMessage(compositor, stopMessage(PAUSE_COMMAND, 0, STOP_MESSAGE_BYTES), QN_MSG_PRI_URGENT) == -1)
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    paused = true;
  }
  // The frame player's presenter only remembers the pause: it changes how
  // the play window is left when the stop below ends the play.
  const MSG_Q_ID presenter = std::atomic_ref<MSG_Q_ID>(ctx->presenterQueue).load();
  if (presenter != 0 &&
      sendMessage(presenter, stopMessage(PAUSE_COMMAND, 0, PLAY_MESSAGE_BYTES), QN_MSG_PRI_URGENT) == -1)
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  // Given back before the sleep, so that the compositor can run and take its message.
  taskUnlock();
  if (paused) {
    // Two half frames for the compositor to take the pause in; an engine
    // without a rate yet counts as 25 frames a second.
    const uint32_t fps = ctx->framesPerSecond != 0 ? ctx->framesPerSecond : 25;
    // Whole milliseconds: 25 frames a second give 40 / 2 = 20, 40 ms in both sleeps; 30 give 33 /
    // 2 = 16, 32 ms in both.
    const auto half = std::chrono::milliseconds((1000 / fps) / 2);
    std::this_thread::sleep_for(half);
    std::this_thread::sleep_for(half);
  }
  return stopEngineTasks(ctx, 0);
}
