/*
 * Exercises the audio rate figures, input settings and level meter of the engine. A frame rate and
 * a sample rate go in, and the whole samples per frame, field and GOP come out, with the fractions
 * kept as remainders in units of 1/600 sample. The frame rate has to be set before the engine
 * figures can be derived, while the hardware figures are chosen by mode bits. The level tests feed
 * interleaved sample pairs to the meter and check the packed words it returns or passes to a
 * callback.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "audiomode.h"
#include "enginesettings.h"
#include "enginetasks.h"
#include "logger_capture.h"
#include "vmotiontest.h"

namespace {

int linesAt(int level) {
  int n = 0;
  // Only events of the engine's own module count, so log lines from elsewhere do not upset the
  // totals.
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == level;
  return n;
}

class AudioMode : public ::testing::Test {
 protected:
  void SetUp() override { loggerCaptureClear(); }
};

std::vector<int16_t> pairs(std::initializer_list<std::pair<int16_t, int16_t>> list) {
  std::vector<int16_t> v;
  for (auto [a, b] : list) {
    v.push_back(a);
    v.push_back(b);
  }
  return v;
}

struct LevelRecord {
  // The callback receives no context argument, so its calls collect in a static list that has to
  // be cleared before each use.
  static inline std::vector<std::pair<uint32_t, uint32_t>> calls;
  static void callback(uint32_t a, uint32_t b) { calls.emplace_back(a, b); }
};

}  // namespace

TEST_F(AudioMode, EngineFiguresFollowRateAndFrameRate) {
  struct Case {
    uint32_t rate;
    int32_t fps;
    uint32_t perFrame, frameRem, perField, fieldRem, perGop, gopBytes, gopSectors;
  };
  // 30 stands for 29.97, while 24 is exact. At 48,000 Hz a frame of 29.97 lasts 1,601.6 samples,
  // kept as 1,601 and 0.6 x 600 = 360; a field is 800.8, kept as 800 and 480. A GOP is the whole
  // part of twelve fields, 9,609, and its byte size is 4 x 9,609 + 56 = 38,492.
  const Case cases[] = {
      {48000, 25, 1920, 0, 960, 0, 11520, 46136, 90},
      {48000, 30, 1601, 360, 800, 480, 9609, 38492, 75},
      {44100, 30, 1471, 282, 735, 441, 8828, 35368, 68},
      {32000, 24, 1333, 199, 666, 399, 8000, 32056, 62},
  };
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    ASSERT_EQ(vmSetFramesPerSecond(engine.get(), c.fps), 0);
    ASSERT_EQ(setAudioRates(engine.get(), c.rate, AUDIO_MODE_ENGINE), 0);
    EXPECT_EQ(engine->engineAudioRate, c.rate);
    EXPECT_EQ(engine->samplesPerFrame, c.perFrame) << c.rate << "/" << c.fps;
    EXPECT_EQ(engine->frameRemainder, c.frameRem) << c.rate << "/" << c.fps;
    EXPECT_EQ(engine->samplesPerField, c.perField) << c.rate << "/" << c.fps;
    EXPECT_EQ(engine->fieldRemainder, c.fieldRem) << c.rate << "/" << c.fps;
    EXPECT_EQ(engine->samplesPerAudioGop, c.perGop) << c.rate << "/" << c.fps;
    EXPECT_EQ(engine->audioGopBytes, c.gopBytes) << c.rate << "/" << c.fps;
    EXPECT_EQ(engine->audioGopSectors, c.gopSectors) << c.rate << "/" << c.fps;
    EXPECT_EQ(engine->hardwareAudioRate, 0u) << "mode 0x8 leaves the hardware alone";
    const AudioInfo* info = vmGetAudioInfo(engine.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->rate, c.rate);
    EXPECT_EQ(info->samplesPerField, c.perField);
    EXPECT_EQ(info->fieldRemainder, c.fieldRem);
    EXPECT_EQ(info->perRemainder, 600);
  }
}

TEST_F(AudioMode, FieldCadenceAt48kHzAddsUpToTheSecond) {
  struct Case {
    int32_t fps;
    uint32_t fields;   // fields of a whole number of seconds
    uint64_t samples;  // 48,000 a second
  };
  // 29.97 frames a second: 60,000 fields take 1,001 seconds.
  const Case cases[] = {{25, 50, 48000}, {30, 60000, 48048000}};
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    ASSERT_EQ(vmSetFramesPerSecond(engine.get(), c.fps), 0);
    ASSERT_EQ(setAudioRates(engine.get(), 48000, 0xC), 0);
    // The caller owns the carry, so a cadence can be started afresh or continued. Five fields at
    // 29.97 add 5 x 480 = 2,400 = 4 x 600, which makes four of them one sample longer: 5 x 800 + 4
    // = 4,004.
    uint32_t carry = 0;
    uint64_t total = 0;
    uint32_t smallest = UINT32_MAX, largest = 0;
    for (uint32_t f = 0; f < c.fields; ++f) {
      const uint32_t n = nextFieldSamples(engine.get(), &carry);
      total += n;
      smallest = std::min(smallest, n);
      largest = std::max(largest, n);
      // Every five frames of 29.97 hold exactly 8,008 samples.
      if (c.fps == 30 && f == 9) {
        EXPECT_EQ(total, 8008u);
      }
    }
    EXPECT_EQ(total, c.samples) << c.fps;
    // A carry of 0 shows that the span ended on a whole sample, so the next span would repeat the
    // same pattern.
    EXPECT_EQ(carry, 0u) << c.fps;
    EXPECT_LE(largest - smallest, 1u) << "the cadence spreads the fraction one sample at a time";
  }
}

TEST_F(AudioMode, HardwareTableAndModeRouting) {
  struct Case {
    uint32_t rate, mode;
    int32_t result;
    uint32_t hwPerFrame, hwRem;
  };
  // Bit 0x2 picks the 29.97 figures even though the engine runs at 25 here: 44,100 Hz gives 1,764
  // samples a frame without it and 1,471 with it.
  const Case cases[] = {
      {32000, 0x4, 0, 1280, 0},   {32000, 0x6, 0, 1067, 440}, {44100, 0x4, 0, 1764, 0},
      {44100, 0x6, 0, 1471, 282}, {48000, 0x4, 0, 1920, 0},   {48000, 0x6, 0, 1601, 361},
  };
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    ASSERT_EQ(vmSetFramesPerSecond(engine.get(), 25), 0);
    EXPECT_EQ(vmSetAudioMode(engine.get(), c.rate, c.mode), c.result);
    EXPECT_EQ(vmGetAudioHardwareFrequency(engine.get()), c.rate);
    EXPECT_EQ(engine->hardwareSamplesPerFrame, c.hwPerFrame) << c.rate << " " << c.mode;
    EXPECT_EQ(engine->hardwareRemainder, c.hwRem) << c.rate << " " << c.mode;
    EXPECT_EQ(engine->engineAudioRate, 0u) << "mode 0x4 leaves the engine figures alone";
  }

  EngineFixture engine("/h");
  ASSERT_EQ(vmSetFramesPerSecond(engine.get(), 25), 0);
  // Neither 0x4 nor 0x8 with another rate: the engine stays at 48,000.
  loggerCaptureClear();
  EXPECT_EQ(vmSetAudioMode(engine.get(), 44100, 0), 0);
  EXPECT_EQ(linesAt(4), 1);
  EXPECT_EQ(engine->engineAudioRate, 48000u);
  EXPECT_EQ(engine->samplesPerField, 960u);
  EXPECT_EQ(engine->hardwareAudioRate, 44100u);
  EXPECT_EQ(engine->hardwareSamplesPerFrame, 1764u);
  EXPECT_EQ(engine->singleChannelInput, 1u) << "mode bit 0x1 clear: one input channel";

  // An unsupported hardware rate is stored, refused and leaves the rest.
  errno = 0;
  // The refused call still has two effects: the rate is stored, and mode bit 0x1 switches back to
  // two input channels. The per-frame figures keep the values of the last accepted rate.
  EXPECT_EQ(vmSetAudioMode(engine.get(), 22050, 0x5), -1);
  EXPECT_EQ(errno, VM_ERR_RANGE);
  EXPECT_EQ(vmGetAudioHardwareFrequency(engine.get()), 22050u);
  EXPECT_EQ(engine->hardwareSamplesPerFrame, 1764u);
  EXPECT_EQ(engine->engineAudioRate, 48000u);
  EXPECT_EQ(engine->singleChannelInput, 0u);

  // 0 stands for the current engine (the fixture's context is current).
  EXPECT_EQ(vmSetAudioMode(nullptr, 48000, 0), 0);
  EXPECT_EQ(engine->hardwareAudioRate, 48000u);
  EXPECT_EQ(engine->hardwareSamplesPerFrame, 1920u);
}

TEST_F(AudioMode, EngineFiguresNeedAFrameRate) {
  EngineFixture engine("/h");
  // Without a frame rate there is nothing to divide by: the call fails and the figures stay 0.
  EXPECT_EQ(setAudioRates(engine.get(), 48000, AUDIO_MODE_ENGINE), -1);
  EXPECT_EQ(engine->samplesPerField, 0u);
}

TEST_F(AudioMode, InputDelayAndCallbackNeedAHandle) {
  EngineFixture engine("/h");
  // Unlike vmSetAudioMode, these three do not fall back to the current engine when the handle is
  // null.
  EXPECT_EQ(vmSetAudioInput(nullptr, 1, 0, 0), -1);
  EXPECT_EQ(vmSetAudioDelay(nullptr, 5), -1);
  EXPECT_EQ(vmSetAudioLevelCallback(nullptr, &LevelRecord::callback), -1);
  EXPECT_EQ(vmSetAudioDelay(engine.get(), 5), 0);
  EXPECT_EQ(engine->audioDelay, 5u);

  ASSERT_EQ(vmSetAudioInput(engine.get(), 2, 7, 0), 0);
  markTaskStarted(engine.get(), RECORD_AUDIO_BIT);
  loggerCaptureClear();
  // The refusal covers the whole call: input, option and channel setting all keep their old
  // values.
  EXPECT_EQ(vmSetAudioInput(engine.get(), 3, 8, 1), -1) << "no change of input while recording";
  EXPECT_EQ(linesAt(3), 1);
  EXPECT_EQ(engine->audioInput, 2u);
  EXPECT_EQ(engine->audioInputOption, 7u);
  EXPECT_EQ(engine->singleChannelInput, 0u);
  EXPECT_EQ(vmSetAudioInput(engine.get(), 2, 9, 1), 0) << "the same input may change its option";
  EXPECT_EQ(engine->audioInputOption, 9u);
  markTaskEnded(engine.get(), RECORD_AUDIO_BIT);
  EXPECT_EQ(vmSetAudioInput(engine.get(), 3, 8, 1), 0);
  EXPECT_EQ(engine->audioInput, 3u);
}

TEST_F(AudioMode, LevelWords) {
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
    uint16_t first, second;
  };
  std::vector<int16_t> allClipped;
  for (int i = 0; i < 10; ++i) {
    allClipped.push_back(32767);
    allClipped.push_back(100);
  }
  // One clipped sample of 10: (32,767 / 10) x 100 / 70 = 4,680.
  std::vector<int16_t> oneClipped = allClipped;
  // Only the first channel changes; its first sample stays at 32,767 and the other nine drop to 5.
  for (int i = 1; i < 10; ++i) oneClipped[2 * i] = 5;
  // Over 131,072 clipped pairs: clipped x 32,767 no longer fits 32 bits.
  std::vector<int16_t> longClipped;
  for (int i = 0; i < 200000; ++i) {
    longClipped.push_back(32767);
    longClipped.push_back(i < 100000 ? 32767 : 0);
  }
  // Bit 0x8000 marks clipping. Without clipping the word is the peak magnitude; with it, the low
  // 15 bits hold the clipped share scaled by 100/70 and limited to 0x7FFF. A fully clipped block
  // would give 32,767 x 100 / 70 = 46,810 and is cut to that limit.
  const Case cases[] = {
      {"peak in the first pair", pairs({{-20000, 3}, {100, -4}, {5, 2}}), 20000, 4},
      {"-32,768 is no magnitude", pairs({{-32768, -32768}, {-32768, -32768}}), 0, 0},
      // One clipped of two: (32,767 / 2) x 100 / 70 = 23,404.
      {"-32,767 clips", pairs({{-32767, 1}, {0, 1}}), 0x8000 + 23404, 1},
      {"all clipped", allClipped, 0x8000 + 0x7FFF, 100},
      {"one clipped", oneClipped, 0x8000 + 4680, 100},
      // Half of them clipped: (32,767 / 2) x 100 / 70 = 23,404.
      {"a long block, all clipped", longClipped, 0x8000 + 0x7FFF, 0x8000 + 23404},
      {"nothing", {}, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from 0xFFFF shows that the rows expecting 0 had their result written.
    uint16_t a = 0xFFFF, b = 0xFFFF;
    // An empty vector may return a null pointer, which the function refuses. Any valid pointer
    // will do with a count of 0.
    EXPECT_EQ(vmCalcAudioLevel(c.samples.data() ? c.samples.data() : allClipped.data(),
                               static_cast<uint32_t>(c.samples.size() / 2), &a, &b),
              0)
        << c.what;
    EXPECT_EQ(a, c.first) << c.what;
    EXPECT_EQ(b, c.second) << c.what;
  }
  uint16_t a = 7;
  EXPECT_EQ(vmCalcAudioLevel(nullptr, 4, &a, nullptr), -1);
  EXPECT_EQ(a, 7) << "nothing written";
  // Either result pointer may be null when the samples are valid.
  EXPECT_EQ(vmCalcAudioLevel(allClipped.data(), 10, nullptr, nullptr), 0);
}

TEST_F(AudioMode, ReportedLevelsAndTheSingleChannelInput) {
  EngineFixture engine("/h");
  ASSERT_EQ(vmSetAudioLevelCallback(engine.get(), &LevelRecord::callback), 0);
  // The peaks are 1,000 in the first channel and 2,000 in the second, so a swapped or doubled
  // channel is easy to see.
  const std::vector<int16_t> block = pairs({{1000, 2000}, {-300, 50}});
  struct Case {
    bool recording;
    uint32_t singleChannel, flags;
    std::pair<uint32_t, uint32_t> expected;
  };
  // The single-channel setting takes effect only while recording; the first two rows have it set
  // and still report both channels.
  const Case cases[] = {
      {false, 1, 1, {1000, 2000}}, {false, 1, 0, {2000, 1000}},  // flags bit 0 gives the first channel first
      {true, 0, 1, {1000, 2000}},  {true, 1, 1, {1000, 1000}},   // recording one channel: the first for both
      {true, 1, 0, {2000, 2000}},                                // or the second for both
  };
  for (const Case& c : cases) {
    engine->singleChannelInput = c.singleChannel;
    if (c.recording) markTaskStarted(engine.get(), RECORD_AUDIO_BIT);
    LevelRecord::calls.clear();
    reportAudioLevel(engine.get(), block.data(), 2, c.flags);
    ASSERT_EQ(LevelRecord::calls.size(), 1u);
    EXPECT_EQ(LevelRecord::calls[0], c.expected) << c.recording << c.singleChannel << c.flags;
    markTaskEnded(engine.get(), RECORD_AUDIO_BIT);
  }
  LevelRecord::calls.clear();
  // Without samples the callback still fires, with two zeros, so a meter drops to silence instead
  // of holding its last value.
  reportAudioLevel(engine.get(), nullptr, 2, 1);
  ASSERT_EQ(LevelRecord::calls.size(), 1u);
  EXPECT_EQ(LevelRecord::calls[0], std::make_pair(0u, 0u));
}
