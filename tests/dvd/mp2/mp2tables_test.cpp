// The encoder's fixed tables against known values and properties of the
// standard's tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mp2psy.h"
#include "mp2simd.h"
#include "mp2tables.h"

namespace {

using namespace mp2;

double windowC(int i) { return static_cast<double>(analysisWindow(i)) * 32768.0; }

TEST(Mp2Tables, AnalysisWindowKnownValuesAndShape) {
  // Values of the analysis window as the standard prints them (9 decimals).
  const struct {
    int index;
    double value;
  } known[] = {{0, 0.0},           {1, -0.000000477},  {16, -0.000002384}, {64, 0.000101566},
               {128, 0.000971317}, {255, -0.035758972}, {256, 0.035780907}, {511, 0.000000477}};
  for (const auto& k : known) EXPECT_NEAR(windowC(k.index), k.value, 0.6e-9) << "C[" << k.index << "]";

  // Mirror: C[512 - i] = C[i] up to the sign of the odd groups of 64.
  for (int i = 1; i < 256; ++i) {
    const double mirrored = windowC(512 - i);
    EXPECT_DOUBLE_EQ(std::fabs(mirrored), std::fabs(windowC(i))) << i;
  }
  // With the group signs undone the window is a low-pass prototype whose
  // coefficients add up to 2 (unit gain through analysis and synthesis).
  double prototype = 0.0;
  for (int i = 0; i < kWindowLength; ++i) prototype += ((i >> 6) & 1) ? -windowC(i) : windowC(i);
  EXPECT_NEAR(prototype, 2.0, 1e-4);
  long checksum = 0;
  for (int i = 0; i < 257; ++i) checksum += kWindowHalf[i];
  EXPECT_EQ(checksum, 2134605);
}

TEST(Mp2Tables, QuantizerClassesAndAllocationTable) {
  for (int c = 0; c < kQuantClasses; ++c) {
    const QuantClass& q = kQuantClassTable[c];
    uint32_t n = 0;
    while ((1u << n) < q.steps) ++n;
    if (q.group == 1) {
      // Three samples in one codeword: bits of steps^3 codes.
      uint32_t bits = 0;
      while ((1ull << bits) < static_cast<unsigned long long>(q.steps) * q.steps * q.steps) ++bits;
      EXPECT_EQ(q.bits, bits) << c;
    } else {
      EXPECT_EQ(q.group, 3u);
      EXPECT_EQ(q.bits, n) << c;
      EXPECT_EQ(q.steps, (1u << n) - 1) << c;
    }
    EXPECT_LT(kClassSnr[c], kClassSnr[c + 1]);
  }
  EXPECT_FLOAT_EQ(kClassSnr[1], 7.00f);
  EXPECT_FLOAT_EQ(kClassSnr[17], 98.01f);

  // 48 kHz, 56 kbit/s per channel and up: 27 subbands, 88 allocation bits a
  // channel, every row ending in the 65,535-step class.
  uint32_t allocBits = 0;
  for (int sb = 0; sb < kAllocTableSubbands; ++sb) {
    const AllocRow& row = kAllocTable48k[sb];
    allocBits += row.nbal;
    const uint32_t last = (1u << row.nbal) - 1;
    EXPECT_EQ(kQuantClassTable[row.classIndex[last]].steps, 65535u) << sb;
    for (uint32_t a = 2; a <= last; ++a) EXPECT_GT(row.classIndex[a], row.classIndex[a - 1]) << sb;
  }
  EXPECT_EQ(allocBits, 88u);
  EXPECT_EQ(kAllocTable48k[0].nbal, 4u);
  EXPECT_EQ(kAllocTable48k[11].nbal, 3u);
  EXPECT_EQ(kAllocTable48k[23].nbal, 2u);
  EXPECT_EQ(kQuantClassTable[kAllocTable48k[0].classIndex[2]].steps, 7u);
  EXPECT_EQ(kQuantClassTable[kAllocTable48k[3].classIndex[2]].steps, 5u);
}

TEST(Mp2Tables, ScaleFactorsAndPartitions) {
  EXPECT_EQ(scaleFactor(0), 2.0f);
  EXPECT_EQ(scaleFactor(3), 1.0f);
  EXPECT_FLOAT_EQ(scaleFactor(1), 1.58740105196820f);
  EXPECT_FLOAT_EQ(scaleFactor(62), 0.00000120155435f);
  for (int i = 0; i < 62; ++i) EXPECT_GT(scaleFactor(i), scaleFactor(i + 1));

  // The partitions tile the 512 analysed lines; TMN follows its formula, and
  // bval is the mean critical-band rate of a partition's lines, which checks
  // every width and bval below the last critical-band edge (15.5 kHz)
  // independently of the transcription.
  static const double kBandEdgesHz[] = {0,    100,  200,  300,  400,  510,  630,  770,   920,
                                        1080, 1270, 1480, 1720, 2000, 2320, 2700, 3150,  3700,
                                        4400, 5300, 6400, 7700, 9500, 12000, 15500, 25000};
  const auto bandRate = [&](double hz) {
    int j = 1;
    while (hz > kBandEdgesHz[j]) ++j;
    return j - 1 + (hz - kBandEdgesHz[j - 1]) / (kBandEdgesHz[j] - kBandEdgesHz[j - 1]);
  };
  int lines = 0;
  int minvalSum = 0;
  for (int b = 0; b < kPartitions48k; ++b) {
    const PartitionRow& row = kPartitionTable48k[b];
    const double bval = row.bvalCentiBark / 100.0;
    EXPECT_NEAR(row.tmnDeciDb / 10.0, std::max(24.5, 14.5 + bval), 0.1001) << b;
    if ((lines + row.numlines) * 46.875 <= 15500.0) {
      double mean = 0.0;
      for (int k = 0; k < row.numlines; ++k) mean += bandRate((lines + k) * 46.875);
      EXPECT_NEAR(mean / row.numlines, bval, 0.035) << b;
    }
    if (b > 0) {
      EXPECT_GT(row.bvalCentiBark, kPartitionTable48k[b - 1].bvalCentiBark);
    }
    lines += row.numlines;
    minvalSum += row.minvalDeciDb;
  }
  EXPECT_EQ(lines, kPsyLines);
  // minval has no formula: its column sum pins the transcription.
  EXPECT_EQ(minvalSum, 4774);
  EXPECT_EQ(kPartitionTable48k[2].minvalDeciDb, 0);
  EXPECT_EQ(kPartitionTable48k[3].minvalDeciDb, 200);
  EXPECT_EQ(kPartitionTable48k[kPartitions48k - 1].bvalCentiBark, 2581);
}

// The vector scale-factor search reads the index off the peak's exponent and
// mantissa; it must agree with the plain search of the falling table for
// every kind of peak: each factor and its neighbours, zero, subnormals, above
// the largest factor, infinity and a spread of ordinary values.
TEST(Mp2Tables, ScaleFactorIndexIsTheSmallestFactorNotBelowThePeak) {
  float factors[63];
  for (int i = 0; i < 63; ++i) factors[i] = scaleFactor(i);
  const auto plain = [&](float peak) {
    for (int i = 62; i >= 0; --i)
      if (factors[i] >= peak) return static_cast<uint32_t>(i);
    return 0u;
  };
  std::vector<float> peaks = {0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                              1e-30f, 2.0f, 2.5f, 4.0f, 1e30f, std::numeric_limits<float>::infinity()};
  for (float f : factors) {
    peaks.push_back(f);
    peaks.push_back(std::nextafter(f, 0.0f));
    peaks.push_back(std::nextafter(f, 4.0f));
  }
  uint32_t seed = 99;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    peaks.push_back(std::ldexp(static_cast<float>(seed >> 8) / 16777216.0f, -static_cast<int>(seed % 26)) * 2.0f);
  }
  while (peaks.size() % kSubbands != 0) peaks.push_back(0.5f);

  const Kernels* sets[] = {&sse2::kKernels, __builtin_cpu_supports("avx2") ? &avx2::kKernels : nullptr};
  for (const Kernels* k : sets) {
    if (k == nullptr) continue;
    for (size_t at = 0; at < peaks.size(); at += kSubbands) {
      // The peak in one of the 12 samples with either sign; the rest smaller.
      float samples[12][kSubbands];
      for (int sb = 0; sb < kSubbands; ++sb) {
        const float peak = peaks[at + sb];
        for (int s = 0; s < 12; ++s) samples[s][sb] = peak * 0.25f;
        samples[(sb * 5) % 12][sb] = sb % 2 ? -peak : peak;
      }
      uint32_t indices[kSubbands];
      k->scaleFactorIndices(&samples[0][0], factors, indices);
      for (int sb = 0; sb < kSubbands; ++sb)
        EXPECT_EQ(indices[sb], plain(peaks[at + sb])) << peaks[at + sb] << (k == &sse2::kKernels ? " baseline" : " AVX2");
    }
  }
}

}  // namespace
