/*
 * Exercises a playback device through its handle: data is written to an audio or a picture queue,
 * the run state lets the queues drain, and properties report queue lengths, position and levels.
 * Test hooks change the speed, force the play type or make calls fail, and expose a log of calls
 * and copies of pictures. Such state is not tied to one handle, so the fixture resets it before
 * and after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "qnwinplay.h"
#include "qnwinplay_test.h"
#include "waituntil.h"

namespace {

uint32_t query32(PLAYBACK_HANDLE h, uint32_t property) {
  // The odd start value shows up in the caller's comparison if the call reports success without
  // writing anything.
  uint32_t v = 0xDEADBEEF;
  EXPECT_EQ(controlPlaybackDevice(h, property, &v, 4), 0) << std::hex << property;
  return v;
}

std::vector<uint8_t> stereo(size_t frames, int16_t left, int16_t right) {
  // A frame is 4 bytes: a 16-bit left sample, then a 16-bit right one.
  std::vector<uint8_t> b(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    std::memcpy(&b[i * 4], &left, 2);
    std::memcpy(&b[i * 4 + 2], &right, 2);
  }
  return b;
}

class PlaybackDevice : public ::testing::Test {
 protected:
  void SetUp() override { qnwinplayTestReset(); }
  void TearDown() override { qnwinplayTestReset(); }
};

}  // namespace

TEST_F(PlaybackDevice, ARunningDevicePlaysItsQueueAndAStoppedOneKeepsIt) {
  PLAYBACK_HANDLE h = openPlaybackDevice(PLAYBACK_OPEN_AUDIO);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(query32(h, PLAYBACK_PROP_BUFFER_SIZE), PLAYBACK_BUFFER_BYTES);
  auto block = stereo(4800, 100, -200);
  ASSERT_EQ(writePlaybackData(h, PLAYBACK_STREAM_AUDIO, block.data(), 19200), 0);
  ASSERT_EQ(writePlaybackData(h, PLAYBACK_STREAM_PICTURE, block.data(), 100), 0);
  // Gives a device that played while stopped the time to take something off the queue before the
  // check.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(query32(h, PLAYBACK_PROP_AUDIO_QUEUED), 19200u) << "stopped: nothing plays";
  EXPECT_EQ(query32(h, PLAYBACK_PROP_PICTURES_QUEUED), 1u);
  qnwinplayTestSetSpeed(1000);  // a tenth of a second of audio in 0.1 ms
  ASSERT_EQ(setPlaybackState(h, PLAYBACK_STATE_RUN), 0);
  uint64_t position = 0;
  // The device plays on its own thread, as late as the machine lets it.
  qntest::waitUntil([&] {
    // The position is read only once both queues are empty, because && stops at the first false
    // term; until then it stays 0.
    return query32(h, PLAYBACK_PROP_AUDIO_QUEUED) == 0 && query32(h, PLAYBACK_PROP_PICTURES_QUEUED) == 0 &&
           controlPlaybackDevice(h, PLAYBACK_PROP_POSITION, &position, 8) == 0 && position >= 9000;
  });
  // The result of the wait is not used; if it timed out, these checks show which queue was still
  // filled.
  EXPECT_EQ(query32(h, PLAYBACK_PROP_AUDIO_QUEUED), 0u);
  EXPECT_EQ(query32(h, PLAYBACK_PROP_PICTURES_QUEUED), 0u);
  ASSERT_EQ(controlPlaybackDevice(h, PLAYBACK_PROP_POSITION, &position, 8), 0);
  EXPECT_GE(position, 9000u) << "the position runs on past a drained queue";
  ASSERT_EQ(setPlaybackState(h, PLAYBACK_STATE_STOP), 0);
  ASSERT_EQ(configurePlaybackDevice(h, PLAYBACK_CONFIG_PLAY_END, 0), 0);
  ASSERT_EQ(controlPlaybackDevice(h, PLAYBACK_PROP_POSITION, &position, 8), 0);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(closePlaybackDevice(h), 0);
  EXPECT_EQ(closePlaybackDevice(h), -1);
  EXPECT_EQ(qnwinplayTestOpenCount(), 0);
}

TEST_F(PlaybackDevice, LevelsArePeaksOfEachChannel) {
  PLAYBACK_HANDLE h = openPlaybackDevice(PLAYBACK_OPEN_AUDIO);
  auto block = stereo(64, -32768, 1234);
  std::memcpy(&block[40], "\x10\x27", 2);  // left sample 10: 10,000
  ASSERT_EQ(writePlaybackData(h, PLAYBACK_STREAM_AUDIO, block.data(), static_cast<uint32_t>(block.size())), 0);
  uint16_t left = 0, right = 0;
  ASSERT_EQ(controlPlaybackDevice(h, PLAYBACK_PROP_LEVEL_LEFT, &left, 2), 0);
  ASSERT_EQ(controlPlaybackDevice(h, PLAYBACK_PROP_LEVEL_RIGHT, &right, 2), 0);
  // The magnitude of -32768 is 32768, reported as 32767, the largest signed 16-bit value. The
  // 10,000 at sample 10 is smaller and leaves the peak alone.
  EXPECT_EQ(left, 32767);
  EXPECT_EQ(right, 1234);
  closePlaybackDevice(h);
}

TEST_F(PlaybackDevice, PlayTypeFollowsTheOpenFlagsUnlessSet) {
  struct Case {
    uint32_t flags;
    int forced;
    uint32_t type;
  };
  // A forced type of -1 leaves the choice to the open flags; the other values win over them, so
  // TYPE_2 with 7 forced gives 7.
  const Case cases[] = {{PLAYBACK_OPEN_NO_AUDIO | PLAYBACK_OPEN_TYPE_AUTO, -1, 1},
                        {PLAYBACK_OPEN_TYPE_2, -1, 2},
                        {0, 3, 3},
                        {PLAYBACK_OPEN_TYPE_2, 7, 7}};
  for (const Case& c : cases) {
    qnwinplayTestSetPlayType(c.forced);
    PLAYBACK_HANDLE h = openPlaybackDevice(c.flags);
    EXPECT_EQ(query32(h, PLAYBACK_PROP_PLAY_TYPE), c.type) << c.flags << " " << c.forced;
    closePlaybackDevice(h);
  }
}

TEST_F(PlaybackDevice, BadCallsFailAndAreRecorded) {
  PLAYBACK_HANDLE h = openPlaybackDevice(PLAYBACK_OPEN_NO_AUDIO);
  uint8_t small[2];
  uint8_t wide[8];
  EXPECT_EQ(controlPlaybackDevice(h, PLAYBACK_PROP_AUDIO_QUEUED, small, 2), -1);
  EXPECT_EQ(controlPlaybackDevice(h, PLAYBACK_PROP_POSITION, wide, 4), -1);
  EXPECT_EQ(controlPlaybackDevice(h, 0xFA2, wide, 8), -1);
  EXPECT_EQ(configurePlaybackDevice(h, 0x69, 0), -1);
  EXPECT_EQ(setPlaybackState(h, 1), -1);
  EXPECT_EQ(writePlaybackData(h, 2, wide, 8), -1);
  EXPECT_EQ(writePlaybackData(h + 100, PLAYBACK_STREAM_AUDIO, wide, 8), -1);
  ASSERT_EQ(configurePlaybackDevice(h, PLAYBACK_CONFIG_COLOR_BOOST, 1), 0);
  // Bit 3 stands for the call with ordinal 3, configurePlaybackDevice, as the last entry of the
  // log confirms below.
  qnwinplayTestSetFailing(1u << 3);
  EXPECT_EQ(configurePlaybackDevice(h, PLAYBACK_CONFIG_AUDIO_DELAY, 0), -1);
  PlaybackDeviceInfo info{};
  ASSERT_EQ(qnwinplayTestDevice(h, &info), 0);
  EXPECT_EQ(info.lastConfig[3], 1u);
  // AUDIO_DELAY was refused, so its slot keeps the value it had before, while slot 3 holds the 1
  // from COLOR_BOOST.
  EXPECT_EQ(info.lastConfig[1], 0xFFFFFFFFu) << "a failed call changes nothing";
  const auto calls = qnwinplayTestCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().ordinal, 1);
  EXPECT_EQ(calls.front().a, PLAYBACK_OPEN_NO_AUDIO);
  EXPECT_EQ(calls.back().ordinal, 3);
  EXPECT_EQ(calls.back().result, -1);
  qnwinplayTestSetFailing(0);
  closePlaybackDevice(h);
}

TEST_F(PlaybackDevice, KeptPicturesAreCopiesInTheOrderWritten) {
  const PLAYBACK_HANDLE h = openPlaybackDevice(PLAYBACK_OPEN_NO_AUDIO);
  ASSERT_NE(h, 0u);
  std::vector<uint8_t> picture = {1, 2, 3};
  ASSERT_EQ(writePlaybackData(h, PLAYBACK_STREAM_PICTURE, picture.data(), 3), 0);
  EXPECT_TRUE(qnwinplayTestPictures(h).empty()) << "nothing kept before it is asked for";
  qnwinplayTestKeepPictures(1);
  ASSERT_EQ(writePlaybackData(h, PLAYBACK_STREAM_PICTURE, picture.data(), 3), 0);
  // Reusing the buffer proves the copy: had the device kept only a pointer, the first kept picture
  // would no longer read 1, 2, 3.
  picture = {9, 8};
  ASSERT_EQ(writePlaybackData(h, PLAYBACK_STREAM_PICTURE, picture.data(), 2), 0);
  ASSERT_EQ(closePlaybackDevice(h), 0);
  // Kept pictures can still be read by the old handle after closing; the reset below is what drops
  // them.
  const std::vector<std::vector<uint8_t>> kept = qnwinplayTestPictures(h);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(kept[1], (std::vector<uint8_t>{9, 8}));
  qnwinplayTestReset();
  EXPECT_TRUE(qnwinplayTestPictures(h).empty());
}
