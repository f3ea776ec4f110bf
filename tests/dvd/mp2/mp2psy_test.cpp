// Psychoacoustic model 2 and the bit allocation, driven directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "mp2psy.h"

namespace {

using namespace mp2;

constexpr int kSblimit = 27;
constexpr uint32_t kAvailable = 4608 - 32 - 16 - 176;  // frame, header, CRC, allocation fields

struct Tables {
  SubbandQuant quant[kSubbands] = {};
  Tables() {
    for (int sb = 0; sb < kAllocTableSubbands; ++sb) {
      quant[sb].nbal = kAllocTable48k[sb].nbal;
      for (uint32_t a = 1; a < (1u << quant[sb].nbal); ++a) {
        const QuantClass& q = kQuantClassTable[kAllocTable48k[sb].classIndex[a]];
        quant[sb].steps[a] = q.steps;
        quant[sb].bits[a] = q.bits;
        quant[sb].group[a] = q.group;
        quant[sb].classIndex[a] = kAllocTable48k[sb].classIndex[a];
      }
    }
  }
};

TEST(Mp2BitAllocation, OrderLimitsAndSilence) {
  const Tables t;
  const uint32_t scfsi[2][kSubbands] = {};
  uint32_t alloc[2][kSubbands];
  float smr[2][kSubbands];
  const float silent = -std::numeric_limits<float>::infinity();

  // Equal MNRs: the lower channel, then the lower subband, is served first.
  // 80 bits pay exactly one first step of subband 0 (12 grouped codewords of
  // 5 bits, three scale factors and scfsi).
  for (auto& ch : smr)
    for (auto& v : ch) v = 10.0f;
  EXPECT_EQ(allocateBits(t.quant, 2, kSblimit, kSblimit, smr, scfsi, 80, alloc), 0u);
  for (int ch = 0; ch < 2; ++ch)
    for (int sb = 0; sb < kSubbands; ++sb) EXPECT_EQ(alloc[ch][sb], ch == 0 && sb == 0 ? 1u : 0u) << ch << "/" << sb;

  // One audible subband and plenty of bits: it stops at its largest value
  // (16-bit codewords: 12 x 3 x 16 bits plus 20 bits of scale factors).
  for (auto& ch : smr)
    for (auto& v : ch) v = silent;
  smr[1][5] = 40.0f;
  EXPECT_EQ(allocateBits(t.quant, 2, kSblimit, kSblimit, smr, scfsi, kAvailable, alloc), kAvailable - 596);
  EXPECT_EQ(alloc[1][5], 15u);
  EXPECT_EQ(alloc[0][5], 0u);

  // Silence: no pair is ever chosen.
  smr[1][5] = silent;
  EXPECT_EQ(allocateBits(t.quant, 2, kSblimit, kSblimit, smr, scfsi, kAvailable, alloc), kAvailable);
  for (int ch = 0; ch < 2; ++ch)
    for (int sb = 0; sb < kSubbands; ++sb) EXPECT_EQ(alloc[ch][sb], 0u);
}

TEST(Mp2PsyModel, SineStandsOutInItsSubbandAndSilenceHasNoSignal) {
  auto model = std::make_unique<PsyModel>();
  psyInit(*model, 48000);
  std::vector<int16_t> pcm(2 * 1152);
  float smr[kSubbands];
  // Digital silence: zero energy everywhere, an SMR of minus infinity.
  psyFrameSmr(*model, 0, pcm.data(), 2, kSblimit, smr);
  for (int sb = 0; sb < kSblimit; ++sb) EXPECT_TRUE(std::isinf(smr[sb]) && smr[sb] < 0) << sb;

  // A loud 1 kHz tone (subband 1 spans 750-1,500 Hz) over a few frames.
  for (int frame = 0; frame < 4; ++frame) {
    for (size_t i = 0; i < 1152; ++i)
      pcm[2 * i] = static_cast<int16_t>(
          std::lrint(20000.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(frame * 1152 + i) / 48000.0)));
    psyFrameSmr(*model, 0, pcm.data(), 2, kSblimit, smr);
  }
  int loudest = 0;
  for (int sb = 1; sb < kSblimit; ++sb)
    if (smr[sb] > smr[loudest]) loudest = sb;
  EXPECT_EQ(loudest, 1);
  EXPECT_GT(smr[1], 30.0f);
  EXPECT_LT(smr[20], 0.0f) << "far above the tone the spectrum is below the threshold";
}

}  // namespace
