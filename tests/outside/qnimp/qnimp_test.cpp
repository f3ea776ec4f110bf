// The easy MP3 decoder over libmpg123, on MP3 files ffmpeg makes at test time:
// whatever the file's rate and channels, 48,000 16-bit stereo frames a second
// come out, and a tone keeps its pitch.
#include "qnimp.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Qnimp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qnimpXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A sine tone of the given frequency and length, encoded by ffmpeg.
  std::string tone(int hertz, double seconds, int rate, int channels) {
    const std::string path =
        (dir_ / ("tone" + std::to_string(rate) + "_" + std::to_string(channels) + ".mp3")).string();
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i 'sine=frequency=" + std::to_string(hertz) +
                                ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                                "' -ac " + std::to_string(channels) + " -c:a libmp3lame -b:a 128k '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  fs::path dir_;
};

// Frequency of the left channel from its upward zero crossings.
double pitch(const std::vector<int16_t>& frames, size_t count) {
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = count / 10; i + 1 < count * 9 / 10; ++i) {
    if (frames[2 * i] < 0 && frames[2 * (i + 1)] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * 48000.0 / static_cast<double>(last - first) : 0.0;
}

TEST_F(Qnimp, DecodesToStereoAt48000) {
  struct Case {
    int rate, channels;
  };
  for (const Case c : {Case{48000, 2}, Case{44100, 1}, Case{32000, 2}}) {
    const std::string path = tone(1000, 2.0, c.rate, c.channels);
    LameEasyDecoder* d = lameEasyDecoderInit(path.c_str(), 1);
    ASSERT_NE(d, nullptr) << c.rate;
    std::vector<int16_t> frames(2 * 3 * 48000);
    const uint32_t got = lameEasyDecoderRead(d, frames.data(), 3 * 48000);
    EXPECT_EQ(lameEasyDecoderRead(d, frames.data(), 100), 0u);  // the end of the file
    lameEasyDecoderExit(d);
    // Two seconds, give or take the encoder's start-up and padding: up to two
    // MP3 frames of 1,152 samples at the file's rate.
    EXPECT_NEAR(static_cast<double>(got), 96000.0, 2 * 1152.0 * 48000 / c.rate) << c.rate;
    EXPECT_NEAR(pitch(frames, got), 1000.0, 5.0) << c.rate;
    // Both channels carry the tone.
    EXPECT_EQ(frames[2 * 48000], frames[2 * 48000 + 1]);
  }
}

TEST_F(Qnimp, ReadsInPiecesAndRefusesWhatIsNoMpegAudio) {
  const std::string path = tone(440, 1.0, 48000, 2);
  LameEasyDecoder* d = lameEasyDecoderInit(path.c_str(), 1);
  ASSERT_NE(d, nullptr);
  std::vector<int16_t> frames(2 * 1000);
  uint32_t total = 0;
  for (uint32_t n; (n = lameEasyDecoderRead(d, frames.data(), 1000)) > 0;) total += n;
  lameEasyDecoderExit(d);
  EXPECT_NEAR(static_cast<double>(total), 48000.0, 2400.0);

  const std::string text = (dir_ / "not.mp3").string();
  FILE* f = std::fopen(text.c_str(), "wb");
  std::fputs("this is no sound at all", f);
  std::fclose(f);
  EXPECT_EQ(lameEasyDecoderInit(text.c_str(), 1), nullptr);
  EXPECT_EQ(lameEasyDecoderInit((dir_ / "missing.mp3").string().c_str(), 1), nullptr);
  EXPECT_EQ(lameEasyDecoderInit(path.c_str(), 2), nullptr);
  EXPECT_EQ(lameEasyDecoderRead(nullptr, frames.data(), 10), 0u);
  lameEasyDecoderExit(nullptr);
}

}  // namespace
