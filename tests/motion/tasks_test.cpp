/*
 * Checks how the engine spawns its tasks, tracks them as bits of one mask, waits on that mask and
 * tells tasks to stop or pause. Each test makes its own EngineFixture and either sets bits by hand
 * or spawns small tasks that raise and clear them. Results are read from outside: messages in the
 * queues, flags left in the context, errno and captured log lines. A spawned task gets the address
 * of a local record, so it is joined before that record goes away.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "enginetasks.h"
#include "logger_capture.h"
#include "qncommon/bytes.h"
#include "qntask_test.h"
#include "vmotiontest.h"

namespace {

using Clock = std::chrono::steady_clock;

// The wait's whole span in milliseconds at the test's time scale.
double msSince(Clock::time_point start) {
  // Counting in microseconds first keeps the fraction: 19500 us gives 19.5, where a cast to whole
  // milliseconds would give 19.
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count() / 1000.0;
}

// The wait is 360 ticks long. At 60 ticks per second and a time scale of 1 that makes 6000 ms; a
// scale of 10 stretches it to 60000 ms.
double waitSpanMs() { return 360.0 * 1000.0 / sysClkRateGet() * qntaskTimeScale(); }

int errorLines() {
  int n = 0;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == 3;
  return n;
}

// Takes the head message without waiting and trims the buffer to its real length, so a comparison
// covers size as well as content. An empty queue or a failed receive gives an empty vector.
std::vector<uint8_t> receive(MSG_Q_ID q) {
  std::vector<uint8_t> buf(64);
  const int n = msgQReceive(q, buf.data(), static_cast<unsigned>(buf.size()), 0);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

// Builds an expected message: the values as 32-bit words, then zero bytes up to the given size.
// words({201}, 24) is one word and 20 zeros. A list longer than the size is not cut.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values, size_t bytes) {
  qn::ByteWriter w;
  for (uint32_t v : values) w.u32(v);
  while (w.buffer().size() < bytes) w.u8(0);
  return w.take();
}

// A task that holds its bit until told to end, as every engine task does.
struct HeldTask {
  EngineContext* ctx;
  // May be 0 for a task kind that has no bit; marking then changes nothing in the mask.
  uint32_t bit;
  // Written by the test and polled by the task on another thread, hence atomic.
  std::atomic<bool> release{false};
};

// Of the ten arguments a task entry takes, the first alone is used: it carries the address of the
// HeldTask, which must outlive the task.
int heldTaskEntry(uintptr_t a, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                  uintptr_t, uintptr_t) {
  auto* t = reinterpret_cast<HeldTask*>(a);
  markTaskStarted(t->ctx, t->bit);
  while (!t->release.load()) taskDelay(1);
  markTaskEnded(t->ctx, t->bit);
  return 0;
}

// The audio task: ends when its queue brings the stop, noting whether the
// stop was marked as in progress at that moment.
struct AudioTask {
  EngineContext* ctx;
  // Stays -1 until a full message has arrived, so a stop that never came differs from one that
  // came unmarked (0).
  std::atomic<int> stopSeenMarked{-1};
  std::atomic<uint32_t> command{0};
};

int audioTaskEntry(uintptr_t a, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                   uintptr_t, uintptr_t) {
  auto* t = reinterpret_cast<AudioTask*>(a);
  // Raises the play bit 0x40 before blocking on the queue, so the stopper has something to wait
  // for.
  markTaskStarted(t->ctx, 0x40);
  uint8_t message[32];
  // A message of another length, or a failed receive, skips the notes and ends the task with
  // stopSeenMarked still -1.
  if (msgQReceive(t->ctx->audioTaskQueue, message, sizeof message, QN_WAIT_FOREVER) == 32) {
    uint32_t command;
    std::memcpy(&command, message, 4);
    t->command = command;
    // The mark has to be read before the bit is cleared below: once the bit falls, stopAudioTask
    // may return, and the mark is expected to be 0 by then.
    t->stopSeenMarked = static_cast<int>(std::atomic_ref<uint32_t>(t->ctx->audioStopInProgress).load());
  }
  markTaskEnded(t->ctx, 0x40);
  return 0;
}

class EngineTasks : public ::testing::Test {
 protected:
  // The log capture is shared by the whole process, so lines from an earlier test would spoil the
  // counts.
  void SetUp() override { loggerCaptureClear(); }
};

}  // namespace

TEST_F(EngineTasks, EveryTaskIsSpawnedWithItsNamePriorityOptionsAndStack) {
  EngineFixture engine("/h");
  struct Expected {
    EngineTaskKind kind;
    const char* name;
    int priority, stack;
    uint32_t bit;
  };
  // The expected values are written out here rather than read from kEngineTasks, so a changed
  // table entry shows up as a failure. A bit of 0 means the task is not tracked in the mask.
  const Expected table[] = {
      {TASK_PLAY_AUDIO_OUT, "vmPlayAO", 40, 20000, 0x40000}, {TASK_PLAY_AUDIO, "vmPlayA", 40, 20000, 0x40},
      {TASK_RECORD_AUDIO, "vmRecordA", 40, 20000, 0x20},     {TASK_SCRUB, "vmScrub", 40, 20000, 0x8000},
      {TASK_COUNTER, "vmCounter", 40, 20000, 0x800},         {TASK_DISPLAY_LOADER, "vmDisplay1", 40, 20000, 0x4},
      {TASK_DISPLAY_DECODER, "vmDisplay2", 41, 20000, 0},    {TASK_DVD_AUDIO, "vmDVD", 59, 20000, 0x10000},
      {TASK_RECORD_FIREWIRE, "vmRecordFW", 40, 40000, 0x80000},
      {TASK_MULTICAM_COMPOSITOR, "vmPlayGUIM", 205, 30000, 0},
      {TASK_MULTICAM_FEEDER, "vmPlayM", 40, 20000, 0x2},     {TASK_FRAME_PRESENTER, "vmPlayGUI6", 205, 30000, 0x20000},
      {TASK_FRAME_FEEDER, "vmPlay6", 40, 20000, 0x2},        {TASK_PREVIEW, "vmPreview", 39, 20000, 0x100},
      {TASK_RENDER, "vmRender", 60, 20000, 0x8},
  };
  for (const Expected& e : table) {
    // Lives for one round of the loop, which is why the task is joined at the end of that round.
    HeldTask held{engine.get(), e.bit};
    const TASK_ID id = spawnEngineTask(engine.get(), e.kind, heldTaskEntry, reinterpret_cast<uintptr_t>(&held));
    ASSERT_NE(id, QN_TASK_ERROR) << e.name;
    EXPECT_STREQ(taskName(id), e.name);
    int priority = 0, options = 0, stack = 0;
    ASSERT_EQ(qntaskInfo(id, &priority, &options, &stack), 0);
    EXPECT_EQ(priority, e.priority) << e.name;
    EXPECT_EQ(options, 8) << e.name;
    EXPECT_EQ(stack, e.stack) << e.name;
    // The starters that wait return only once the task holds its bit.
    if (kEngineTasks[e.kind].starterWaits) {
      // Checked before the release, while the task still holds its bit. For a bit of 0 the
      // comparison holds trivially.
      EXPECT_EQ(runningTaskBits(engine.get()) & e.bit, e.bit) << e.name;
    }
    held.release = true;
    // A task without a bit cannot be waited for by mask. All bits are asked for instead, which
    // holds at once as no other task is running; the join below is what really waits for it.
    ASSERT_EQ(waitTasksStopped(engine.get(), e.bit ? e.bit : 0xFFFFFFFFu), 0) << e.name;
    taskSetCancel(id);
    taskWaitCancel(id);
  }
  // 0x86EF leaves out, among the bits in the table above, 0x100, 0x800 and those from 0x10000 up.
  // A wait with the default mask therefore ignores the preview, the counter and the FireWire
  // recorder.
  EXPECT_EQ(DEFAULT_WAIT_MASK, 0x86EFu);
}

TEST_F(EngineTasks, WaitsAnswerAtOnceWhenTheyHoldAlready) {
  EngineFixture engine("/h");
  // Only the counter runs; it is not in the default mask.
  markTaskStarted(engine.get(), 0x800);
  // Stretched ticks make a wait that did run last a minute: no pause of a
  // loaded machine comes near half of that.
  const double scale = qntaskTimeScale();
  // The scale is global. The checks up to its restoring are EXPECTs, which do not leave the test,
  // so later tests get the old scale back even after a failure.
  qntaskSetTimeScale(10.0);
  const auto start = Clock::now();
  // Mask 0 selects the default mask. Were it taken as all bits, 0x800 would keep this waiting.
  EXPECT_EQ(waitTasksStopped(engine.get(), 0), 0);
  // One bit of the mask is enough for a start: 0x800 is set and 0x2 is not.
  EXPECT_EQ(waitTaskStarted(engine.get(), 0x800 | 0x2), 0);
  const double ms = msSince(start);
  EXPECT_LT(ms, waitSpanMs() / 2);
  qntaskSetTimeScale(scale);
  markTaskEnded(engine.get(), 0x800);
  EXPECT_EQ(runningTaskBits(engine.get()), 0u);
}

TEST_F(EngineTasks, AWaitThatRunsOutReportsEveryBitStillSetButBit19) {
  EngineFixture engine("/h");
  markTaskStarted(engine.get(), 0x2);
  markTaskStarted(engine.get(), 0x800);
  markTaskStarted(engine.get(), 0x80000);
  struct Case {
    bool stopped;
    uint32_t mask;
  };
  // Both waits are made to fail: the first wants bit 0x2 to clear while it stays set, the second
  // wants 0x100 to appear and nobody sets it.
  for (const Case c : {Case{true, 0x2}, Case{false, 0x100}}) {
    loggerCaptureClear();
    errno = 0;
    const auto start = Clock::now();
    const int result = c.stopped ? waitTasksStopped(engine.get(), c.mask) : waitTaskStarted(engine.get(), c.mask);
    const double ms = msSince(start);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, VM_ERR_TASK_WAIT);
    // The margin of a tenth allows for a wait that begins partway through a tick.
    EXPECT_GE(ms, waitSpanMs() * 0.9);
    // The time-out line, then bits 1 and 11; bit 19 is not reported.
    EXPECT_EQ(errorLines(), 3);
  }
}

// The tasks change different bits of the same word. If the update were a plain read, change and
// write, one task could write back an old value and wipe out a neighbour's bit.
TEST_F(EngineTasks, BitsOfTasksThatStartAndEndTogetherAreNotLost) {
  EngineFixture engine("/h");
  struct Toggler {
    EngineContext* ctx;
    uint32_t bit;
  };
  static constexpr int kTasks = 12;
  std::array<Toggler, kTasks> togglers{};
  std::array<TASK_ID, kTasks> ids{};
  // The lambda captures nothing, so it converts to the plain function pointer a task entry has to
  // be.
  auto entry = [](uintptr_t a, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                  uintptr_t, uintptr_t) -> int {
    auto* t = reinterpret_cast<Toggler*>(a);
    for (int i = 0; i < 2000; ++i) {
      markTaskStarted(t->ctx, t->bit);
      markTaskEnded(t->ctx, t->bit);
    }
    markTaskStarted(t->ctx, t->bit);  // each ends holding its bit
    return 0;
  };
  for (int i = 0; i < kTasks; ++i) {
    // Bits 4 to 15, one for each task: i = 0 gives 0x10 and i = 11 gives 0x8000.
    togglers[i] = {engine.get(), 1u << (i + 4)};
    ids[i] = taskSpawn("toggler", 40, 8, 20000, entry, reinterpret_cast<uintptr_t>(&togglers[i]), 0, 0, 0, 0, 0,
                       0, 0, 0, 0);
    ASSERT_NE(ids[i], QN_TASK_ERROR);
  }
  // Each toggler runs to its end on its own; the wait only joins it.
  for (TASK_ID id : ids) {
    taskSetCancel(id);
    ASSERT_EQ(taskWaitCancel(id), 0);
  }
  // Twelve ones shifted by four: 0xFFF << 4 is 0xFFF0. A lost final set would leave a gap in it.
  const uint32_t all = ((1u << kTasks) - 1) << 4;
  EXPECT_EQ(runningTaskBits(engine.get()), all);
}

TEST_F(EngineTasks, TheAudioStopIsSentMarkedAndWaitedFor) {
  EngineFixture engine("/h");
  errno = 0;
  EXPECT_EQ(stopAudioTask(engine.get()), -1) << "no audio task queue";
  EXPECT_EQ(errno, VM_ERR_NO_AUDIO_TASK);

  // One slot is enough, since the task takes the first stop out before the second is sent.
  engine->audioTaskQueue = msgQCreate(1, 32, 0);
  AudioTask audio{engine.get()};
  const TASK_ID id = spawnEngineTask(engine.get(), TASK_PLAY_AUDIO, audioTaskEntry, reinterpret_cast<uintptr_t>(&audio));
  ASSERT_NE(id, QN_TASK_ERROR);
  EXPECT_EQ(stopAudioTask(engine.get()), 0);
  EXPECT_EQ(audio.command.load(), 1u);
  EXPECT_EQ(audio.stopSeenMarked.load(), 1);
  EXPECT_EQ(engine->audioStopInProgress, 0u);
  // 0x60 joins the play bit 0x40 and the record bit 0x20, the two tasks an audio stop waits for.
  EXPECT_EQ(runningTaskBits(engine.get()) & 0x60, 0u);

  // A recorder that never ends: the wait fails with a warning.
  markTaskStarted(engine.get(), 0x20);
  loggerCaptureClear();
  // The play task is gone, so this stop stays unread in the queue, and bit 0x20 keeps the wait
  // from succeeding.
  EXPECT_EQ(stopAudioTask(engine.get()), -1);
  bool warned = false;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) warned |= e.level == 4;
  EXPECT_TRUE(warned);
  markTaskEnded(engine.get(), 0x20);
  // A cleared bit does not mean the thread has finished, so it is joined before its queue is
  // deleted.
  taskWaitCancel(id);
  msgQDelete(engine->audioTaskQueue);
}

TEST_F(EngineTasks, StopMessagesGoToTheQueuesThatExist) {
  struct Case {
    uint32_t softwareOnly, displayMode;
    bool urgent;
  };
  // A nonzero softwareOnlyModel or display mode 2 makes the play stop urgent; display mode 1 does
  // not.
  const Case cases[] = {{0, 0, false}, {1, 0, true}, {0, 2, true}, {0, 1, false}};
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    engine->softwareOnlyModel = c.softwareOnly;
    engine->videoDisplayMode = c.displayMode;
    engine->multicamFeederQueue = msgQCreate(4, 32, 0);
    engine->fireWireRecordQueue = msgQCreate(4, 32, 0);
    // Something already waits in each queue: urgency decides what comes first.
    const auto earlier = words({99}, 32);
    msgQSend(engine->multicamFeederQueue, earlier.data(), 32, 0, 0);
    msgQSend(engine->fireWireRecordQueue, earlier.data(), 24, 0, 0);

    // No task bit is set in this engine, so the wait after the messages ends at once.
    EXPECT_EQ(stopEngineTasks(engine.get(), 0x10001), 0);
    EXPECT_EQ(engine->stopFlags, 0x10001u);
    // An urgent stop carries the command 1 alone; the ordinary one also carries the stop flags in
    // its third word.
    const auto playStop = c.urgent ? words({1}, 32) : words({1, 0, 0x10001, 0, 0}, 32);
    if (c.urgent) {
      EXPECT_EQ(receive(engine->multicamFeederQueue), playStop);
      EXPECT_EQ(receive(engine->multicamFeederQueue), earlier);
    } else {
      EXPECT_EQ(receive(engine->multicamFeederQueue), earlier);
      EXPECT_EQ(receive(engine->multicamFeederQueue), playStop);
    }
    // The record stop is 24 bytes with 201 first, always at the head.
    EXPECT_EQ(receive(engine->fireWireRecordQueue), words({201}, 24));
    // The earlier message is left behind the record stop, so the stop was put in front and
    // replaced nothing.
    EXPECT_EQ(receive(engine->fireWireRecordQueue).size(), 24u);
    msgQDelete(engine->multicamFeederQueue);
    msgQDelete(engine->fireWireRecordQueue);
  }
}

namespace {
// The stop hooks capture nothing and reach the call list through this pointer. It points to a
// local of the test below and is valid only while that test runs.
std::vector<std::string>* stopCalls;
int recordStop(const char* which) {
  stopCalls->push_back(which);
  return 0;
}
}  // namespace

TEST_F(EngineTasks, ThePlaySideStopFollowsWhatRuns) {
  std::vector<std::string> calls;
  stopCalls = &calls;
  struct Case {
    uint32_t multicam;
    bool recording;
    std::vector<std::string> expected;
  };
  // Multicam wins over recording, and audio stops before it. Without multicam a running recorder
  // is stopped, and the frame player is the choice when neither applies. Comparing vectors checks
  // the order too.
  const Case cases[] = {
      {1, false, {"audio", "multicam"}},
      {1, true, {"audio", "multicam"}},
      {0, true, {"firewire"}},
      {0, false, {"frames"}},
  };
  for (const Case& c : cases) {
    calls.clear();
    EngineFixture engine("/h");
    engine->multicamActive = c.multicam;
    if (c.recording) markTaskStarted(engine.get(), RECORD_FIREWIRE_BIT);
    engine->stopAudioPlayback = [](EngineContext*) { return recordStop("audio"); };
    engine->stopMulticam = [](EngineContext*) { return recordStop("multicam"); };
    engine->stopFireWireRecord = [](EngineContext*) { return recordStop("firewire"); };
    engine->stopFramePlayer = [](EngineContext*) { return recordStop("frames"); };
    // The recorder's bit is outside the default mask: the stop still succeeds.
    EXPECT_EQ(stopEngineTasks(engine.get(), 0), 0);
    EXPECT_EQ(calls, c.expected);
  }
}

TEST_F(EngineTasks, HostStopsAndPause) {
  errno = 0;
  EXPECT_EQ(vmStop(nullptr), -1) << "no engine open";
  EXPECT_EQ(errno, VM_ERR_NO_ENGINE);
  EngineFixture engine("/h");
  // At 25 frames per second half a frame lasts 20 ms, the unit of the delay timed further down.
  engine->framesPerSecond = 25;
  loggerCaptureClear();
  EXPECT_EQ(vmStop(nullptr), 0) << "0 is the current engine";
  EXPECT_EQ(engine->stopFlags, 0x10000u);
  EXPECT_EQ(loggerCapturedFor(VM_MODULE).size(), 2u) << "a line before and after";
  EXPECT_EQ(vmStop2(engine.get(), 0x1), 0);
  // The flags passed in are joined with 0x10000, the value vmStop leaves on its own: 0x1 becomes
  // 0x10001.
  EXPECT_EQ(engine->stopFlags, 0x10001u);

  EXPECT_EQ(vmPause(nullptr), -1) << "the pause needs its handle";
  // Without a compositor the pause is a stop with flags 0.
  EXPECT_EQ(vmPause(engine.get()), 0);
  EXPECT_EQ(engine->stopFlags, 0u);
  // With one it gets the pause at the head of its queue, two half frames first.
  engine->multicamCompositorQueue = msgQCreate(4, 32, 0);
  const auto earlier = words({5}, 32);
  msgQSend(engine->multicamCompositorQueue, earlier.data(), 32, 0, 0);
  const auto start = Clock::now();
  EXPECT_EQ(vmPause(engine.get()), 0);
  EXPECT_GE(msSince(start), 19.0);
  // The pause, command 11, overtakes the message with 5 that was queued before it.
  EXPECT_EQ(receive(engine->multicamCompositorQueue), words({11}, 32));
  EXPECT_EQ(receive(engine->multicamCompositorQueue), earlier);
  msgQDelete(engine->multicamCompositorQueue);

  // A task that does not stop makes the host's stop fail.
  markTaskStarted(engine.get(), 0x8);
  // Bit 0x8 belongs to the default mask 0x86EF and nothing clears it, so the wait inside the stop
  // runs out.
  EXPECT_EQ(vmStop(engine.get()), -1);
  markTaskEnded(engine.get(), 0x8);
}
