// The audio recorder: the encoder stand-in plays a file of samples into it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audiogop.h"
#include "directory.h"
#include "encaudio_test.h"
#include "enginetasks.h"
#include "gopfixture.h"
#include "qnmsgq.h"
#include "qnwinplay_test.h"
#include "waituntil.h"

namespace {

constexpr uint32_t G = 11520, F = 1920;  // 48,000 Hz at 25 frames a second
constexpr uint32_t GOP_BYTES = 4 * G;

std::mutex lock;
std::vector<std::pair<int32_t, int32_t>> statuses;
std::vector<int32_t> counterFrames;
std::atomic<uint32_t> levelReports{0};
void recordStatus(int32_t code, int32_t value) {
  std::lock_guard<std::mutex> g(lock);
  statuses.emplace_back(code, value);
}
void recordCounter(int32_t frame, uint32_t, uint32_t) {
  std::lock_guard<std::mutex> g(lock);
  counterFrames.push_back(frame);
}
void recordLevels(uint32_t, uint32_t) { ++levelReports; }

// Sample pair n of the input: two different tones, so that a swap or a
// shift shows.
std::vector<uint8_t> tone(uint32_t bytes) {
  std::vector<uint8_t> b(bytes);
  for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
    const auto l = static_cast<int16_t>(std::lround(9000 * std::sin(i / 4 * 0.0131)));
    const auto r = static_cast<int16_t>(std::lround(5000 * std::sin(i / 4 * 0.0517 + 1)));
    std::memcpy(&b[i], &l, 2);
    std::memcpy(&b[i + 2], &r, 2);
  }
  return b;
}

class AudioRecording : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    // Both input channels, unless a test asks for one.
    ASSERT_EQ(setAudioRates(ctx(), 48000, 0xD), 0);
    ASSERT_EQ(ctx()->samplesPerAudioGop, G);
    {
      std::lock_guard<std::mutex> g(lock);
      statuses.clear();
      counterFrames.clear();
    }
    levelReports = 0;
    ASSERT_EQ(vmSetStatusCallback(ctx(), recordStatus), 0);
    ASSERT_EQ(vmSetAudioLevelCallback(ctx(), recordLevels), 0);
    input_ = store_.root() + "/input.pcm";
  }
  void TearDown() override {
    vmStop(ctx());
    EXPECT_EQ(runningTaskBits(ctx()) & 0x60, 0u);
    EXPECT_EQ(encaudioTestLive(), 0);
  }
  void feed(const std::vector<uint8_t>& samples, uint32_t block) {
    FILE* f = std::fopen(input_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(samples.data(), 1, samples.size(), f);
    std::fclose(f);
    // Ten ticks a block keeps well inside the ten messages the recorder's
    // queue holds, also on a loaded machine.
    encaudioTestSetSource(input_.c_str(), block, 10);
  }
  static bool eventually(const std::function<bool()>& holds) { return qntest::waitUntil(holds); }
  // Records the samples in blocks, waits for all to be delivered, then stops.
  void record(const std::vector<uint8_t>& samples, uint32_t block, uint32_t flags) {
    feed(samples, block);
    ASSERT_EQ(vmRecordAudio(ctx(), flags), 0);
    const uint32_t blocks = static_cast<uint32_t>((samples.size() + block - 1) / block);
    ASSERT_TRUE(eventually([&] { return encaudioTestBlocksDelivered() == blocks; }));
    ASSERT_EQ(vmStop(ctx()), 0);
    EXPECT_EQ(encaudioTestRefusals(), 0u);
  }
  static std::vector<std::pair<int32_t, int32_t>> statusesSoFar() {
    std::lock_guard<std::mutex> g(lock);
    return statuses;
  }
  // The data of stored audio GOP g, or empty when there is none.
  std::vector<uint8_t> storedGop(uint32_t g) {
    std::vector<uint8_t> gop(AUDIO_HEADER_BYTES + AUDIO_MAX_DATA_LENGTH + 512);
    put16(gop, AUDIO_HEADER_LENGTH, AUDIO_HEADER_BYTES);
    put32(gop, AUDIO_HEADER_DATA_LENGTH, GOP_BYTES);
    if (vmReadAudioGOP(ctx(), gop.data(), g, 0x2) != 0) return {};
    const uint32_t bytes = get32(&gop[AUDIO_HEADER_DATA_LENGTH]);
    return std::vector<uint8_t>(gop.begin() + AUDIO_HEADER_BYTES, gop.begin() + AUDIO_HEADER_BYTES + bytes);
  }
  // Only while no recorder runs: it writes the entries without a lock.
  uint32_t storedGops() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 100; ++i)
      if (entry(DIR_AUDIO, i)[7] & KIND_AUDIO) ++n;
    return n;
  }
  static std::vector<uint8_t> swapped(std::vector<uint8_t> b) {
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
      std::swap(b[i], b[i + 2]);
      std::swap(b[i + 1], b[i + 3]);
    }
    return b;
  }
  std::string input_;
};

}  // namespace

