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
  // One analysis of the 576 samples of channel ch at pcm (interleaved, with
  // channels values a sample): the SMR per subband below sblimit.
  void (*analyse)(PsyModel& m, const int16_t* pcm, int channels, int ch, int sblimit, float* smrOut);
  // n samples (a multiple of 8) of channel ch of interleaved 16-bit PCM as
  // floats, in time order or newest first.
  void (*widen)(const int16_t* pcm, int channels, int ch, int n, bool newestFirst, float* out);
  // One block of 32 subband samples from the 512 samples at newest, newest
  // first.
  void (*filterBlock)(const float* window, const float* matrix, const float* newest, float* out);
  // The scale factor of each subband over 12 samples of [12][32]: the index
  // of the smallest of the 63 factors 2^(1 - i/3) (as scaleFactor gives them)
  // not below the subband's largest magnitude, or 0 when none is.
  void (*scaleFactorIndices)(const float* samples, const float* factors, uint32_t* indices);
  // 12 samples of [12][32] divided by their subband's scale factor and
  // quantised: codes of [12][32].
  void (*quantisePart)(const float* samples, const float* scaleFactors, const QuantLanes& q, uint32_t* codes);
  // The bit allocation (see allocateBits).
  uint32_t (*allocate)(const SubbandQuant quant[kSubbands], int channels, int sblimit, int jsbound,
                       const float smr[2][kSubbands], const uint32_t scfsi[2][kSubbands], uint32_t availableBits,
                       uint32_t alloc[2][kSubbands]);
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
