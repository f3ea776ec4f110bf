// The completion sound played end to end: an MP3 made by ffmpeg at test time
// is decoded by the easy decoder the player finds by name, and its samples
// reach the playback device through the motion engine's scrub player.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pfile_test.h"
#include "qnwinplay_test.h"
#include "vmotion.h"
#include "vreq_test_support.h"
#include "vreqbase.h"
#include "zxfeature.h"
#include "waituntil.h"

namespace {

using namespace vreqtest;

// Left-channel samples of everything the devices received, silence trimmed.
std::vector<int16_t> playedLeft() {
  std::vector<int16_t> left;
  std::vector<PLAYBACK_HANDLE> seen;
  for (const PlaybackCall& c : qnwinplayTestCalls()) {
    if (c.handle == 0 || std::find(seen.begin(), seen.end(), c.handle) != seen.end()) continue;
    seen.push_back(c.handle);
    const std::vector<uint8_t> bytes = qnwinplayTestAudio(c.handle);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
      left.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  size_t a = 0, b = left.size();
  while (a < b && left[a] == 0) ++a;
  while (b > a && left[b - 1] == 0) --b;
  return {left.begin() + static_cast<long>(a), left.begin() + static_cast<long>(b)};
}

TEST(DingDongPlay, ADecodedToneReachesThePlaybackDevice) {
  TempHome home;
  const std::string sound = home.file("complete.mp3").string();
  const std::string command =
      "ffmpeg -loglevel error -y -f lavfi -i 'sine=frequency=1000:sample_rate=48000:duration=1' -ac 2 -c:a libmp3lame "
      "-b:a 128k '" +
      sound + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  pfTestReset();
  pfTestSetInitSizeMB(2049);
  ASSERT_EQ(zxfeatureInit(), 0);
  zxfeatureSet(FEATURE_NTSC, 0);
  qnwinplayTestReset();
  qnwinplayTestKeepAudio(1);
  const std::string partition = (home.root() / "video0").string();
  EngineHandle engine = vmOpen(partition.c_str(), 0);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(vreqInit(), 0);
  vreq::library().completionSound.soundSeconds = 2;  // longer than the file: all of it plays
  vreq::library().completionSound.soundRepeats = 1;

  vreqDingDong();
  // The player raises its flag only once the sound is decoded, which on a
  // loaded machine can take longer than the call waits: the end awaited is
  // sound on the device and the flag down again.
  EXPECT_TRUE(qntest::waitUntil([] { return !playedLeft().empty() && vreq::library().soundPlayerRunning != 1; }));
  vreqStopDingDong();
  const std::vector<int16_t> left = playedLeft();
  vreqExit();
  vmClose(engine);
  zxfeatureExit();
  pfTestReset();

  // One second of sound, less what the encoder's start-up leaves silent.
  EXPECT_NEAR(static_cast<double>(left.size()), 48000.0, 2400.0);
  // The tone's period, as the median distance of upward zero crossings (robust
  // to the joins between the player's blocks).
  std::vector<size_t> periods;
  size_t previous = 0;
  for (size_t i = 0; i + 1 < left.size(); ++i)
    if (left[i] < 0 && left[i + 1] >= 0) {
      if (previous != 0) periods.push_back(i - previous);
      previous = i;
    }
  ASSERT_GT(periods.size(), 900u);
  std::nth_element(periods.begin(), periods.begin() + static_cast<long>(periods.size() / 2), periods.end());
  EXPECT_EQ(periods[periods.size() / 2], 48u);  // 1 kHz at 48,000 frames a second
}

}  // namespace