TEST_F(AudioRecording, GopsAreBuiltAtTheThresholdFromTheInputSamples) {
  struct Case {
    uint32_t bytes, block, gops;
    bool oneChannel;
  };
  // G x 4 + 8 bytes waiting make a GOP of G frames; 4 bytes fewer do not.
  const Case cases[] = {
      {GOP_BYTES + 4, GOP_BYTES + 4, 0, false},
      {GOP_BYTES + 8, GOP_BYTES + 8, 1, false},
      {2 * GOP_BYTES + 8, 3840, 2, false},  // in half frames
      {2 * GOP_BYTES + 4, 3840 * 3 + 4, 1, false},
      {GOP_BYTES + 8, 4 * F, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_EQ(setAudioRates(ctx(), 48000, c.oneChannel ? 0xC : 0xD), 0);
    const std::vector<uint8_t> input = tone(c.bytes);
    const uint32_t before = storedGops();
    ctx()->allocationCursors[DIR_AUDIO] = nullptr;
    record(input, c.block, 0);
    EXPECT_EQ(storedGops() - before, c.gops);
    EXPECT_EQ(statusesSoFar().back(), std::make_pair(3, 0));
    // The stored frames are the input's with the encoder's two words of a
    // frame exchanged, in order and without a gap; with one channel the
    // input's first one fills both.
    for (uint32_t g = 0; g < c.gops; ++g) {
      std::vector<uint8_t> expected =
          swapped(std::vector<uint8_t>(input.begin() + g * GOP_BYTES, input.begin() + (g + 1) * GOP_BYTES));
      if (c.oneChannel)
        for (size_t i = 0; i < expected.size(); i += 4) std::copy_n(&input[g * GOP_BYTES + i], 2, &expected[i]);
      const std::vector<uint8_t> data = storedGop(before + g);
      ASSERT_EQ(data.size(), GOP_BYTES);
      EXPECT_TRUE(data == expected) << "GOP " << g;
    }
  }
  ASSERT_EQ(setAudioRates(ctx(), 48000, 0xD), 0);
  // Read independently: twelve fields of 960 samples and the level summary
  // of the samples themselves.
  const auto fields = stored(entryAddress(entry(DIR_AUDIO, 0)), 46592);
  EXPECT_EQ(fields.at("magic"), "GA");
  EXPECT_EQ(fields.at("samples"), "11520");
  EXPECT_EQ(fields.at("data"), "46080");
  EXPECT_EQ(fields.at("fields"), "960,960,960,960,960,960,960,960,960,960,960,960");
  EXPECT_EQ(fields.at("levels"), fields.at("levels_from_samples"));
  EXPECT_EQ(fields.at("silent"), "0");
}

TEST_F(AudioRecording, RecordedAudioPlaysBackAsTheInput) {
  const std::vector<uint8_t> input = tone(2 * GOP_BYTES + 8);
  record(input, 3840, 0);
  ASSERT_EQ(storedGops(), 2u);
  ASSERT_EQ(vmAllocFramesAV(ctx(), 0, 12, 2), 0);
  qnwinplayTestReset();
  qnwinplayTestKeepAudio(1);
  qnwinplayTestSetSpeed(40);
  static std::atomic<int> served{0};
  served = 0;
  auto source = [](AudioSegment* s) -> int32_t {
    if (served++ > 0) return 1;
    *s = AudioSegment{};
    s->first = 0;
    s->count = 12;
    return 0;
  };
  {
    std::lock_guard<std::mutex> g(lock);
    statuses.clear();
  }
  ASSERT_EQ(vmPlayAudio(ctx(), source, 0x10), 0);
  PLAYBACK_HANDLE device = ctx()->audioOutputDevice;
  ASSERT_TRUE(eventually([&] {
    const auto s = statusesSoFar();
    return !s.empty() && s.back() == std::make_pair(1, 0) && (runningTaskBits(ctx()) & 0x40040) == 0;
  }));
  const std::vector<uint8_t> heard = qnwinplayTestAudio(device);
  ASSERT_GE(heard.size(), 2 * GOP_BYTES);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 2 * GOP_BYTES, heard.begin()));
  qnwinplayTestReset();
}

TEST_F(AudioRecording, ProgressCountsFramesOfTheRecordedSamples) {
  ASSERT_EQ(vmSetCounterCallback(ctx(), recordCounter), 0);
  record(tone(4 * 4 * F), 4 * F, 0x1);  // blocks of one frame
  record(tone(4 * 4 * F), 4 * F, 0);    // without the flag: no progress
  record(tone(4 * 2 * F), 4 * F / 2, 0x1);
  std::lock_guard<std::mutex> g(lock);
  // A block is counted after its report.
  EXPECT_EQ(counterFrames, (std::vector<int32_t>{0, 1, 2, 3, 0, 0, 1, 1}));
}

