// The resampler's fast passes, shared by its portable code and the vector
// kernels: the plans they follow, made once for a pair of sizes, and the
// kernels themselves. A plan gives byte for byte the result of the general
// double-precision path, which stays in use wherever no plan applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resample.h"

namespace resample_detail {

// Added to a mean before it is truncated to its byte: a mean that is a whole
// level comes out of double sums a hair below it as often as above.
constexpr double kTruncationSlack = 1e-7;

// A reduced axis as integer weights, in units of 1/q of a source pixel where
// q is the destination size over the greatest common divisor of the two
// sizes: every boundary of the area average is then a whole number of units.
// Each destination pixel weighs a window of `width` source pixels from its
// start; the weights of one pixel add up to p, the source size over that
// divisor.
struct ReducedAxis {
  int32_t width = 0;
  std::vector<int32_t> start;
  std::vector<int32_t> weights;  // width a destination pixel
  int64_t mass = 0;              // p
  int64_t absMass = 0;           // the largest sum of |weight| of a pixel
  int32_t maxAbsWeight = 0;
  int32_t segments = 0;          // the most pieces of one pixel
};

// Both axes reduced: the byte of a destination pixel is
// floor((sum + bias) / divisor), clamped to a byte, where sum is the integer
// weighted sum over its area. That is the floor of the exact mean plus the
// truncation slack, and it is used only where the double sums provably give
// the same byte.
// The x windows laid out for the kernels: as shuffles of 16-byte loads where
// every group of windows fits in one, else as windows of a multiple of 16.
struct VectorWindows {
  int32_t taps = 0;
  bool shuffled = false;
  bool direct = false;         // every load lies inside the source row
  std::vector<int32_t> start;  // a group's load, or a pixel's window
  std::vector<uint8_t> masks;
  std::vector<int16_t> weights;
  std::vector<int8_t> smallWeights;  // the weights again where all fit in -64..64 (wide windows only)
};

struct ReducePlan {
  ReducedAxis x, y;
  VectorWindows windows;
  int64_t divisor = 1;
  int32_t bias = 0;
  int32_t rowSlots = 1;  // rows summed along x kept at once: a power of two of at least y.width
};

// An enlarged x axis: every destination pixel is a weighted sum of `slots`
// interpolated samples (unused slots weigh nothing), in the order and
// precision of the general path. Arrays hold slot after slot, each a value
// for every destination pixel.
struct EnlargedColumns {
  int32_t slots = 0;
  std::vector<int32_t> used;  // slots a pixel uses
  std::vector<int32_t> from, next;
  std::vector<float> fraction;
  std::vector<double> length;
};

// One piece of a destination row of an enlarged y axis: the rows above and
// below the piece's end, interpolated with weights keep and take, weighed by
// the piece's length.
struct RowStep {
  int32_t row, below;
  double keep, take, length;
};

// The x slots laid out for the kernels, in blocks of 8 (or 16) destination
// pixels. A block whose samples all lie within 16 (or 32) source pixels of
// its base picks them with permutes from two registers of levels; any other
// block is done one pixel at a time, in the same operations.
struct VectorSlots {
  int32_t slots = 0;
  int32_t block = 8;             // pixels a block
  std::vector<int32_t> base;     // a block's first source pixel, or -1: one at a time
  std::vector<uint8_t> narrow;   // all of a block's samples lie within a block of its base
  std::vector<int32_t> from, next;  // relative to the base, or absolute in a block done one at a time
  std::vector<float> fraction;
  std::vector<double> length;
};

struct EnlargePlan {
  EnlargedColumns x;
  VectorSlots slots, slots16;
  std::vector<int32_t> stepBegin;  // destination rows + 1 offsets into steps
  std::vector<RowStep> steps;
  int32_t ring = 0;                // rows summed along x kept at once: a power of two, enough for any row
  double norm = 0.0;
};

// Which kernels may run: the best the processor has, none wider than AVX2,
// or only portable code.
enum class Kernels { Best, Avx2, Portable };

// The layouts of a plan's x axis for the vector kernels.
VectorWindows layOutWindows(const ReducedAxis& x, int32_t sourceSize, int32_t targetSize);
VectorSlots layOutSlots(const EnlargedColumns& x, int32_t targetSize, int32_t block);

// The vector kernels. Each returns false, with nothing written, when the
// processor lacks them or the buffers are not single packed bytes they take.
// The enlargement takes AVX-512 where it may and the processor has it.
bool reduceAvx2(const ReducePlan& plan, const PixelBufferDesc& source, const PixelBufferDesc& destination);
bool enlargeAvx2(const EnlargePlan& plan, const PixelBufferDesc& source, const PixelBufferDesc& destination,
                 bool mayUseAvx512);

// resampleImage with a choice of kernels (all of them give the same bytes).
int32_t resampleImageWith(const PixelBufferDesc* source, const PixelBufferDesc* destination, Kernels kernels);

}  // namespace resample_detail
