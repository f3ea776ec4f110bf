#include "encaudio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "encaudio_test.h"

namespace {

struct Collect : audio_encoder::callback {
  std::vector<std::pair<const uint8_t*, uint32_t>> blocks;
  int answer = 0;
  int data(void* samples, uint32_t bytes) override {
    blocks.emplace_back(static_cast<const uint8_t*>(samples), bytes);
    return answer;
  }
};

std::string writeInput(const std::vector<uint8_t>& bytes) {
  char name[] = "/tmp/encaudioXXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return name;
}

}  // namespace

TEST(EncAudio, DeliversTheInputInBlocksThatStayUntilDestruct) {
  std::vector<uint8_t> input(10 * 1000 + 6);  // a last block that is short
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const std::string path = writeInput(input);
  encaudioTestSetSource(path.c_str(), 1000, 1);
  Collect sink;
  sink.answer = -1;
  {
    encaudio enc(AUDIO_FORMAT_PCM16_STEREO, &sink, 48000, 192000, false, 0.0f, 1048576);
    EXPECT_EQ(encaudioTestLive(), 1);
    enc.start();
    enc.start_record();
    enc.wait_for_encode_finish();
    ASSERT_EQ(sink.blocks.size(), 11u);
    std::vector<uint8_t> joined;
    for (auto [p, n] : sink.blocks) joined.insert(joined.end(), p, p + n);
    EXPECT_EQ(joined, std::vector<uint8_t>(input.begin(), input.end() - 2));
    EXPECT_EQ(sink.blocks.back().second, 4u);  // whole sample frames only
    EXPECT_EQ(encaudioTestBlocksDelivered(), 11u);
    EXPECT_EQ(encaudioTestRefusals(), 11u);
    enc.stop_record();
    enc.destruct();
  }
  EXPECT_EQ(encaudioTestLive(), 0);
  std::remove(path.c_str());
}

TEST(EncAudio, StopRecordEndsADeliveryEarly) {
  const std::string path = writeInput(std::vector<uint8_t>(400000, 1));
  encaudioTestSetSource(path.c_str(), 4, 5);
  Collect sink;
  encaudio enc(AUDIO_FORMAT_PCM16_STEREO, &sink, 48000, 192000, false, 0.0f, 1048576);
  enc.start();
  enc.start_record();
  enc.stop_record();
  enc.wait_for_encode_finish();
  EXPECT_LT(sink.blocks.size(), 100000u);
  enc.destruct();
  std::remove(path.c_str());
}

TEST(EncAudio, RefusesWhatItCannotDo) {
  Collect sink;
  EXPECT_THROW(encaudio(static_cast<AUDIO_FORMAT>(1), &sink, 48000, 192000, false, 0.0f, 0), std::runtime_error);
  EXPECT_THROW(encaudio(AUDIO_FORMAT_PCM16_STEREO, nullptr, 48000, 192000, false, 0.0f, 0), std::runtime_error);
  encaudioTestSetSource("/nonexistent/input.pcm", 1000, 1);
  encaudio enc(AUDIO_FORMAT_PCM16_STEREO, &sink, 48000, 192000, false, 0.0f, 0);
  EXPECT_THROW(enc.start(), std::runtime_error);
  EXPECT_THROW(enc.start_record(), std::runtime_error);
  EXPECT_EQ(encaudioTestLive(), 1);
}
