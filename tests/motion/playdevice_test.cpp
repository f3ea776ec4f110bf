#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "enginecontext.h"
#include "logger_capture.h"
#include "playdevice.h"
#include "qnwinplay_test.h"

namespace {

class EnginePlayDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    qnwinplayTestReset();
    loggerCaptureClear();
  }
  void TearDown() override { qnwinplayTestReset(); }
};

}  // namespace

TEST(PlayWindowFlagsTest, FollowThePlayFlagsAndTheRequestedType) {
  struct Case {
    uint32_t playFlags, requested, flags;
  };
  const Case cases[] = {
      {0, 0, 8}, {0x4000, 0, 2 | 8}, {0x4000, 2, 2 | 4}, {0, 1, 0}, {0, 3, 0}, {0x4001, 3, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(playWindowFlags(c.playFlags, c.requested), c.flags) << std::hex << c.playFlags << " " << c.requested;
}

TEST_F(EnginePlayDevice, AnAudioDeviceStartsWithoutDelayAndIsStoppedBeforeItCloses) {
  PLAYBACK_HANDLE h = openAudioDevice();
  ASSERT_NE(h, 0u);
  PlaybackDeviceInfo info{};
  ASSERT_EQ(qnwinplayTestDevice(h, &info), 0);
  EXPECT_EQ(info.flags, PLAYBACK_OPEN_AUDIO);
  EXPECT_EQ(info.lastConfig[PLAYBACK_CONFIG_AUDIO_DELAY - PLAYBACK_CONFIG_PICTURE_OUTPUT], 0u);
  ASSERT_EQ(runDevice(h), 0);
  closeDevice(&h);
  EXPECT_EQ(h, 0u);
  const auto calls = qnwinplayTestCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].ordinal, 5);
  EXPECT_EQ(calls[calls.size() - 2].a, PLAYBACK_STATE_STOP);
  EXPECT_EQ(calls.back().ordinal, 2);
  EXPECT_EQ(qnwinplayTestOpenCount(), 0);
}

TEST_F(EnginePlayDevice, FailuresAreLoggedAndTheHandleForgotten) {
  qnwinplayTestSetFailing(1u << 1);
  EXPECT_EQ(openAudioDevice(), 0u);
  qnwinplayTestSetFailing(0);
  PLAYBACK_HANDLE h = openAudioDevice();
  loggerCaptureClear();
  qnwinplayTestSetFailing((1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7));
  uint8_t block[16] = {};
  EXPECT_EQ(configureDevice(h, PLAYBACK_CONFIG_PLAY_END, 0), -1);
  EXPECT_EQ(writeDeviceData(h, PLAYBACK_STREAM_AUDIO, block, sizeof block), -1);
  EXPECT_EQ(runDevice(h), -1);
  uint32_t queued = 77;
  EXPECT_EQ(deviceAudioQueued(h, &queued), -1);
  EXPECT_EQ(queued, 77u) << "no answer leaves the caller's value";
  EXPECT_EQ(devicePlayType(h), 0u);
  closeDevice(&h);
  EXPECT_EQ(h, 0u) << "forgotten though the close failed";
  // configure, write, run, stop and close each logged one warning.
  int warnings = 0;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) warnings += e.level == 4;
  EXPECT_EQ(warnings, 5);
  qnwinplayTestSetFailing(0);
}

TEST_F(EnginePlayDevice, QueriesReadTheDeviceProperties) {
  qnwinplayTestSetPlayType(2);
  PLAYBACK_HANDLE h = openPlaybackDevice(playWindowFlags(0, 2));
  std::vector<uint8_t> samples(4 * 100);
  const int16_t left = -1000, right = 2500;
  for (size_t i = 0; i < 100; ++i) {
    std::memcpy(&samples[i * 4], &left, 2);
    std::memcpy(&samples[i * 4 + 2], &right, 2);
  }
  ASSERT_EQ(writeDeviceData(h, PLAYBACK_STREAM_AUDIO, samples.data(), 400), 0);
  ASSERT_EQ(writeDeviceData(h, PLAYBACK_STREAM_PICTURE, samples.data(), 400), 0);
  uint32_t bytes = 0, pictures = 0, buffer = 0;
  uint16_t l = 0, r = 0;
  uint64_t position = 1;
  ASSERT_EQ(deviceBufferSize(h, &buffer), 0);
  ASSERT_EQ(deviceAudioQueued(h, &bytes), 0);
  ASSERT_EQ(devicePicturesQueued(h, &pictures), 0);
  ASSERT_EQ(deviceLevels(h, &l, &r), 0);
  ASSERT_EQ(devicePosition(h, &position), 0);
  EXPECT_EQ(buffer, PLAYBACK_BUFFER_BYTES);
  EXPECT_EQ(bytes, 400u);
  EXPECT_EQ(pictures, 1u);
  EXPECT_EQ(l, 1000);
  EXPECT_EQ(r, 2500);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(devicePlayType(h), 2u);
  // Types outside 1..3 count as 0.
  qnwinplayTestSetPlayType(4);
  EXPECT_EQ(devicePlayType(h), 0u);
  qnwinplayTestDrain(h);
  ASSERT_EQ(deviceAudioQueued(h, &bytes), 0);
  EXPECT_EQ(bytes, 0u);
  closeDevice(&h);
}
