// Psychoacoustic model 2 and the bit allocation, driven directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The model's steps recomputed in double precision from their definitions,
// with a plain discrete Fourier transform: the SMRs of the encoder's model
// must agree to a small fraction of a dB.
class ReferenceModel {
 public:
  ReferenceModel() {
    for (int b = 0; b < kPartitions48k; ++b) {
      bval_[b] = kPartitionTable48k[b].bvalCentiBark / 100.0;
      for (int n = 0; n < kPartitionTable48k[b].numlines; ++n) partitionOf_.push_back(b);
    }
    for (int b = 0; b < kPartitions48k; ++b) {
      double sum = 0.0;
      for (int k = 0; k < kPartitions48k; ++k) {
        const double tx = 1.05 * (bval_[b] - bval_[k]);
        double x = 0.0;
        if (tx > 0.5 && tx < 2.5) x = 8.0 * ((tx - 0.5) * (tx - 0.5) - 2.0 * (tx - 0.5));
        const double ty = 15.811389 + 7.5 * (tx + 0.474) - 17.5 * std::sqrt(1.0 + (tx + 0.474) * (tx + 0.474));
        spread_[b][k] = b == k ? 1.0 : ty <= -60.0 ? 0.0 : std::pow(10.0, (x + ty) / 10.0);
        sum += spread_[b][k];
      }
      rnorm_[b] = 1.0 / (kPartitionTable48k[b].numlines * sum);
    }
    for (int n = 0; n < 1024; ++n) {
      hann_[n] = 0.5 - 0.5 * std::cos(M_PI * (n + 0.5) / 512.0);
      cos_[n] = std::cos(2.0 * M_PI * n / 1024.0);
      sin_[n] = std::sin(2.0 * M_PI * n / 1024.0);
    }
    for (int i = 0; i < kPsyLines; ++i) {
      const double fk = 48.0 * (i + 1) / 1024.0;
      const double ath = 3.64 * std::pow(fk, -0.8) - 6.5 * std::exp(-0.6 * (fk - 3.3) * (fk - 3.3)) + 0.001 * std::pow(fk, 4);
      absthr_[i] = 15266.0 * std::pow(10.0, ath / 10.0);
    }
  }

  // One analysis of 576 new samples (every second value of an interleaved run).
  void analyse(const int16_t* samples, double smr[kSubbands]) {
    std::memmove(input_, input_ + 576, sizeof(double) * 480);
    for (int n = 0; n < 576; ++n) input_[480 + n] = samples[2 * n];
    double energy[kPsyLines], c[kPsyLines];
    for (int j = 0; j < kPsyLines; ++j) {
      double re = 0.0, im = 0.0;
      for (int n = 0; n < 1024; ++n) {
        const double v = input_[n] * hann_[n];
        re += v * cos_[(j * n) % 1024];
        im -= v * sin_[(j * n) % 1024];
      }
      energy[j] = re * re + im * im;
      const double r = std::sqrt(energy[j]);
      const double phi = r > 0.0 ? std::atan2(-im, re) : M_PI / 4.0;
      const double rp = 2.0 * r_[0][j] - r_[1][j];
      const double pp = 2.0 * phi_[0][j] - phi_[1][j];
      const double den = r + std::fabs(rp);
      c[j] = den != 0.0 ? std::hypot(r * std::cos(phi) - rp * std::cos(pp), r * std::sin(phi) - rp * std::sin(pp)) / den : 0.0;
      r_[1][j] = r_[0][j];
      phi_[1][j] = phi_[0][j];
      r_[0][j] = r;
      phi_[0][j] = phi;
    }
    double eb[kPartitions48k] = {}, cb[kPartitions48k] = {}, nb[kPartitions48k];
    for (int j = 0; j < kPsyLines; ++j) {
      eb[partitionOf_[j]] += energy[j];
      cb[partitionOf_[j]] += energy[j] * c[j];
    }
    for (int b = 0; b < kPartitions48k; ++b) {
      double ecb = 0.0, cw = 0.0;
      for (int k = 0; k < kPartitions48k; ++k) {
        ecb += spread_[b][k] * eb[k];
        cw += spread_[b][k] * cb[k];
      }
      if (ecb == 0.0) {
        nb[b] = 0.0;
        continue;
      }
      const double t = cw / ecb;
      const double tb = t <= 0.05 ? 1.0 : t >= 0.5 ? 0.0 : -0.299 - 0.43 * std::log(t);
      const double snr = std::max(kPartitionTable48k[b].minvalDeciDb / 10.0,
                                  tb * kPartitionTable48k[b].tmnDeciDb / 10.0 + (1.0 - tb) * 5.5);
      nb[b] = ecb * rnorm_[b] * std::pow(10.0, -snr / 10.0);
    }
    for (int sb = 0; sb < 27; ++sb) {
      double sum = 0.0, minThr = 6.080237142016e13, sumThr = 0.0;
      for (int j = 16 * sb; j <= 16 * sb + 16; ++j) {
        const double thr = std::max(nb[partitionOf_[j]], absthr_[j]);
        sum += energy[j];
        minThr = std::min(minThr, thr);
        sumThr += thr;
      }
      smr[sb] = 10.0 * std::log10(sum / (sb < 13 ? 17.0 * minThr : sumThr));
    }
  }

 private:
  double bval_[kPartitions48k];
  double spread_[kPartitions48k][kPartitions48k];
  double rnorm_[kPartitions48k];
  double absthr_[kPsyLines];
  double hann_[1024], cos_[1024], sin_[1024];
  std::vector<int> partitionOf_;
  double input_[1056] = {};
  double r_[2][kPsyLines] = {};  // the last analysis, then the one before
  double phi_[2][kPsyLines] = {};
};

TEST(Mp2PsyModel, SmrsAgreeWithADoublePrecisionReading) {
  // Two tones, one gliding, over noise that swells: tonal and noisy
  // partitions, and lines whose phase changes from one analysis to the next.
  constexpr int kFrames = 4;
  std::vector<int16_t> pcm(2 * 1152 * kFrames);
  uint32_t seed = 9;
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    seed = seed * 1664525u + 1013904223u;
    const double n = static_cast<double>(seed >> 16) / 32768.0 - 1.0;
    pcm[2 * i] = static_cast<int16_t>(std::lrint(9000.0 * std::sin(2.0 * M_PI * 700.0 * t) +
                                                 4000.0 * std::sin(2.0 * M_PI * (3000.0 + 20000.0 * t) * t) +
                                                 1500.0 * n * (1.0 + std::sin(2.0 * M_PI * 9.0 * t))));
  }
  auto model = std::make_unique<PsyModel>();
  psyInit(*model, 48000);
  ReferenceModel reference;
  for (int f = 0; f < kFrames; ++f) {
    const int16_t* frame = pcm.data() + 2 * 1152 * f;
    float smr[kSubbands];
    psyFrameSmr(*model, 0, frame, 2, kSblimit, smr);
    double first[kSubbands], second[kSubbands];
    reference.analyse(frame, first);
    reference.analyse(frame + 2 * 576, second);
    for (int sb = 0; sb < kSblimit; ++sb) EXPECT_NEAR(smr[sb], std::max(first[sb], second[sb]), 0.05) << f << "/" << sb;
  }
}

}  // namespace
