/*
 * Plays stored, in-memory and silent stretches of sound through vmPlayAudio and compares what the
 * device received with the samples expected. The fixture writes six audio GOPs whose samples
 * follow from their position, so the value of a heard pair can be computed from its index. A test
 * fills the segment list, starts the play, waits for the end status and for the task bits to
 * clear, then reads the device's bytes. The segment source and the status callback share
 * file-level state with the tests, so it has to be set up before a start.
 */
#include "audioplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audiogop.h"
#include "enginetasks.h"
#include "gopfixture.h"
#include "qnwinplay_test.h"
#include "waituntil.h"

namespace {

// Counts of sample pairs in a GOP, a field and a frame: 11,520 pairs are 6 frames of 1,920 or 12
// fields of 960.
constexpr uint32_t G = 11520, S = 960, F = 1920;  // 48,000 Hz at 25 frames a second
// At 6 frames each these hold frames 0 to 35; the error cases ask for frames 60 and 6000, beyond
// them.
constexpr uint32_t STORED_GOPS = 6;

// The stored tone: sample pair n (counted from the first stored GOP) holds
// two different tones, so that a swap or a shift shows.
int16_t left(uint32_t n) { return static_cast<int16_t>(std::lround(9000 * std::sin(n * 0.0131))); }
int16_t right(uint32_t n) { return static_cast<int16_t>(std::lround(5000 * std::sin(n * 0.0517 + 1))); }

std::mutex lock;
std::vector<std::pair<int32_t, int32_t>> statuses;
void recordStatus(int32_t code, int32_t value) {
  std::lock_guard<std::mutex> g(lock);
  statuses.emplace_back(code, value);
}
// Returns a copy, so the lock is free again before a test compares and a running play can go on
// reporting.
std::vector<std::pair<int32_t, int32_t>> statusesSoFar() {
  std::lock_guard<std::mutex> g(lock);
  return statuses;
}

// Has no lock of its own: fill it before vmPlayAudio and leave it alone until the play has ended,
// since segmentSource reads it meanwhile.
std::vector<AudioSegment> segments;
std::atomic<size_t> nextSegment{0};
std::atomic<int> segmentDelayMs{0};
// Hands out one entry a call with 0, then returns 1 once the list is used up. The index is taken
// after the delay and keeps growing past the end, so later calls return 1 too until a test sets it
// back to 0.
int32_t segmentSource(AudioSegment* s) {
  std::this_thread::sleep_for(std::chrono::milliseconds(segmentDelayMs.load()));
  const size_t i = nextSegment.fetch_add(1);
  if (i >= segments.size()) return 1;
  *s = segments[i];
  return 0;
}
AudioSegment stretch(uint32_t first, uint32_t frames) {
  AudioSegment s{};
  s.first = first;
  s.count = frames;
  return s;
}

class AudioPlayback : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    ASSERT_EQ(ctx()->samplesPerAudioGop, G);
    qnwinplayTestReset();
    qnwinplayTestKeepAudio(1);
    qnwinplayTestSetSpeed(40);
    {
      std::lock_guard<std::mutex> g(lock);
      statuses.clear();
    }
    segments.clear();
    nextSegment = 0;
    segmentDelayMs = 0;
    ASSERT_EQ(vmSetStatusCallback(ctx(), recordStatus), 0);
    for (uint32_t g = 0; g < STORED_GOPS; ++g) {
      std::vector<uint8_t> gop(AUDIO_HEADER_BYTES + 4 * (G + 1) + 511, 0);
      gop[0] = 'G';
      gop[1] = 'A';
      put16(gop, AUDIO_HEADER_LENGTH, AUDIO_HEADER_BYTES);
      put32(gop, AUDIO_HEADER_SAMPLES, G);
      put32(gop, AUDIO_HEADER_DATA_LENGTH, G * 4);
      put32(gop, AUDIO_HEADER_CAPACITY, 4 * (G + 1));
      for (uint32_t f = 0; f < AUDIO_GOP_FIELDS; ++f) put16(gop, AUDIO_HEADER_FIELD_SAMPLES + 2 * f, S);
      for (uint32_t i = 0; i < G; ++i) {
        // The tone runs on across GOPs: pair 0 of GOP 1 is n = 11,520, the first pair of frame 6.
        // Left is stored before right.
        put16(gop, AUDIO_HEADER_BYTES + 4 * i, static_cast<uint16_t>(left(g * G + i)));
        put16(gop, AUDIO_HEADER_BYTES + 4 * i + 2, static_cast<uint16_t>(right(g * G + i)));
      }
      ASSERT_EQ(vmWriteAudioGOP(ctx(), gop.data(), 0), 0);
    }
    // The host's references make them part of its storyboard.
    ASSERT_EQ(vmAllocFramesAV(ctx(), 0, 6 * STORED_GOPS, 2), 0);
  }
  void TearDown() override {
    vmStop(ctx());
    EXPECT_EQ(runningTaskBits(ctx()) & 0x40040, 0u);
    qnwinplayTestReset();
  }
  // The end status alone does not show that the tasks are gone, so both bits must be clear as
  // well. Clear the statuses before each play: an end left from an earlier one would meet the
  // first condition.
  bool waitForEnd() {
    return qntest::waitUntil([this] {
      const auto s = statusesSoFar();
      return !s.empty() && s.back() == std::make_pair(1, 0) && (runningTaskBits(ctx()) & 0x40040) == 0;
    });
  }
  // The device's samples as pairs.
  std::vector<std::pair<int16_t, int16_t>> heard(PLAYBACK_HANDLE device) const {
    const std::vector<uint8_t> bytes = qnwinplayTestAudio(device);
    std::vector<std::pair<int16_t, int16_t>> pairs(bytes.size() / 4);
    // Four bytes make one pair. The copy avoids reading 16-bit values through a byte pointer.
    for (size_t i = 0; i < pairs.size(); ++i) {
      std::memcpy(&pairs[i].first, &bytes[4 * i], 2);
      std::memcpy(&pairs[i].second, &bytes[4 * i + 2], 2);
    }
    return pairs;
  }
};

}  // namespace

