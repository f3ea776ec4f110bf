/*
 * Drives the scrub player through start, data and stop, and checks the sound its device received.
 * Blocks carry their frame number and a tag, so each chunk heard can be matched with its place in
 * the block. The player writes silence while it has no block, and how much of it precedes the
 * sound depends on timing, so most checks begin at the first chunk that is not silent. The fixture
 * speeds the device up and stops a player that a failed test has left running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audioscrub.h"
#include "enginetasks.h"
#include "qntask_test.h"
#include "qnwinplay_test.h"
#include "vmotiontest.h"
#include "waituntil.h"

namespace {

using Chunk = std::vector<uint8_t>;

// Frames whose samples tell where they came from: block b, frame i.
std::vector<int16_t> block(uint32_t frames, int16_t tag) {
  std::vector<int16_t> v(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // Counting from 1 keeps the left sample off zero for these block lengths, so no chunk of a
    // block can pass for silence.
    v[2 * i] = static_cast<int16_t>(i + 1);
    v[2 * i + 1] = tag;
  }
  return v;
}

// Copies a full chunk, so the block must reach at least to the end of chunk index; a short rest at
// its end cannot be asked for.
Chunk chunkOf(const std::vector<int16_t>& samples, uint32_t index) {
  Chunk c(SCRUB_CHUNK_BYTES);
  std::memcpy(c.data(), samples.data() + static_cast<size_t>(index) * SCRUB_CHUNK_FRAMES * 2, c.size());
  return c;
}

const Chunk kSilence(SCRUB_CHUNK_BYTES, 0);

// The scrub task's device, once the task has opened it (its bit is set
// before the open).
PLAYBACK_HANDLE lastAudioDevice() {
  // The wait may give up, in which case the handle can still be 0; the first test checks for that.
  qntest::waitUntil([] { return scrubDevice() != 0; });
  return scrubDevice();
}

// What the device received, cut into the chunks the task writes.
std::vector<Chunk> received(PLAYBACK_HANDLE device) {
  const std::vector<uint8_t> bytes = qnwinplayTestAudio(device);
  EXPECT_EQ(bytes.size() % SCRUB_CHUNK_BYTES, 0u);
  std::vector<Chunk> chunks;
  for (size_t at = 0; at + SCRUB_CHUNK_BYTES <= bytes.size(); at += SCRUB_CHUNK_BYTES)
    chunks.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + SCRUB_CHUNK_BYTES));
  return chunks;
}

// The chunks from the first one that is not silence on.
std::vector<Chunk> fromFirstSound(const std::vector<Chunk>& chunks) {
  // Drops leading silence only; pauses after the first sound stay in, and the result is empty if
  // nothing but silence was heard.
  size_t i = 0;
  while (i < chunks.size() && chunks[i] == kSilence) ++i;
  return {chunks.begin() + static_cast<long>(i), chunks.end()};
}

// Counts silent chunks too and does not report a timeout, so callers check the number received
// themselves.
void waitForChunks(PLAYBACK_HANDLE device, size_t count) {
  qntest::waitUntil([&] { return qnwinplayTestAudio(device).size() >= count * SCRUB_CHUNK_BYTES; });
}

std::mutex levelLock;
std::vector<std::pair<uint32_t, uint32_t>> levels;
void collectLevels(uint32_t a, uint32_t b) {
  std::lock_guard<std::mutex> g(levelLock);
  levels.emplace_back(a, b);
}

class ScrubTest : public ::testing::Test {
 protected:
  ScrubTest() : engine_("home") {
    engine_->framesPerSecond = 25;
    engine_->samplesPerFrame = 1920;
    qnwinplayTestReset();
    qnwinplayTestKeepAudio(1);
    qnwinplayTestSetSpeed(20);  // a chunk plays in 2 ms
  }
  ~ScrubTest() override {
    // Needed when an assertion ended the test early. The stop is accepted only from the task that
    // started the player, and the destructor runs on the same thread as the test body.
    if (engine_->scrubTask != QN_TASK_ERROR) vmScrubStop(engine_.get(), 0);
    qnwinplayTestReset();
  }
  EngineFixture engine_;
};

TEST_F(ScrubTest, ABlockPlaysAllButItsLastChunkThenSilence) {
  uint32_t position = 0;
  const int devicesOpen = qnwinplayTestOpenCount();
  ASSERT_EQ(vmScrubStart(engine_.get(), &position, 0), 0);
  EXPECT_NE(engine_->scrubTask, QN_TASK_ERROR);
  const PLAYBACK_HANDLE device = lastAudioDevice();
  ASSERT_NE(device, 0u);
  waitForChunks(device, 3);  // silence while there is no block

  // 9,600 frames are five chunks of 1,920. A chunk plays only if the block goes on after it, so
  // chunks 0 to 3 are heard and the fifth is not.
  const auto samples = block(9600, 7);
  ASSERT_EQ(vmScrubData(engine_.get(), samples.data(), 9600, 0, SCRUB_SIGNAL_PLAYED), 0);
  // The wait ends when the chunk after the fourth is asked for: all four
  // are with the device by then. (How much silence follows before this
  // thread looks again is the scheduler's affair.)
  auto atReturn = fromFirstSound(received(device));
  ASSERT_GE(atReturn.size(), 4u);
  // Counted from what has arrived by now, so the eight further chunks must show silence after the
  // block and not a repeat.
  waitForChunks(device, received(device).size() + 8);
  ASSERT_EQ(vmScrubStop(engine_.get(), 0), 0);
  EXPECT_EQ(engine_->scrubTask, QN_TASK_ERROR);
  EXPECT_EQ(engine_->scrubQueue, 0u);
  EXPECT_EQ(engine_->scrubMutex, 0u);
  EXPECT_FALSE(runningTaskBits(engine_.get()) & SCRUB_TASK_BIT);
  EXPECT_EQ(qnwinplayTestOpenCount(), devicesOpen);

  const auto played = fromFirstSound(received(device));
  ASSERT_GE(played.size(), 8u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(played[i] == chunkOf(samples, i)) << i;
  for (size_t i = 4; i < played.size(); ++i) EXPECT_TRUE(played[i] == kSilence) << i;
  EXPECT_GT(position, 0u);

  // Started after its second write, stopped at the end.
  std::vector<uint32_t> states;
  for (const PlaybackCall& c : qnwinplayTestCalls())
    if (c.ordinal == 5 && c.handle == device) states.push_back(c.a);
  // Comparing the whole list also rules out a second run or stop on this device.
  EXPECT_EQ(states, (std::vector<uint32_t>{PLAYBACK_STATE_RUN, PLAYBACK_STATE_STOP}));
}

TEST_F(ScrubTest, RepeatsWithTheirPauses) {
  // The gap is in frames and is rounded up to whole chunks: 4,000 / 1,920 is a little over 2 and
  // gives 3 silent ones, as many as 5,760 does.
  struct Case {
    uint32_t gap;
    size_t silentChunks;
  };
  // 5,860 frames hold three full chunks with 100 frames after them; those 100 are not heard.
  const auto samples = block(3 * 1920 + 100, 3);  // three chunks a pass
  for (const Case& c : {Case{0, 0}, Case{1920, 1}, Case{4000, 3}, Case{5760, 3}}) {
    SCOPED_TRACE(c.gap);
    ASSERT_EQ(vmScrubStart(engine_.get(), nullptr, 0), 0);
    const PLAYBACK_HANDLE device = lastAudioDevice();
    ASSERT_EQ(vmScrubData(engine_.get(), samples.data(), 3 * 1920 + 100, c.gap, SCRUB_REPEAT), 0);
    waitForChunks(device, 40);
    ASSERT_EQ(vmScrubStop(engine_.get(), 0), 0);
    const auto played = fromFirstSound(received(device));
    const size_t pass = 3 + c.silentChunks;
    ASSERT_GE(played.size(), 3 * pass);
    for (size_t i = 0; i + 1 < played.size(); ++i) {  // the last may be cut by the stop
      const size_t at = i % pass;
      // With a gap of 1,920 a pass is four chunks: i = 3 is the pause and i = 4 is chunk 0 again.
      const Chunk& expected = at < 3 ? chunkOf(samples, static_cast<uint32_t>(at)) : kSilence;
      ASSERT_TRUE(played[i] == expected) << i;
    }
  }
}

TEST_F(ScrubTest, WaitsEndForShortAndRepeatingBlocks) {
  const auto samples = block(1920, 5);  // one chunk: nothing of it plays
  ASSERT_EQ(vmScrubStart(engine_.get(), nullptr, 0), 0);
  const PLAYBACK_HANDLE device = lastAudioDevice();
  // Nothing of the block is heard, yet the waiting caller must still be let go, with SCRUB_REPEAT
  // as well; otherwise the test would hang here.
  ASSERT_EQ(vmScrubData(engine_.get(), samples.data(), 1920, 0, SCRUB_SIGNAL_PLAYED), 0);
  ASSERT_EQ(vmScrubData(engine_.get(), samples.data(), 1920, 0, SCRUB_SIGNAL_PLAYED | SCRUB_REPEAT), 0);
  // 4,000 frames give two chunks a pass, and the tag 6 tells them from the earlier block's 5.
  const auto longer = block(4000, 6);
  EXPECT_TRUE(fromFirstSound(received(device)).empty());
  // A repeating block lets its caller go at the end of its first pass.
  ASSERT_EQ(vmScrubData(engine_.get(), longer.data(), 4000, 0, SCRUB_SIGNAL_PLAYED | SCRUB_REPEAT), 0);
  const auto atReturn = fromFirstSound(received(device));
  ASSERT_GE(atReturn.size(), 2u);
  EXPECT_TRUE(atReturn[0] == chunkOf(longer, 0));
  EXPECT_TRUE(atReturn[1] == chunkOf(longer, 1));
  ASSERT_EQ(vmScrubStop(engine_.get(), 0), 0);
  const auto played = fromFirstSound(received(device));
  // Without a gap the passes join directly, so even and odd chunks alternate until the stop, with
  // no silence between.
  for (size_t i = 0; i < played.size(); ++i) EXPECT_TRUE(played[i] == chunkOf(longer, i % 2)) << i;
}

TEST_F(ScrubTest, CompletionSoundsPlayEachTimeFromAFreshState) {
  const auto samples = block(5 * 1920, 9);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // A start value that play is not expected to leave behind, so the check at the end of the
    // round shows that the player wrote the position.
    uint32_t position = 0xFFFFFFFF;
    ASSERT_EQ(vmScrubStart(engine_.get(), &position, 0), 0);
    const PLAYBACK_HANDLE device = lastAudioDevice();
    ASSERT_EQ(vmScrubData(engine_.get(), samples.data(), 5 * 1920, 0, SCRUB_SIGNAL_PLAYED), 0);
    // Stops straight after the wait, without waiting for more chunks: the four audible ones must
    // have reached the device by then.
    ASSERT_EQ(vmScrubStop(engine_.get(), 0), 0);
    const auto played = fromFirstSound(received(device));
    ASSERT_GE(played.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(played[i] == chunkOf(samples, i)) << i;
    EXPECT_NE(position, 0xFFFFFFFFu);
  }
}

struct StopAttempt {
  EngineContext* ctx;
  // 1 is neither of the results the test tells apart, 0 and -1, so it marks an attempt still under
  // way. Atomic because the other task writes it.
  std::atomic<int> result{1};
};

int stopFromAnotherTask(uintptr_t a, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                        uintptr_t, uintptr_t) {
  auto* s = reinterpret_cast<StopAttempt*>(a);
  s->result = vmScrubStop(s->ctx, 0);
  return 0;
}

TEST_F(ScrubTest, OnlyTheStarterStopsAndASecondStartFails) {
  ASSERT_EQ(vmScrubStart(engine_.get(), nullptr, 0), 0);
  const TASK_ID task = engine_->scrubTask;
  EXPECT_EQ(vmScrubStart(engine_.get(), nullptr, 0), -1);
  EXPECT_EQ(engine_->scrubTask, task);

  StopAttempt attempt{engine_.get()};
  ASSERT_NE(taskSpawn("stopper", 40, 8, 20000, stopFromAnotherTask, reinterpret_cast<uintptr_t>(&attempt), 0, 0, 0,
                      0, 0, 0, 0, 0, 0),
            QN_TASK_ERROR);
  // The attempt lives on this stack and the task holds its address, so the result must be in
  // before the test goes on.
  qntest::waitUntil([&] { return attempt.result != 1; });
  EXPECT_EQ(attempt.result, -1);
  EXPECT_TRUE(runningTaskBits(engine_.get()) & SCRUB_TASK_BIT);
  const PLAYBACK_HANDLE device = lastAudioDevice();
  const size_t before = received(device).size();
  // No block was given, so these are silent chunks; their arrival shows that the refused stop left
  // the player running.
  waitForChunks(device, before + 3);
  EXPECT_GE(received(device).size(), before + 3) << "still playing";
  EXPECT_EQ(vmScrubStop(engine_.get(), 0), 0);
  EXPECT_EQ(vmScrubData(engine_.get(), nullptr, 0, 0, 0), -1) << "no player";
}

TEST_F(ScrubTest, ReportsLevelsAndLetsThemFallAtTheEnd) {
  vmSetAudioLevelCallback(engine_.get(), collectLevels);
  std::vector<int16_t> samples(3 * 1920 * 2);
  for (size_t i = 0; i < samples.size(); i += 2) {
    // The left channel alternates between 1200 and -1500, so its level must be the largest
    // magnitude, 1500, and not the largest positive sample. The right one is a steady 300.
    samples[i] = (i / 2) % 2 ? 1200 : -1500;
    samples[i + 1] = 300;
  }
  ASSERT_EQ(vmScrubStart(engine_.get(), nullptr, SCRUB_REPORT_LEVELS), 0);
  ASSERT_EQ(vmScrubData(engine_.get(), samples.data(), 3 * 1920, 0, SCRUB_REPEAT), 0);
  waitForChunks(lastAudioDevice(), 12);
  ASSERT_EQ(vmScrubStop(engine_.get(), 0), 0);
  std::lock_guard<std::mutex> g(levelLock);
  ASSERT_GE(levels.size(), 10u);
  bool sawBlock = false;
  for (const auto& l : levels) {
    EXPECT_TRUE(l == std::make_pair(0u, 0u) || l == std::make_pair(1500u, 300u));
    sawBlock = sawBlock || l.first == 1500;
  }
  EXPECT_TRUE(sawBlock);
  // The block repeats until the stop, so these ten zero reports have to come from the stopping
  // itself. The size check above keeps the subtraction from wrapping.
  for (size_t i = levels.size() - 10; i < levels.size(); ++i) EXPECT_EQ(levels[i], std::make_pair(0u, 0u));
  // The list is shared by the whole file, so it is emptied for a later run in the same process.
  levels.clear();
  vmSetAudioLevelCallback(engine_.get(), nullptr);
}

}  // namespace
