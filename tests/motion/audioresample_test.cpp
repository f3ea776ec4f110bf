#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vmotion.h"

namespace {

using Frames = std::vector<int16_t>;  // left, right, left, right, ...

// Frame k carries k on the left and -k on the right.
Frames numbered(uint32_t count) {
  Frames v(count * 2);
  for (uint32_t k = 0; k < count; ++k) {
    v[2 * k] = static_cast<int16_t>(k);
    v[2 * k + 1] = static_cast<int16_t>(-static_cast<int>(k));
  }
  return v;
}

Frames constant(uint32_t count, int16_t value) { return Frames(count * 2, value); }

// The source frame numbers of a conversion of numbered() frames.
std::vector<int> sourceFrames(const Frames& out) {
  std::vector<int> v;
  for (size_t k = 0; k < out.size(); k += 2) {
    EXPECT_EQ(out[k + 1], -out[k]);
    v.push_back(out[k]);
  }
  return v;
}

Frames convert(const Frames& in, uint32_t inRate, uint32_t outRate, uint32_t outCount, uint32_t mode) {
  Frames out(outCount * 2, 12345);
  vmaudioResample(in.data(), out.data(), inRate, outRate, static_cast<uint32_t>(in.size() / 2), outCount, mode);
  return out;
}

TEST(AudioResample, EqualRatesCopyAndHoldTheLastFrame) {
  for (uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(sourceFrames(convert(numbered(5), 48000, 48000, 7, mode)), (std::vector<int>{0, 1, 2, 3, 4, 4, 4}));
    EXPECT_EQ(sourceFrames(convert(numbered(5), 44100, 44100, 3, mode)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(convert({}, 32000, 32000, 2, mode), constant(2, 0)) << "an empty source gives silence";
  }
}

TEST(AudioResample, DropOrRepeatKeepsWholeFrames) {
  // Up from 32,000 to 48,000: source frames 3, 5, 7 ... twice.
  std::vector<int> up;
  for (int k = 0; k < 200; ++k) {
    up.push_back(k);
    if (k >= 3 && k % 2 == 1) up.push_back(k);
  }
  up.resize(300, 199);  // the frame the source ended on fills the rest
  EXPECT_EQ(sourceFrames(convert(numbered(200), 32000, 48000, 300, 2)), up);

  // Down from 48,000 to 32,000: every third frame from 3 on is dropped; the
  // frames the source cannot fill hold the last one written.
  std::vector<int> down;
  for (int k = 0; k < 300; ++k)
    if (k < 3 || k % 3 != 0) down.push_back(k);
  const auto written = down.size();
  down.resize(written + 10, down.back());
  EXPECT_EQ(sourceFrames(convert(numbered(300), 48000, 32000, static_cast<uint32_t>(written + 10), 2)), down);

  // Never past the destination, whatever the source holds.
  EXPECT_EQ(sourceFrames(convert(numbered(100), 32000, 48000, 4, 2)), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(convert({}, 32000, 48000, 3, 2), constant(3, 0));
}

TEST(AudioResample, LinearInterpolationFollowsTheFixedPointPosition) {
  // On a ramp s[i] = 8i the interpolated value is 8p / 65536 for the 16.16
  // position p = k x step, truncated toward zero (on both signs).
  struct Case {
    uint32_t inRate, outRate, inCount, outCount;
  };
  for (const Case& c : {Case{32000, 48000, 600, 900}, Case{44100, 48000, 441, 490}, Case{48000, 32000, 900, 620},
                        Case{48000, 44100, 1000, 900}}) {
    SCOPED_TRACE(c.inRate);
    SCOPED_TRACE(c.outRate);
    Frames in(c.inCount * 2);
    for (uint32_t i = 0; i < c.inCount; ++i) {
      in[2 * i] = static_cast<int16_t>(8 * i);
      in[2 * i + 1] = static_cast<int16_t>(-8 * static_cast<int>(i));
    }
    const Frames out = convert(in, c.inRate, c.outRate, c.outCount, 0);
    const uint64_t step = (uint64_t{c.inRate} * 65536 + c.outRate / 2) / c.outRate;
    for (uint32_t k = 0; k < c.outCount; ++k) {
      const uint64_t p = k * step;
      if (p / 65536 + 1 < c.inCount) {
        ASSERT_EQ(out[2 * k], static_cast<int16_t>(8 * p / 65536)) << k;
        ASSERT_EQ(out[2 * k + 1], static_cast<int16_t>(-static_cast<int64_t>(8 * p / 65536))) << k;
      } else {
        ASSERT_EQ(out[2 * k], in[2 * c.inCount - 2]) << k;  // the last frame, copied
        ASSERT_EQ(out[2 * k + 1], in[2 * c.inCount - 1]) << k;
      }
    }
  }
}

TEST(AudioResample, LinearConstantsAndTheNegativeLimit) {
  EXPECT_EQ(convert(constant(64, 1234), 32000, 48000, 90, 1), constant(90, 1234));
  // -32768 is clamped where interpolated; the copied last frames keep it.
  const Frames out = convert(constant(64, -32768), 32000, 48000, 100, 0);
  const uint64_t step = (32000ull * 65536 + 24000) / 48000;
  for (uint32_t k = 0; k < 100; ++k)
    EXPECT_EQ(out[2 * k], (k * step) / 65536 + 1 < 64 ? -32767 : -32768) << k;
}

TEST(AudioResample, SourceRatesOutsideTheRangeWriteNothing) {
  for (uint32_t rate : {0u, 99u, 100001u}) EXPECT_EQ(convert(numbered(10), rate, 48000, 10, 0), constant(10, 12345));
  EXPECT_EQ(convert(numbered(10), 32000, 0, 10, 0), constant(10, 12345)) << "no destination rate";
  for (uint32_t rate : {100u, 100000u}) EXPECT_NE(convert(numbered(10), rate, 48000, 10, 0), constant(10, 12345));
  vmaudioResample(nullptr, nullptr, 48000, 32000, 10, 10, 0);  // a warning only
}

double snrDb(const std::vector<double>& ideal, const Frames& got, size_t from, size_t to) {
  double signal = 0, noise = 0;
  for (size_t k = from; k < to; ++k) {
    signal += ideal[k] * ideal[k];
    const double e = got[2 * k] - ideal[k];
    noise += e * e;
  }
  return 10 * std::log10(signal / noise);
}

// A 1 kHz sine from 32,000 to 48,000 Hz beside the ffmpeg command line's
// resampler on the same samples, both against the exact sine.
TEST(AudioResample, SineKeepsItsShapeBesideFfmpeg) {
  constexpr uint32_t kIn = 32000, kOut = 48000, kInFrames = 3200, kOutFrames = 4800;
  constexpr double kHz = 1000, kAmp = 20000, kPi = 3.14159265358979323846;
  Frames in(kInFrames * 2);
  for (uint32_t i = 0; i < kInFrames; ++i)
    in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(std::lround(kAmp * std::sin(2 * kPi * kHz * i / kIn)));
  const Frames ours = convert(in, kIn, kOut, kOutFrames, 0);
  const uint64_t step = (uint64_t{kIn} * 65536 + kOut / 2) / kOut;
  std::vector<double> idealOurs(kOutFrames), idealExact(kOutFrames);
  for (uint32_t k = 0; k < kOutFrames; ++k) {
    idealOurs[k] = kAmp * std::sin(2 * kPi * kHz * (static_cast<double>(k * step) / 65536.0) / kIn);
    idealExact[k] = kAmp * std::sin(2 * kPi * kHz * k / kOut);
  }
  const double oursDb = snrDb(idealOurs, ours, 0, kOutFrames - 4);
  EXPECT_GT(oursDb, 45.0);  // 49 dB measured

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qnresample" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir / "in.raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * 2));
  }
  const std::string cmd = "ffmpeg -v error -y -f s16le -ar 32000 -ac 2 -i '" + (dir / "in.raw").string() +
                          "' -ar 48000 -f s16le '" + (dir / "out.raw").string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "no ffmpeg";
  }
  Frames theirs(kOutFrames * 2);
  {
    std::ifstream f(dir / "out.raw", std::ios::binary);
    f.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size() * 2));
  }
  std::filesystem::remove_all(dir);
  // Past the filter's start-up; linear interpolation stays within 45 dB of
  // the filtered resampler.
  const double theirsDb = snrDb(idealExact, theirs, 64, kOutFrames - 64);
  RecordProperty("ours_db", std::to_string(oursDb));
  RecordProperty("ffmpeg_db", std::to_string(theirsDb));
  EXPECT_GT(theirsDb, oursDb);
  EXPECT_LT(theirsDb - oursDb, 45.0);  // ffmpeg: 87 dB measured
}

