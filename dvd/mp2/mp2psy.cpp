// Psychoacoustic model 2 and the bit allocation of the Layer II encoder.
#include "mp2psy.h"

#include <cmath>
#include <cstring>

#include "mp2simd.h"

namespace mp2 {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr int kFftPoints = 512;           // complex points of the packed real transform
constexpr int kAnalysisStep = 576;        // new samples per analysis, two analyses a frame
constexpr float kNoiseMaskingTone = 5.5f;
constexpr float kMinusLn10Over10 = -0.230258509299404568f;  // 10^(-x/10) = e^(x * this)

const Kernels* chooseKernels(bool allowAvx2) {
  // Fills the CPU feature data that the next line reads; without it, a call made during static
  // initialisation could come too early.
  __builtin_cpu_init();
  return allowAvx2 && __builtin_cpu_supports("avx2") ? &avx2::kKernels : &sse2::kKernels;
}

// The build is picked once, on first use. Returning a reference to the pointer lets selectKernels
// replace that choice later; the replacement is a plain write, so make it while no other thread is
// encoding.
const Kernels*& kernelSlot() {
  static const Kernels* slot = chooseKernels(true);
  return slot;
}

// The threshold offset of a partition for a tonality tb, as exp(-snr ln10/10).
float thresholdOffset(const PsyModel& m, int b, float tb) {
  // Blends linearly between the two maskers: with tmn 24.5 and tb 0.5 the snr is 15 dB, and the
  // result about 0.032 unless minval is higher.
  float snr = tb * m.tmn[b] + (1.0f - tb) * kNoiseMaskingTone;
  if (snr < m.minval[b]) snr = m.minval[b];
  return std::exp(snr * kMinusLn10Over10);
}

}  // namespace

const Kernels& kernels() { return *kernelSlot(); }
void selectKernels(bool allowAvx2) { kernelSlot() = chooseKernels(allowAvx2); }