TEST(AudioStretches, GopPartsAndDelayShifts) {
  // A stretch of n frames from frame a, and the GOP, first and last frame (inclusive) of each part
  // expected. For 13+2, 13 = 2 x 6 + 1 gives GOP 2, frames 1 to 2; 3+15 ends on frame 17, the last
  // of GOP 2, and so has three parts.
  struct Part {
    uint32_t a, n;
    std::vector<GopPart> parts;
  };
  const Part parts[] = {
      {10, 8, {{1, 4, 5}, {2, 0, 5}}},  // 2 frames (fields 8-11) of GOP 1, all of GOP 2
      {0, 6, {{0, 0, 5}}},
      {5, 1, {{0, 5, 5}}},
      {3, 15, {{0, 3, 5}, {1, 0, 5}, {2, 0, 5}}},
      {13, 2, {{2, 1, 2}}},
  };
  for (const Part& p : parts) {
    ASSERT_EQ(stretchGopCount(p.a, p.n), p.parts.size()) << p.a << "+" << p.n;
    for (uint32_t k = 0; k < p.parts.size(); ++k) {
      const GopPart g = stretchGopPart(p.a, p.n, k);
      EXPECT_EQ(g.gop, p.parts[k].gop) << p.a << "+" << p.n << " #" << k;
      EXPECT_EQ(g.firstFrame, p.parts[k].firstFrame) << p.a << "+" << p.n << " #" << k;
      EXPECT_EQ(g.lastFrame, p.parts[k].lastFrame) << p.a << "+" << p.n << " #" << k;
    }
  }
  // A positive delay is rounded up to whole silent frames and the excess is skipped: 50 ms is 1.25
  // frames, so 2 x 1,920 - 1,440 = 2,400 pairs, which is 50 ms. A negative one only skips: -100 ms
  // is 2.5 frames, or 4,800 pairs.
  struct Delay {
    int32_t ms;
    double fps;
    uint32_t perFrame, silence, skip;
  };
  const Delay delays[] = {
      {50, 25, 1920, 2, 1440},  // 2 frames of 40 ms less 0.75 of a frame
      {40, 25, 1920, 1, 0},     {0, 25, 1920, 0, 0},   {-20, 25, 1920, 0, 960},
      {-100, 25, 1920, 0, 4800}, {10, 30000.0 / 1001, 1601, 1, 1121},  // 1 - 10 / 33.367 of 1,601
  };
  for (const Delay& d : delays) {
    // No case expects 99, so an output left unwritten shows even where 0 is expected.
    uint32_t silence = 99, skip = 99;
    audioDelayShift(d.ms, d.fps, d.perFrame, &silence, &skip);
    EXPECT_EQ(silence, d.silence) << d.ms;
    EXPECT_EQ(skip, d.skip) << d.ms;
  }
}