TEST(AudioGain, MatchesExactArithmeticWithClipping) {
  struct Case {
    int gain;
    int16_t in, out;
  };
  for (const Case& c : {Case{6, 20000, 32767}, Case{-6, 20000, 10024}, Case{-6, -20000, -10024},
                        Case{20, -2000, -20000}, Case{20, -4000, -32768}, Case{-120, 30000, 0}, Case{0, -32768, -32768}}) {
    int16_t s[2] = {c.in, c.in};
    EXPECT_EQ(vmChangeVolume(s, 1, c.gain), 0);
    EXPECT_EQ(s[0], c.out) << c.gain << " " << c.in;
    EXPECT_EQ(s[1], c.out);
  }
  // Every sample value, rounded half away from zero from the exact product.
  for (int gain : {-20, -6, -1, 1, 3, 6}) {
    Frames all(65536);
    for (int v = -32768; v <= 32767; ++v) all[static_cast<size_t>(v + 32768)] = static_cast<int16_t>(v);
    ASSERT_EQ(vmChangeVolume(all.data(), 32768, gain), 0);
    const long double factor = std::pow(10.0L, gain / 20.0L);
    for (int v = -32768; v <= 32767; ++v) {
      const long double exact = std::round(static_cast<long double>(v) * factor);
      const auto expected = static_cast<int16_t>(std::clamp<long double>(exact, -32768, 32767));
      ASSERT_EQ(all[static_cast<size_t>(v + 32768)], expected) << gain << " " << v;
    }
  }
  EXPECT_EQ(vmChangeVolume(nullptr, 4, 3), -1);
}

}  // namespace