TEST_F(AudioRecording, MonitorOnlyReportsLevelsAndTheClockButStoresNothing) {
  const std::vector<uint8_t> input = tone(3 * GOP_BYTES + 8);
  record(input, 3840, 0x2);
  EXPECT_EQ(storedGops(), 0u);
  EXPECT_EQ(ctx()->audioClockSamples, input.size() / 4);
  EXPECT_EQ(levelReports.load(), (input.size() + 3839) / 3840);
  EXPECT_EQ(statusesSoFar(), (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
}

TEST_F(AudioRecording, StatusesAndEnds) {
  // A block larger than the ring can wait for ends the recorder at once.
  record(tone(524288 + 4), 524288 + 4, 0);
  EXPECT_EQ(statusesSoFar(), (std::vector<std::pair<int32_t, int32_t>>{{5, 0x1461002}, {3, 0}}));
  EXPECT_EQ(storedGops(), 0u);

  // Lost FireWire frames become frames of silence, each with status (6, 0):
  // seven of them behind one input frame pass the threshold once.
  {
    std::lock_guard<std::mutex> g(lock);
    statuses.clear();
  }
  const std::vector<uint8_t> one = tone(8);
  feed(one, 8);
  ASSERT_EQ(vmRecordAudio(ctx(), 0), 0);
  EXPECT_EQ(vmRecordAudio(ctx(), 0), -1) << "one recorder at a time";
  EXPECT_NE(runningTaskBits(ctx()) & 0x20, 0u);
  ASSERT_TRUE(eventually([&] { return encaudioTestBlocksDelivered() == 1; }));
  const MSG_Q_ID commands = ctx()->audioTaskQueue;
  ASSERT_NE(commands, 0u);
  for (int i = 0; i < 7; ++i) {
    const uint32_t lost[8] = {7, 0, 0, 0, 0, 1, 1, 0};  // no data, frame lost
    ASSERT_EQ(msgQSend(commands, lost, sizeof lost, 50, QN_MSG_PRI_NORMAL), 0);
  }
  // Each lost frame comes back to the recorder as a block of silence, level
  // report first: once the seventh is reported the stop queues behind it.
  // The store is read once the recorder has ended, as it writes the
  // directory without a lock.
  ASSERT_TRUE(eventually([&] { return levelReports.load() == 8; }));
  ASSERT_EQ(vmStop(ctx()), 0);
  EXPECT_EQ(storedGops(), 1u);
  std::vector<std::pair<int32_t, int32_t>> expected(7, {6, 0});
  expected.emplace_back(3, 0);
  EXPECT_EQ(statusesSoFar(), expected);
  std::vector<uint8_t> gop(GOP_BYTES, 0);
  std::copy(one.begin(), one.end(), gop.begin());
  EXPECT_TRUE(storedGop(0) == swapped(gop));

  // Sources that cannot start: the encoder without an input, and FireWire
  // audio, which this platform's hardware substitutes do not receive.
  for (const uint32_t audioInput : {0u, 1u}) {
    SCOPED_TRACE(audioInput);
    {
      std::lock_guard<std::mutex> g(lock);
      statuses.clear();
    }
    encaudioTestSetSource("", 3840, 1);
    ctx()->audioInput = audioInput;
    ASSERT_EQ(vmRecordAudio(ctx(), 0), 0);
    EXPECT_TRUE(eventually([&] { return (runningTaskBits(ctx()) & 0x20) == 0; }));
    EXPECT_EQ(statusesSoFar(), (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
    EXPECT_EQ(ctx()->audioTaskQueue, 0u);
    ctx()->audioInput = 0;
  }
  EXPECT_EQ(storedGops(), 1u);
}

TEST_F(AudioRecording, WithThePictureStartsOnlyAtTheStartMessage) {
  const std::vector<uint8_t> input = tone(GOP_BYTES + 8);
  feed(input, GOP_BYTES + 8);
  ASSERT_EQ(vmRecordAudio(ctx(), 0x8), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(encaudioTestBlocksDelivered(), 0u);
  const uint32_t start[8] = {6};
  ASSERT_EQ(msgQSend(ctx()->audioTaskQueue, start, sizeof start, 50, QN_MSG_PRI_NORMAL), 0);
  ASSERT_TRUE(eventually([&] { return encaudioTestBlocksDelivered() == 1; }));
  ASSERT_EQ(vmStop(ctx()), 0);
  EXPECT_EQ(storedGops(), 1u);
}