void psyInit(PsyModel& m, uint32_t samplingHz) {
  std::memset(&m, 0, sizeof(m));
  // Cleared history would leave phasors of length zero; phase 0 is cosine 1, sine 0.
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < kPsyLines; ++k) m.phaseCos[c][s][k] = 1.0f;

  for (int i = 0; i < 1024; ++i)
    m.window[i] = 0.5f - 0.5f * std::cos(kPi * (static_cast<float>(i) + 0.5f) / 512.0f);

  float bval[kPartitions48k];
  for (int b = 0; b < kPartitions48k; ++b) {
    const PartitionRow& row = kPartitionTable48k[b];
    m.numlines[b] = row.numlines;
    bval[b] = static_cast<float>(row.bvalCentiBark) / 100.0f;
    m.minval[b] = static_cast<float>(row.minvalDeciDb) / 10.0f;
    m.tmn[b] = static_cast<float>(row.tmnDeciDb) / 10.0f;
    // thresholdOffset reads minval and tmn, so both must be set before this.
    m.offsetTonal[b] = thresholdOffset(m, b, 1.0f);
    m.offsetNoisy[b] = thresholdOffset(m, b, 0.0f);
  }

  float spread[kPartitions48k][kPartitions48k];
  for (int b = 0; b < kPartitions48k; ++b) {
    float rowSum = 0.0f;
    for (int k = 0; k < kPartitions48k; ++k) {
      float s;
      if (b == k) {
        s = 1.0f;
      } else {
        // Positive when the masker k lies below the masked partition b.
        const float tempx = 1.05f * (bval[b] - bval[k]);
        float x = 0.0f;
        // A dip that joins zero at both ends: tempx 1.5 gives t = 1 and x = -8 dB.
        if (tempx > 0.5f && tempx < 2.5f) {
          const float t = tempx - 0.5f;
          x = 8.0f * (t * t - 2.0f * t);
        }
        const float u = tempx + 0.474f;
        const float tempy = 15.811389f + 7.5f * u - 17.5f * std::sqrt(1.0f + u * u);
        // The cut at -60 dB makes distant weights exactly zero, which the span search below relies
        // on.
        s = tempy <= -60.0f ? 0.0f : std::pow(10.0f, (x + tempy) / 10.0f);
      }
      spread[b][k] = s;
      m.spreadByMasker[k][b] = s;
      rowSum += s;
    }
    // One factor for two divisions: by the sum of the weights, and by the partition's width to get
    // a value per line.
    m.rnorm[b] = 1.0f / (static_cast<float>(m.numlines[b]) * rowSum);
    // The span is half-open and never empty, since a partition's weight on itself is 1.
    int first = 0;
    while (first < kPartitions48k && spread[b][first] == 0.0f) ++first;
    int end = first;
    while (end < kPartitions48k && spread[b][end] != 0.0f) ++end;
    m.spreadFirst[b] = first;
    m.spreadEnd[b] = end;
  }

  for (int i = 0; i < kPsyLines; ++i) {
    const float f = static_cast<float>(samplingHz) * static_cast<float>(i + 1) / 1024.0f;
    const float fk = f / 1000.0f;
    const float d = fk - 3.3f;
    const float ath = 3.64f * std::pow(fk, -0.8f) - 6.5f * std::exp(-0.6f * d * d) + 0.001f * fk * fk * fk * fk;
    m.absthr[i] = 15266.0f * std::pow(10.0f, ath / 10.0f);
  }

  float twiddleCos[256], twiddleSin[256];
  for (int k = 0; k < 256; ++k) {
    const double angle = -2.0 * 3.14159265358979323846 * k / kFftPoints;
    twiddleCos[k] = static_cast<float>(std::cos(angle));
    twiddleSin[k] = static_cast<float>(std::sin(angle));
  }
  // The stages fill entries 1 to 511 without overlap. For half = 4 the step is 64, so entries 4 to
  // 7 hold 0, -45, -90 and -135 degrees.
  for (int half = 1; half < kFftPoints; half <<= 1) {
    const int step = kFftPoints / (2 * half);
    for (int j = 0; j < half; ++j) {
      m.stageCos[half + j] = twiddleCos[j * step];
      m.stageSin[half + j] = twiddleSin[j * step];
    }
  }
  // Twiddles of the full 1,024 points, for separating the real spectrum from the packed 512-point
  // transform.
  for (int k = 0; k < kPsyLines; ++k) {
    const double angle = -2.0 * 3.14159265358979323846 * k / 1024.0;
    m.splitCos[k] = static_cast<float>(std::cos(angle));
    m.splitSin[k] = static_cast<float>(std::sin(angle));
  }
  for (int n = 0; n < kFftPoints; ++n) {
    int rev = 0;
    // Mirrors nine bits: 1 becomes 256 and 6 becomes 192.
    for (int bit = 0; bit < 9; ++bit)
      if (n & (1 << bit)) rev |= 1 << (8 - bit);
    m.bitReverse[n] = static_cast<uint16_t>(rev);
  }
}

void psyFrameSmr(PsyModel& m, int channel, const int16_t* samples, int stride, int sblimit,
                 float smrOut[kSubbands]) {
  float first[kSubbands], second[kSubbands];
  const Kernels& k = kernels();
  // The halves must run in time order, because each analysis uses the history left by the one
  // before it.
  k.analyse(m, samples, stride, channel, sblimit, first);
  k.analyse(m, samples + kAnalysisStep * stride, stride, channel, sblimit, second);
  // The larger ratio wins, so one allocation serves the more demanding half: 12 and 15 dB give 15.
  for (int sb = 0; sb < sblimit; ++sb) smrOut[sb] = first[sb] > second[sb] ? first[sb] : second[sb];
  for (int sb = sblimit; sb < kSubbands; ++sb) smrOut[sb] = 0.0f;
}

// Needs the frame's final scfsi and SMRs, so encodeFrame calls it after selectScaleFactors and
// psyFrameSmr.
uint32_t allocateBits(const SubbandQuant quant[kSubbands], int channels, int sblimit, int jsbound,
                      const float smr[2][kSubbands], const uint32_t scfsi[2][kSubbands],
                      uint32_t availableBits, uint32_t alloc[2][kSubbands]) {
  return kernels().allocate(quant, channels, sblimit, jsbound, smr, scfsi, availableBits, alloc);
}

}  // namespace mp2