TEST_F(AudioPlayback, StoredToneReachesTheDeviceSampleExactWithTheDelay) {
  struct Case {
    int32_t delayMs;
    uint32_t zeros;  // silent pairs in front
    uint32_t from;   // the first tone pair heard, counted from frame 10
  };
  const Case cases[] = {{0, 0, 0}, {50, 2 * F - 1440, 0}, {-20, 0, S}, {-100, 0, 4800}};
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> g(lock);
      statuses.clear();
    }
    qnwinplayTestReset();
    qnwinplayTestKeepAudio(1);
    qnwinplayTestSetSpeed(40);
    // The field is unsigned, so a negative delay goes in as its 32-bit two's complement pattern.
    // It is set before the start, as the play has to begin with the shift.
    ctx()->audioDelay = static_cast<uint32_t>(c.delayMs);
    segments = {stretch(10, 8)};
    nextSegment = 0;
    ASSERT_EQ(vmPlayAudio(ctx(), segmentSource, 0x10), 0) << c.delayMs;
    // Keep the handle now: the stop sets the context's field to 0, while heard() needs the device
    // that this play used.
    const PLAYBACK_HANDLE device = ctx()->audioOutputDevice;
    ASSERT_NE(device, 0u);
    ASSERT_TRUE(waitForEnd()) << c.delayMs;
    EXPECT_EQ(statusesSoFar(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}})) << c.delayMs;
    const auto pairs = heard(device);
    // Eight frames are 15,360 pairs; 50 ms makes that 17,760 and -100 ms leaves 10,560.
    ASSERT_EQ(pairs.size(), c.zeros + 8 * F - c.from) << c.delayMs;
    int wrong = 0;
    for (uint32_t i = 0; i < c.zeros; ++i) wrong += pairs[i] != std::pair<int16_t, int16_t>(0, 0);
    // The two words of every stored sample frame are exchanged on the way.
    for (uint32_t i = c.zeros; i < pairs.size(); ++i) {
      const uint32_t n = 10 * F + c.from + (i - c.zeros);
      wrong += pairs[i] != std::pair<int16_t, int16_t>(right(n), left(n));
    }
    EXPECT_EQ(wrong, 0) << c.delayMs;
    ASSERT_EQ(vmStop(ctx()), 0);
    EXPECT_EQ(ctx()->audioOutputDevice, 0u) << "closed by the stop";
  }
  ctx()->audioDelay = 0;
}

TEST_F(AudioPlayback, SilenceAndMemoryStretchesBetweenStoredOnes) {
  std::vector<int16_t> memory(2 * 3000);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<int16_t>(i % 2 ? -int(i) : int(i));
  AudioSegment fromMemory{};
  // With flag 0x40, first is an address and count is in sample pairs instead of frames. The
  // segment holds just the pointer, so the vector has to outlive the play.
  fromMemory.first = reinterpret_cast<uintptr_t>(memory.data());
  fromMemory.count = 3000;
  fromMemory.flags = 0x40;
  // A first frame of 0xFFFFFFFF asks for silence, here two frames of it. The whole play is 1,920 +
  // 3,840 + 3,000 + 1,920 pairs.
  segments = {stretch(0, 1), stretch(0xFFFFFFFF, 2), fromMemory, stretch(30, 1)};
  ASSERT_EQ(vmPlayAudio(ctx(), segmentSource, 0x10), 0);
  const PLAYBACK_HANDLE device = ctx()->audioOutputDevice;
  ASSERT_TRUE(waitForEnd());
  const auto pairs = heard(device);
  ASSERT_EQ(pairs.size(), F + 2 * F + 3000 + F);
  EXPECT_EQ(pairs[5], (std::pair<int16_t, int16_t>(right(5), left(5))));
  for (uint32_t i = F; i < 3 * F; i += 97) EXPECT_EQ(pairs[i], (std::pair<int16_t, int16_t>(0, 0))) << i;
  for (uint32_t i = 0; i < 3000; i += 101)
    EXPECT_EQ(pairs[3 * F + i], (std::pair<int16_t, int16_t>(memory[2 * i + 1], memory[2 * i]))) << i;
  // The memory stretch is no whole number of frames, so this shows that the next stored one
  // follows it directly, without padding.
  EXPECT_EQ(pairs[3 * F + 3000 + 7], (std::pair<int16_t, int16_t>(right(30 * F + 7), left(30 * F + 7))));
}

