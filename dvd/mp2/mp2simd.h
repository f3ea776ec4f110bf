// The encoder's inner loops, built twice: once for the x86-64 baseline and
// once for AVX2, chosen at run time. Both builds perform the same IEEE
// single-precision operations in the same order on every value, so the two
// write the same bytes; only the width of the registers differs.
#pragma once
#include <cstdint>

#include "mp2psy.h"

namespace mp2 {

// One quantiser per subband lane: steps / 2^n, that minus one, 2^(n-1) and
// the step count, for steps below 2^n.
struct QuantLanes {
  float a[kSubbands];
  float b[kSubbands];
  float scale[kSubbands];
  uint32_t topBit[kSubbands];
  uint32_t steps[kSubbands];
};

struct Kernels {
  // One analysis of 576 new samples of a channel: the SMR per subband below
  // sblimit.
  void (*analyse)(PsyModel& m, int ch, const int16_t* samples, int stride, int sblimit, float* smrOut);
  // 32 new samples into a channel's doubled 512-sample history at start, then
  // one block of 32 subband samples.
  void (*filterBlock)(const float* window, const float* matrix, float* history, uint32_t start,
                      const int16_t* samples, int stride, float* out);
  // The largest magnitude of each subband over 12 samples of [12][32].
  void (*subbandPeaks)(const float* samples, float* peaks);
  // 12 samples of [12][32] divided by their subband's scale factor and
  // quantised: codes of [12][32].
  void (*quantisePart)(const float* samples, const float* scaleFactors, const QuantLanes& q, uint32_t* codes);
  // The first of n keys (n a multiple of 8) holding the smallest value, or -1
  // when that value is not below limit.
  int (*firstMinimum)(const float* keys, int n, float limit);
};

namespace sse2 {
extern const Kernels kKernels;
}
namespace avx2 {
extern const Kernels kKernels;
}

// The kernels of this processor; selectKernels(false) forces the baseline
// build (for tests that compare the two).
const Kernels& kernels();
void selectKernels(bool allowAvx2);

}  // namespace mp2
