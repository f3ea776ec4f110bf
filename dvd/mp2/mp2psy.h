// Psychoacoustic model 2 of the Layer II encoder and the bit allocation that
// follows from its signal-to-mask ratios.
#pragma once
#include <cstdint>

#include "mp2tables.h"

namespace mp2 {

constexpr int kPsyLines = 512;
constexpr int kPsyBufferSamples = 1056;

constexpr int kPartitionLanes = 64;  // partitions padded to whole vectors

struct PsyModel {
  // Analysis history per channel: two slots, the last analysis ("old") and the
  // one before ("oldest"); a new analysis overwrites the oldest. The phase is
  // kept as its unit phasor.
  float r[2][2][kPsyLines];
  float phaseCos[2][2][kPsyLines];
  float phaseSin[2][2][kPsyLines];
  uint32_t oldSlot[2];
  // 480 samples kept from the previous analysis, then 576 new ones; the
  // transform window covers the first 1,024. Integer samples are exact floats.
  float input[2][kPsyBufferSamples];

  float window[1024];
  int numlines[kPartitions48k];
  float minval[kPartitions48k];
  float tmn[kPartitions48k];
  float rnorm[kPartitions48k];
  // exp of the threshold offset of a partition that is all tone and of one
  // that is all noise: the two ends where no logarithm is needed.
  float offsetTonal[kPartitions48k];
  float offsetNoisy[kPartitions48k];
  // The spreading function by masker then masked partition, and each masked
  // partition's span of maskers with a non-zero weight.
  float spreadByMasker[kPartitions48k][kPartitionLanes];
  int32_t spreadFirst[kPartitionLanes];
  int32_t spreadEnd[kPartitionLanes];
  float absthr[kPsyLines];

  // Transform tables: the bit-reversal order of the 512 complex points, and
  // the twiddles.
  uint16_t bitReverse[kPsyLines];
  // Twiddles of a stage of half-length h at [h + j], j < h.
  float stageCos[512];
  float stageSin[512];
  float splitCos[512];
  float splitSin[512];
};

// Fills the window, partitions, spreading function and thresholds; clears the
// history. samplingHz is the stream's sampling frequency.
void psyInit(PsyModel& model, uint32_t samplingHz);

// SMR in dB per subband below sblimit for channel `channel` of one frame of
// 1,152 samples: `samples` is the frame's first sample, interleaved with
// `stride` values (1 or 2) a sample, channel 0 first.
void psyFrameSmr(PsyModel& model, int channel, const int16_t* samples, int stride, int sblimit,
                 float smrOut[kSubbands]);

// Per-subband allocation tables of the selected allocation table.
struct SubbandQuant {
  uint32_t nbal;
  uint32_t steps[16];
  uint32_t bits[16];
  uint32_t group[16];
  int32_t classIndex[16];
};

// Bit allocation: allocation value per channel and subband from the SMRs;
// scfsi decides the scale-factor cost of a first allocation. Returns the bits
// left unused of availableBits.
uint32_t allocateBits(const SubbandQuant quant[kSubbands], int channels, int sblimit, int jsbound,
                      const float smr[2][kSubbands], const uint32_t scfsi[2][kSubbands],
                      uint32_t availableBits, uint32_t alloc[2][kSubbands]);

}  // namespace mp2
