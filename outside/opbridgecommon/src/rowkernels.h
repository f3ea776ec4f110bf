// Dedicated row converters for the conversions that video display and render
// run on every frame: 4:2:0 planar to U Y V Y, U Y V Y to YUVA words, and
// U Y V Y to 4:2:0 planar. Each gives byte for byte what the general path
// through YUVA words (unpackRow, then packRow) gives for the same row.
//
// A table holds one set of kernels: the portable one in plain C++, and on
// x86-64 one in SSE2 (part of the baseline there, so it needs no processor
// check). convertRows takes the best table; the tests run every table
// against the general path.
#pragma once
#include <cstdint>

namespace opimg {

struct RowKernels {
  // One row of `width` pixels: luma y, chroma u and v at half width.
  // A last odd pixel repeats its luma in the pair's second slot.
  void (*i420ToUyvy)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width);
  // One U Y V Y row into YUVA words (opaque), stored as native u32s.
  void (*uyvyToYuva)(const uint8_t* in, uint8_t* out, int width);
  // One U Y V Y row into a luma row and (width + 1) / 2 chroma samples of
  // each plane. An odd row of a 4:2:0 picture shares its chroma row with the
  // even row above: with `blend` the samples are averaged (rounding up) into
  // what that row wrote.
  void (*uyvyToI420)(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int width, bool blend);
};

const RowKernels& portableRowKernels();
// The vector kernels, or null where there are none.
const RowKernels* vectorRowKernels();
// The kernels convertRows uses.
const RowKernels& rowKernels();

}  // namespace opimg
