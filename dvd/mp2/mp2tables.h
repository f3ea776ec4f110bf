// Fixed tables of the Layer II encoder: the analysis window, the allocation
// table used at 48 kHz and 192 kbit/s stereo, the quantizer classes, the
// scale factors and the model-2 partitions for 48 kHz.
#pragma once
#include <cstdint>

namespace mp2 {

constexpr int kSubbands = 32;
constexpr int kWindowLength = 512;

// The synthesis window D of the decoder holds multiples of 2^-16; its first
// 257 values (the rest mirror them) as those integers. The analysis window is
// C[i] = D[i] / 32.
extern const int32_t kWindowHalf[257];

// Analysis window coefficient i (0..511) divided by 32,768, so that integer
// sample values enter the filterbank unscaled.
float analysisWindow(int i);

// One quantizer class of Layer II.
struct QuantClass {
  uint32_t steps;    // number of quantisation steps
  uint32_t bits;     // bits of one codeword
  uint32_t group;    // 1: three samples share one codeword; 3: one codeword per sample
};
constexpr int kQuantClasses = 17;
extern const QuantClass kQuantClassTable[kQuantClasses];
// SNR in dB of "no allocation" (index 0) and of each class (index class + 1).
extern const float kClassSnr[kQuantClasses + 1];

// The allocation table for 48 kHz at 56 kbit/s per channel and up: 27 subbands.
constexpr int kAllocTableSubbands = 27;
struct AllocRow {
  uint32_t nbal;            // bits of the allocation field
  int8_t classIndex[16];    // class of each allocation value, -1 unused (and 0 = none)
};
extern const AllocRow kAllocTable48k[kAllocTableSubbands];

// Scale factor i, 2^(1 - i/3), i = 0..62.
float scaleFactor(int i);

// Model-2 partitions at 48 kHz: width in lines, bval in hundredths of a Bark,
// minval and TMN in tenths of a dB.
struct PartitionRow {
  uint16_t numlines;
  uint16_t bvalCentiBark;
  uint16_t minvalDeciDb;
  uint16_t tmnDeciDb;
};
constexpr int kPartitions48k = 58;
extern const PartitionRow kPartitionTable48k[kPartitions48k];

}  // namespace mp2