TEST_F(AudioPlayback, ReaderErrorsEndThePlayWithTheirStatus) {
  struct Case {
    const char* what;
    AudioSegment segment;
    int32_t err;  // 0: only the end
  };
  // Frame 60 lies in GOP 10, for which the fixture has allocated no frames. For -1 just the status
  // code is checked, not the value that comes with it.
  const Case cases[] = {
      {"no audio at all", {}, 0},
      {"a GOP without references", stretch(60, 2), 0x1460D02},
      {"beyond the directory", stretch(6000, 2), -1},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> g(lock);
      statuses.clear();
    }
    segments.clear();
    // A good GOP goes first, so that the error strikes a play already supplied with sound. With an
    // empty list the source reports the end on its first call.
    if (c.err != 0) segments = {stretch(0, 6), c.segment};
    nextSegment = 0;
    ASSERT_EQ(vmPlayAudio(ctx(), segmentSource, 0x10), 0) << c.what;
    ASSERT_TRUE(waitForEnd()) << c.what;
    const auto s = statusesSoFar();
    if (c.err == 0) {
      EXPECT_EQ(s, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}})) << c.what;
    } else {
      // The error comes first with code 2, then the same end status as after a good play.
      ASSERT_EQ(s.size(), 2u) << c.what;
      EXPECT_EQ(s[0].first, 2) << c.what;
      if (c.err > 0) {
        EXPECT_EQ(s[0].second, c.err) << c.what;
      }
    }
    ASSERT_EQ(vmStop(ctx()), 0) << c.what;
  }
}

TEST_F(AudioPlayback, PrerollWaitGivesUpWhenNothingComesInTime) {
  segmentDelayMs = 40;  // longer than 180 ticks, shorter than the wait for the reader's end
  segments = {stretch(0, 6)};
  EXPECT_EQ(vmPlayAudio(ctx(), segmentSource, 0x10 | 0x8), -1);
  EXPECT_EQ(runningTaskBits(ctx()) & 0x40, 0u) << "the reader has ended";
  segmentDelayMs = 0;
  // The late call may have moved the index on, which would leave the next play without a segment.
  nextSegment = 0;
  ASSERT_EQ(vmStop(ctx()), 0);
  // Pre-rolled in time: the start returns once the reader is ready and the
  // sound waits for the go of the picture.
  {
    std::lock_guard<std::mutex> g(lock);
    statuses.clear();
  }
  qnwinplayTestReset();
  qnwinplayTestKeepAudio(1);
  ASSERT_EQ(vmPlayAudio(ctx(), segmentSource, 0x10 | 0x8 | 0x10000), 0);
  EXPECT_NE(ctx()->audioTaskQueue, 0u);
  EXPECT_EQ(ctx()->audioOutputDevice, 0u) << "no device of its own";
  vmStop(ctx());
  EXPECT_EQ(runningTaskBits(ctx()) & 0x40040, 0u);
}

TEST_F(AudioPlayback, StopEndsALongPlayAtOnce) {
  qnwinplayTestSetSpeed(1);
  // 50 x 36 frames are 72 seconds at 25 frames a second, and speed 1 keeps them that long.
  segments.assign(50, stretch(0, 36));
  const int openBefore = qnwinplayTestOpenCount();
  ASSERT_EQ(vmPlayAudio(ctx(), segmentSource, 0x10), 0);
  // The play is under way once its own device has sound.
  ASSERT_TRUE(qntest::waitUntil([this] {
    // The play may set the handle while this thread looks, hence the atomic load; 0 means that no
    // device is open yet.
    PlaybackDeviceInfo info{};
    const PLAYBACK_HANDLE device = std::atomic_ref<PLAYBACK_HANDLE>(ctx()->audioOutputDevice).load();
    return device != 0 && qnwinplayTestDevice(device, &info) == 0 && info.audioBytesWritten > 0;
  }));
  const MSG_Q_ID commands = ctx()->audioTaskQueue;
  EXPECT_EQ(vmPlayAudio(ctx(), segmentSource, 0x10), -1) << "one audio task at a time";
  EXPECT_EQ(ctx()->audioTaskQueue, commands);
  // The engine's stop waits a bounded while for its tasks: one that played
  // the minute of segments out would fail it.
  ASSERT_EQ(vmStop(ctx()), 0);
  EXPECT_EQ(runningTaskBits(ctx()) & 0x40040, 0u);
  EXPECT_EQ(ctx()->audioTaskQueue, 0u);
  EXPECT_EQ(qnwinplayTestOpenCount(), openBefore) << "the own device is closed";
}
