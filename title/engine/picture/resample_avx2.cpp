// The resampler's AVX2 (and, for the enlargement, AVX-512) kernels, chosen
// at run time: the library itself is built for the baseline processor. The
// instruction sets are given to these functions alone (not to the file), so
// no shared inline function is ever emitted with them. The file is built
// with fused multiply-adds off (AVX-512 would allow them), so the
// enlargement's doubles round operation for operation as the portable
// code's do.
#include <algorithm>
#include <cstring>
#include <vector>

#include "resamplekernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12 warns of an uninitialised operand inside many AVX-512 intrinsics
// (their unused pass-through argument) once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define QN_RESAMPLE_AVX2 1
#endif

namespace resample_detail {

#ifdef QN_RESAMPLE_AVX2

namespace {

#define QN_AVX2 __attribute__((target("avx2")))
#define QN_AVX512 __attribute__((target("avx512f")))

bool cpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

bool cpuHasAvx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return has;
}

bool packedBytes(const PixelBufferDesc& source, const PixelBufferDesc& destination) {
  return source.bytesPerPixel == 1 && destination.bytesPerPixel == 1;
}

// ---- Reduction: windows of bytes times 16-bit weights, summed in 32 bits ----

// Windows of 4 or 8 bytes: each 16-byte half of a register holds the
// windows of 4 (or 2) destination pixels, shuffled out of the 16 bytes from
// the first one's start. (Gathers would be simpler, and are far slower on
// processors that microcode them.)
QN_AVX2 inline __m256i shuffledLanes(const uint8_t* row, const int32_t* bases, const uint8_t* mask) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + bases[0]));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + bases[1]));
  return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask)));
}

QN_AVX2 inline __m256i weigh(__m128i bytes, const int16_t* w) {
  return _mm256_madd_epi16(_mm256_cvtepu8_epi16(bytes), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
}

template <int taps>
QN_AVX2 void sumRowShuffled(const uint8_t* row, const int32_t* bases, const uint8_t* masks, const int16_t* weights,
                            int32_t blocks, int32_t* out) {
  for (int32_t b = 0; b < blocks; ++b) {
    const int16_t* w = weights + static_cast<size_t>(b) * 8 * taps;
    if constexpr (taps == 4) {
      const __m256i v = shuffledLanes(row, bases + b * 2, masks + static_cast<size_t>(b) * 32);
      const __m256i lo = weigh(_mm256_castsi256_si128(v), w);
      const __m256i hi = weigh(_mm256_extracti128_si256(v, 1), w + 16);
      // pixels 0 1 4 5 | 2 3 6 7
      const __m256i sums = _mm256_hadd_epi32(lo, hi);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b * 8), _mm256_permute4x64_epi64(sums, _MM_SHUFFLE(3, 1, 2, 0)));
    } else {
      const __m256i v0 = shuffledLanes(row, bases + b * 4, masks + static_cast<size_t>(b) * 64);
      const __m256i v1 = shuffledLanes(row, bases + b * 4 + 2, masks + static_cast<size_t>(b) * 64 + 32);
      const __m256i m01 = weigh(_mm256_castsi256_si128(v0), w);
      const __m256i m23 = weigh(_mm256_extracti128_si256(v0, 1), w + 16);
      const __m256i m45 = weigh(_mm256_castsi256_si128(v1), w + 32);
      const __m256i m67 = weigh(_mm256_extracti128_si256(v1, 1), w + 48);
      // pixels 0 2 4 6 | 1 3 5 7
      const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(m01, m23), _mm256_hadd_epi32(m45, m67));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b * 8),
                          _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    }
  }
}

// Windows of a multiple of 16 bytes, loaded one pixel at a time; chunks is
// taps / 16, fixed at compile time for the common widths (0: taken from taps).
template <int chunks>
QN_AVX2 void sumRow16(const uint8_t* row, const int32_t* start, const int16_t* weights, int32_t taps, int32_t blocks,
                      int32_t* out) {
  const int32_t n = chunks > 0 ? chunks : taps / 16;
  for (int32_t b = 0; b < blocks; ++b) {
    __m256i a[8];
    for (int k = 0; k < 8; ++k) {
      const uint8_t* in = row + start[b * 8 + k];
      const int16_t* w = weights + static_cast<size_t>(b * 8 + k) * static_cast<size_t>(n) * 16;
      __m256i acc = weigh(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), w);
      for (int32_t c = 1; c < n; ++c) {
        acc = _mm256_add_epi32(acc, weigh(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c * 16)), w + c * 16));
      }
      a[k] = acc;
    }
    // Each half of h0123 holds the sums of that half of pixels 0..3.
    const __m256i h0123 = _mm256_hadd_epi32(_mm256_hadd_epi32(a[0], a[1]), _mm256_hadd_epi32(a[2], a[3]));
    const __m256i h4567 = _mm256_hadd_epi32(_mm256_hadd_epi32(a[4], a[5]), _mm256_hadd_epi32(a[6], a[7]));
    const __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(h0123, h4567, 0x20),
                                          _mm256_permute2x128_si256(h0123, h4567, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b * 8), sums);
  }
}

// Wide windows whose weights fit in a signed byte: bytes times weights
// summed in pairs by one instruction (no pair can exceed 2 * 255 * 64, so
// none saturates), two pixels a register.
template <int chunks>
QN_AVX2 void sumRowSmall16(const uint8_t* row, const int32_t* start, const int8_t* weights, int32_t taps,
                           int32_t blocks, int32_t* out) {
  const int32_t n = chunks > 0 ? chunks : taps / 16;
  const __m256i ones = _mm256_set1_epi16(1);
  for (int32_t b = 0; b < blocks; ++b) {
    __m256i m[4];
    for (int k = 0; k < 4; ++k) {
      const int32_t o = b * 8 + 2 * k;
      const uint8_t* in0 = row + start[o];
      const uint8_t* in1 = row + start[o + 1];
      const int8_t* w0 = weights + static_cast<size_t>(o) * static_cast<size_t>(taps);
      const int8_t* w1 = w0 + taps;
      __m256i acc = _mm256_setzero_si256();
      for (int32_t c = 0; c < n; ++c) {
        const __m256i px = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in0 + c * 16))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in1 + c * 16)), 1);
        const __m256i wv = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w0 + c * 16))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(w1 + c * 16)), 1);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_maddubs_epi16(px, wv), ones));
      }
      m[k] = acc;  // pixel o | pixel o + 1
    }
    // pixels 0 2 4 6 | 1 3 5 7
    const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(m[0], m[1]), _mm256_hadd_epi32(m[2], m[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b * 8),
                        _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
}

// How a sum becomes its byte: floor((sum + bias) / divisor). A power of two
// is a shift. Below 8192 single precision is exact enough: (n + 1/2) / d is
// at least 1/(2 d) away from an integer, more than the float error of
// 257 2^-23, and n + 1/2 is exact below 2^23. Otherwise doubles, whose error
// is below 2^-40 there.
enum class Division { Shift, Float, Double };

struct Divide {
  Division how;
  int shift;
  float inverseF;
  double inverseD;
};

template <Division how>
QN_AVX2 inline __m256i divideSums(__m256i sums, const Divide& d) {
  if constexpr (how == Division::Shift) {
    return _mm256_srai_epi32(sums, d.shift);
  } else if constexpr (how == Division::Float) {
    const __m256 f = _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(sums), _mm256_set1_ps(0.5f)),
                                   _mm256_set1_ps(d.inverseF));
    return _mm256_cvttps_epi32(_mm256_floor_ps(f));
  }
  const __m256d half = _mm256_set1_pd(0.5), inverse = _mm256_set1_pd(d.inverseD);
  const __m256d lo = _mm256_mul_pd(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sums)), half), inverse);
  const __m256d hi = _mm256_mul_pd(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sums, 1)), half), inverse);
  return _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_floor_pd(hi)), _mm256_cvttpd_epi32(_mm256_floor_pd(lo)));
}

// Eight 32-bit values to bytes, each clamped to 0..255 by the saturating packs.
QN_AVX2 inline __m128i packBytes(__m256i v) {
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_packus_epi16(words, words);
}

// The first eight bytes, or as many as are left of the row.
QN_AVX2 inline void storeBytes(__m128i bytes, uint8_t* out, int32_t left) {
  if (left >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  } else {
    alignas(16) uint8_t tail[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
    std::memcpy(out, tail, static_cast<size_t>(left));
  }
}

// One destination row: the weighted sum of the rows summed along x, divided.
template <Division how>
QN_AVX2 void reduceRow(const int32_t* const* rows, const int32_t* weights, int count, int32_t bias, const Divide& d,
                       int32_t width, uint8_t* out) {
  const __m256i b = _mm256_set1_epi32(bias);
  for (int32_t x = 0; x < width; x += 8) {
    __m256i acc = b;
    for (int k = 0; k < count; ++k) {
      const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
      acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(h, _mm256_set1_epi32(weights[k])));
    }
    const __m128i bytes = packBytes(divideSums<how>(acc, d));
    storeBytes(bytes, out + x, width - x);
  }
}

// ---- Enlargement: the portable path's float and double operations, four or
// eight pixels at a time ----

QN_AVX2 void toFloats(const uint8_t* row, int32_t n, float* out) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i));
    _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)));
  }
  for (; i < n; ++i) out[i] = static_cast<float>(row[i]);
}


QN_AVX2 inline __m256 pick(__m256 lo, __m256 hi, __m256i index) {
  const __m256 fromLo = _mm256_permutevar8x32_ps(lo, index);
  const __m256 fromHi = _mm256_permutevar8x32_ps(hi, index);
  return _mm256_blendv_ps(fromLo, fromHi, _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(7))));
}

// The pixels d of a block whose samples are too far apart for the permutes,
// one at a time in the same operations.
void sumOneByOne(const VectorSlots& x, const float* v, size_t first, size_t stride, double* out) {
  for (size_t d = first; d < first + static_cast<size_t>(x.block); ++d) {
    double h = 0.0;
    for (int32_t slot = 0; slot < x.slots; ++slot) {
      const size_t i = static_cast<size_t>(slot) * stride + d;
      float sample = v[x.from[i]];
      sample += (v[x.next[i]] - sample) * x.fraction[i];
      h += static_cast<double>(sample) * x.length[i];
    }
    out[d] = h;
  }
}

// One source row (as levels, with 16 more after it) summed along x, in
// blocks of 8 pixels. Every pixel runs through all slots: a slot it does not
// use has length 0 and adds an exact zero (at most turning a -0 into a +0,
// which no byte can tell). The slot count is fixed at compile time for the
// common one and two (0: taken from the layout).
template <int fixedSlots>
QN_AVX2 void sumEnlargedRow(const VectorSlots& x, const float* v, int32_t blocks, double* out) {
  const size_t stride = static_cast<size_t>(blocks) * 8;
  const int32_t slots = fixedSlots > 0 ? fixedSlots : x.slots;
  const int32_t* from = x.from.data();
  const int32_t* next = x.next.data();
  const float* fraction = x.fraction.data();
  const double* length = x.length.data();
  const int32_t* bases = x.base.data();
  const uint8_t* narrow = x.narrow.data();
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t base = bases[b];
    if (base < 0) {
      sumOneByOne(x, v, static_cast<size_t>(b) * 8, stride, out);
      continue;
    }
    const __m256 lo = _mm256_loadu_ps(v + base), hi = _mm256_loadu_ps(v + base + 8);
    // The first slot's products stand alone: the general path adds them to
    // a zero, which can change the sign of a zero only.
    auto sumSlots = [&](auto pickSample) QN_AVX2 {
      __m256d sumLo = _mm256_setzero_pd(), sumHi = _mm256_setzero_pd();
      for (int32_t slot = 0; slot < slots; ++slot) {
        const size_t i = static_cast<size_t>(slot) * stride + static_cast<size_t>(b) * 8;
        const __m256 s0 = pickSample(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
        const __m256 s1 = pickSample(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next + i)));
        const __m256 sample = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_sub_ps(s1, s0), _mm256_loadu_ps(fraction + i)));
        const __m256d productLo =
            _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(sample)), _mm256_loadu_pd(length + i));
        const __m256d productHi =
            _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(sample, 1)), _mm256_loadu_pd(length + i + 4));
        sumLo = slot == 0 ? productLo : _mm256_add_pd(sumLo, productLo);
        sumHi = slot == 0 ? productHi : _mm256_add_pd(sumHi, productHi);
      }
      _mm256_storeu_pd(out + b * 8, sumLo);
      _mm256_storeu_pd(out + b * 8 + 4, sumHi);
    };
    if (narrow[b] != 0) {
      sumSlots([&](__m256i index) QN_AVX2 { return _mm256_permutevar8x32_ps(lo, index); });
    } else {
      sumSlots([&](__m256i index) QN_AVX2 { return pick(lo, hi, index); });
    }
  }
}

// The same in blocks of 16 pixels (levels with 32 more after them), where
// one permute picks from 32 levels.
QN_AVX512 void sumEnlargedRow512(const VectorSlots& x, const float* v, int32_t blocks, double* out) {
  const size_t stride = static_cast<size_t>(blocks) * 16;
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t base = x.base[static_cast<size_t>(b)];
    if (base < 0) {
      sumOneByOne(x, v, static_cast<size_t>(b) * 16, stride, out);
      continue;
    }
    const __m512 lo = _mm512_loadu_ps(v + base), hi = _mm512_loadu_ps(v + base + 16);
    __m512d sumLo = _mm512_setzero_pd(), sumHi = _mm512_setzero_pd();
    for (int32_t slot = 0; slot < x.slots; ++slot) {
      const size_t i = static_cast<size_t>(slot) * stride + static_cast<size_t>(b) * 16;
      const __m512 s0 = _mm512_permutex2var_ps(lo, _mm512_loadu_si512(x.from.data() + i), hi);
      const __m512 s1 = _mm512_permutex2var_ps(lo, _mm512_loadu_si512(x.next.data() + i), hi);
      const __m512 sample = _mm512_add_ps(s0, _mm512_mul_ps(_mm512_sub_ps(s1, s0), _mm512_loadu_ps(x.fraction.data() + i)));
      const __m512d d0 =
          _mm512_maskz_cvtps_pd(0xFF, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(sample), 0)));
      const __m512d d1 =
          _mm512_maskz_cvtps_pd(0xFF, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(sample), 1)));
      sumLo = _mm512_add_pd(sumLo, _mm512_mul_pd(d0, _mm512_loadu_pd(x.length.data() + i)));
      sumHi = _mm512_add_pd(sumHi, _mm512_mul_pd(d1, _mm512_loadu_pd(x.length.data() + i + 8)));
    }
    _mm512_storeu_pd(out + b * 16, sumLo);
    _mm512_storeu_pd(out + b * 16 + 8, sumHi);
  }
}

// The weights of one piece of a destination row, in registers.
struct StepWeights {
  __m256d keep, take, length;
};

QN_AVX2 inline __m256d weighStep(const StepWeights& w, const double* above, const double* below) {
  const __m256d mix = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(above), w.keep), _mm256_mul_pd(_mm256_loadu_pd(below), w.take));
  return _mm256_mul_pd(w.length, mix);
}

// Eight pixels of a destination row of `count` pieces (0: more than two,
// counted at run time) as 16-bit words. The first piece's sum stands alone:
// the general path adds it to a zero, which changes nothing but the sign of
// a zero, and a zero of either sign gives the same byte. A first piece that
// ends on a source row's lower edge (of every row made of two pieces) weighs
// the row above by 0 and the row below by 1, which gives the row below
// itself: its mix is skipped.
template <int count, bool firstEndsOnRow>
QN_AVX2 inline __m128i enlargedWords(const StepWeights* w, const double* const* above, const double* const* below,
                                     const RowStep* steps, int n, __m256d scale, __m256d slack, int32_t x) {
  __m256d lo, hi;
  if constexpr (firstEndsOnRow) {
    lo = _mm256_mul_pd(w[0].length, _mm256_loadu_pd(below[0] + x));
    hi = _mm256_mul_pd(w[0].length, _mm256_loadu_pd(below[0] + x + 4));
  } else {
    lo = weighStep(w[0], above[0] + x, below[0] + x);
    hi = weighStep(w[0], above[0] + x + 4, below[0] + x + 4);
  }
  if constexpr (count == 2) {
    lo = _mm256_add_pd(lo, weighStep(w[1], above[1] + x, below[1] + x));
    hi = _mm256_add_pd(hi, weighStep(w[1], above[1] + x + 4, below[1] + x + 4));
  } else if constexpr (count == 0) {
    for (int k = 1; k < n; ++k) {
      const StepWeights wk{_mm256_set1_pd(steps[k].keep), _mm256_set1_pd(steps[k].take),
                           _mm256_set1_pd(steps[k].length)};
      lo = _mm256_add_pd(lo, weighStep(wk, above[k] + x, below[k] + x));
      hi = _mm256_add_pd(hi, weighStep(wk, above[k] + x + 4, below[k] + x + 4));
    }
  }
  // Truncated first and clamped by the saturating packs: the same byte as
  // clamping first, for values as small as these.
  lo = _mm256_add_pd(_mm256_mul_pd(lo, scale), slack);
  hi = _mm256_add_pd(_mm256_mul_pd(hi, scale), slack);
  return _mm_packs_epi32(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi));
}

// One destination row, sixteen pixels a step (the rows summed along x are
// padded to blocks of 16), so that one pack makes the bytes of two halves.
template <int count, bool firstEndsOnRow = false>
QN_AVX2 void enlargeRow(const double* const* above, const double* const* below, const RowStep* steps, int n,
                        double norm, double slack, int32_t width, uint8_t* out) {
  const __m256d scale = _mm256_set1_pd(norm), s = _mm256_set1_pd(slack);
  StepWeights w[count > 0 ? count : 1];
  for (int k = 0; k < (count > 0 ? count : 1); ++k) {
    w[k] = StepWeights{_mm256_set1_pd(steps[k].keep), _mm256_set1_pd(steps[k].take), _mm256_set1_pd(steps[k].length)};
  }
  auto sixteen = [&](int32_t x) QN_AVX2 {
    const __m128i first = enlargedWords<count, firstEndsOnRow>(w, above, below, steps, n, scale, s, x);
    const __m128i second = enlargedWords<count, firstEndsOnRow>(w, above, below, steps, n, scale, s, x + 8);
    return _mm_packus_epi16(first, second);
  };
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), sixteen(x));
  if (x < width && width >= 16) {
    // The last sixteen pixels again, overlapping the ones before: they come
    // out as the same bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + width - 16), sixteen(width - 16));
  } else if (x < width) {
    alignas(16) uint8_t tail[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(tail), sixteen(x));
    std::memcpy(out + x, tail, static_cast<size_t>(width - x));
  }
}

// The same with eight doubles a register, where the processor has them.
QN_AVX512 inline __m512d weighStep512(const double* weights, const double* above, const double* below) {
  const __m512d mix = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(above), _mm512_set1_pd(weights[0])),
                                    _mm512_mul_pd(_mm512_loadu_pd(below), _mm512_set1_pd(weights[1])));
  return _mm512_mul_pd(_mm512_set1_pd(weights[2]), mix);
}

template <int count>
QN_AVX512 void enlargeRow512(const double* const* above, const double* const* below, const RowStep* steps, int n,
                             double norm, double slack, int32_t width, uint8_t* out) {
  const __m512d scale = _mm512_set1_pd(norm), s = _mm512_set1_pd(slack);
  double w[count > 0 ? count : 1][3];
  for (int k = 0; k < (count > 0 ? count : 1); ++k) {
    w[k][0] = steps[k].keep;
    w[k][1] = steps[k].take;
    w[k][2] = steps[k].length;
  }
  // Sixteen pixels a step (the rows summed along x are padded to blocks of 16).
  for (int32_t x = 0; x < width; x += 16) {
    __m512d v0 = weighStep512(w[0], above[0] + x, below[0] + x);
    __m512d v1 = weighStep512(w[0], above[0] + x + 8, below[0] + x + 8);
    if constexpr (count == 2) {
      v0 = _mm512_add_pd(v0, weighStep512(w[1], above[1] + x, below[1] + x));
      v1 = _mm512_add_pd(v1, weighStep512(w[1], above[1] + x + 8, below[1] + x + 8));
    } else if constexpr (count == 0) {
      for (int k = 1; k < n; ++k) {
        const double wk[3] = {steps[k].keep, steps[k].take, steps[k].length};
        v0 = _mm512_add_pd(v0, weighStep512(wk, above[k] + x, below[k] + x));
        v1 = _mm512_add_pd(v1, weighStep512(wk, above[k] + x + 8, below[k] + x + 8));
      }
    }
    v0 = _mm512_add_pd(_mm512_mul_pd(v0, scale), s);
    v1 = _mm512_add_pd(_mm512_mul_pd(v1, scale), s);
    // Truncated, then clamped: below zero by the maximum, above 255 by the
    // saturating narrowing.
    const __m512i t = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_maskz_cvttpd_epi32(0xFF, v0)),
                                         _mm512_maskz_cvttpd_epi32(0xFF, v1), 1);
    const __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_max_epi32(t, _mm512_setzero_si512()));
    if (width - x >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
    } else {
      alignas(16) uint8_t tail[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
      std::memcpy(out + x, tail, static_cast<size_t>(width - x));
    }
  }
}


}  // namespace

bool reduceAvx2(const ReducePlan& plan, const PixelBufferDesc& source, const PixelBufferDesc& destination) {
  if (!cpuHasAvx2() || !packedBytes(source, destination)) return false;
  const ReducedAxis& x = plan.x;
  if (x.maxAbsWeight > INT16_MAX) return false;
  const int32_t sw = source.width, dw = destination.width;
  const int32_t blocks = (dw + 7) / 8;
  const size_t padded = static_cast<size_t>(blocks) * 8;
  // The rows of a window are summed along x first and kept; a window so tall
  // that they would take much memory goes to the portable code, which sums
  // down the columns first.
  if (static_cast<size_t>(plan.rowSlots) * padded > (size_t{1} << 21)) return false;
  const VectorWindows& windows = plan.windows;
  // A row too short for the loads is read from a copy with room after it;
  // the bytes past the row weigh nothing.
  std::vector<uint8_t> copy(windows.direct ? 0 : static_cast<size_t>(sw) + 32, 0);

  Divide divide{Division::Double, 0, 0.0f, 1.0 / static_cast<double>(plan.divisor)};
  if ((plan.divisor & (plan.divisor - 1)) == 0) {
    divide.how = Division::Shift;
    while ((int64_t{1} << divide.shift) < plan.divisor) ++divide.shift;
  } else if (plan.divisor <= 8192 &&
             255.0 * static_cast<double>(x.absMass) * static_cast<double>(plan.y.absMass) + plan.bias + 1 < 0x1p23) {
    divide.how = Division::Float;
    divide.inverseF = 1.0f / static_cast<float>(plan.divisor);
  }

  const int32_t ring = plan.y.width, mask = plan.rowSlots - 1;
  std::vector<int32_t> sums(static_cast<size_t>(plan.rowSlots) * padded);
  std::vector<const int32_t*> rows(static_cast<size_t>(ring));
  std::vector<int32_t> rowWeights(static_cast<size_t>(ring));
  int32_t summed = 0;
  for (int32_t j = 0; j < destination.height; ++j) {
    const int32_t first = plan.y.start[static_cast<size_t>(j)];
    for (summed = std::max(summed, first); summed < first + ring; ++summed) {
      const uint8_t* row = source.data + static_cast<size_t>(summed) * static_cast<size_t>(source.pitch);
      if (!windows.direct) {
        std::memcpy(copy.data(), row, static_cast<size_t>(sw));
        row = copy.data();
      }
      int32_t* out = sums.data() + static_cast<size_t>(summed & mask) * padded;
      const int32_t* start = windows.start.data();
      const int16_t* weights = windows.weights.data();
      if (windows.shuffled && windows.taps == 4) {
        sumRowShuffled<4>(row, start, windows.masks.data(), weights, blocks, out);
      } else if (windows.shuffled) {
        sumRowShuffled<8>(row, start, windows.masks.data(), weights, blocks, out);
      } else if (!windows.smallWeights.empty()) {
        const int8_t* small = windows.smallWeights.data();
        if (windows.taps == 16) {
          sumRowSmall16<1>(row, start, small, windows.taps, blocks, out);
        } else {
          sumRowSmall16<0>(row, start, small, windows.taps, blocks, out);
        }
      } else if (windows.taps == 16) {
        sumRow16<1>(row, start, weights, windows.taps, blocks, out);
      } else if (windows.taps == 32) {
        sumRow16<2>(row, start, weights, windows.taps, blocks, out);
      } else {
        sumRow16<0>(row, start, weights, windows.taps, blocks, out);
      }
    }
    int count = 0;
    for (int32_t t = 0; t < ring; ++t) {
      const int32_t w = plan.y.weights[static_cast<size_t>(j) * static_cast<size_t>(ring) + static_cast<size_t>(t)];
      if (w == 0) continue;
      rows[static_cast<size_t>(count)] = sums.data() + static_cast<size_t>((first + t) & mask) * padded;
      rowWeights[static_cast<size_t>(count++)] = w;
    }
    uint8_t* out = destination.data + static_cast<size_t>(j) * static_cast<size_t>(destination.pitch);
    switch (divide.how) {
      case Division::Shift:
        reduceRow<Division::Shift>(rows.data(), rowWeights.data(), count, plan.bias, divide, dw, out);
        break;
      case Division::Float:
        reduceRow<Division::Float>(rows.data(), rowWeights.data(), count, plan.bias, divide, dw, out);
        break;
      case Division::Double:
        reduceRow<Division::Double>(rows.data(), rowWeights.data(), count, plan.bias, divide, dw, out);
        break;
    }
  }
  return true;
}

bool enlargeAvx2(const EnlargePlan& plan, const PixelBufferDesc& source, const PixelBufferDesc& destination,
                 bool mayUseAvx512) {
  if (!cpuHasAvx2() || !packedBytes(source, destination)) return false;
  const int32_t sw = source.width, dw = destination.width;
  const bool wide = mayUseAvx512 && cpuHasAvx512();
  const VectorSlots& x = wide ? plan.slots16 : plan.slots;
  const int32_t blocks = (dw + x.block - 1) / x.block;
  // Rows of sums are padded to 16 pixels for the row kernels; the pixels
  // past the last block are zeros and give bytes that are not stored.
  const size_t padded = static_cast<size_t>(dw + 15) / 16 * 16;

  const int32_t ring = plan.ring;
  std::vector<float> levels(static_cast<size_t>(sw) + 32, 0.0f);
  std::vector<double> sums(static_cast<size_t>(ring) * padded);
  std::vector<const double*> above, below;
  auto rowSums = [&](int32_t r) { return sums.data() + static_cast<size_t>(r & (ring - 1)) * padded; };
  auto* sumRow = x.slots == 1 ? sumEnlargedRow<1> : x.slots == 2 ? sumEnlargedRow<2> : sumEnlargedRow<0>;
  int32_t summed = 0;
  for (int32_t j = 0; j < destination.height; ++j) {
    const RowStep* begin = plan.steps.data() + plan.stepBegin[static_cast<size_t>(j)];
    const RowStep* end = plan.steps.data() + plan.stepBegin[static_cast<size_t>(j) + 1];
    for (summed = std::max(summed, begin->row); summed <= (end - 1)->below; ++summed) {
      toFloats(source.data + static_cast<size_t>(summed) * static_cast<size_t>(source.pitch), sw, levels.data());
      if (wide) {
        sumEnlargedRow512(x, levels.data(), blocks, rowSums(summed));
      } else {
        sumRow(x, levels.data(), blocks, rowSums(summed));
      }
    }
    above.clear();
    below.clear();
    for (const RowStep* s = begin; s != end; ++s) {
      above.push_back(rowSums(s->row));
      below.push_back(rowSums(s->below));
    }
    const int count = static_cast<int>(end - begin);
    uint8_t* out = destination.data + static_cast<size_t>(j) * static_cast<size_t>(destination.pitch);
    auto row = [&](auto kernel) { kernel(above.data(), below.data(), begin, count, plan.norm, kTruncationSlack, dw, out); };
    if (wide) {
      row(count == 1 ? enlargeRow512<1> : count == 2 ? enlargeRow512<2> : enlargeRow512<0>);
    } else {
      const bool firstEndsOnRow = begin->keep == 0.0 && begin->take == 1.0;
      row(count == 1   ? enlargeRow<1>
          : count != 2 ? enlargeRow<0>
          : firstEndsOnRow ? enlargeRow<2, true>
                           : enlargeRow<2>);
    }
  }
  return true;
}

#else

bool reduceAvx2(const ReducePlan&, const PixelBufferDesc&, const PixelBufferDesc&) { return false; }
bool enlargeAvx2(const EnlargePlan&, const PixelBufferDesc&, const PixelBufferDesc&, bool) { return false; }

#endif

VectorSlots layOutSlots(const EnlargedColumns& x, int32_t dw, int32_t block) {
  VectorSlots s;
  const int32_t blocks = (dw + block - 1) / block;
  s.slots = x.slots;
  s.block = block;
  const size_t padded = static_cast<size_t>(blocks) * static_cast<size_t>(block);
  const size_t cells = static_cast<size_t>(x.slots) * padded;
  s.base.assign(static_cast<size_t>(blocks), 0);
  s.narrow.assign(static_cast<size_t>(blocks), 0);
  s.from.assign(cells, 0);
  s.next.assign(cells, 0);
  s.fraction.assign(cells, 0.0f);
  s.length.assign(cells, 0.0);
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t first = b * block, last = std::min(dw, first + block);
    int32_t low = INT32_MAX, high = 0;
    for (int32_t slot = 0; slot < x.slots; ++slot) {
      for (int32_t d = first; d < last; ++d) {
        const size_t i = static_cast<size_t>(slot) * static_cast<size_t>(dw) + static_cast<size_t>(d);
        low = std::min({low, x.from[i], x.next[i]});
        high = std::max({high, x.from[i], x.next[i]});
      }
    }
    const int32_t base = high - low < 2 * block ? low : -1;
    s.base[static_cast<size_t>(b)] = base;
    s.narrow[static_cast<size_t>(b)] = high - low < block;
    for (int32_t slot = 0; slot < x.slots; ++slot) {
      for (int32_t d = first; d < last; ++d) {
        const size_t i = static_cast<size_t>(slot) * static_cast<size_t>(dw) + static_cast<size_t>(d);
        const size_t o = static_cast<size_t>(slot) * padded + static_cast<size_t>(d);
        s.from[o] = x.from[i] - std::max(base, 0);
        s.next[o] = x.next[i] - std::max(base, 0);
        s.fraction[o] = x.fraction[i];
        s.length[o] = x.length[i];
      }
    }
  }
  return s;
}

VectorWindows layOutWindows(const ReducedAxis& x, int32_t sw, int32_t dw) {
  VectorWindows w;
  const size_t padded = static_cast<size_t>((dw + 7) / 8) * 8;
  auto weight = [&](size_t o, int32_t t) {
    return static_cast<int16_t>(x.weights[o * static_cast<size_t>(x.width) + static_cast<size_t>(t)]);
  };
  if (x.width <= 8) {
    w.taps = x.width <= 4 ? 4 : 8;
    w.shuffled = true;
    w.direct = sw >= 16;
    const int32_t perGroup = 16 / w.taps;
    const size_t groups = padded / static_cast<size_t>(perGroup);
    w.start.assign(groups, 0);
    w.masks.assign(padded * static_cast<size_t>(w.taps), 0);
    w.weights.assign(padded * static_cast<size_t>(w.taps), 0);
    for (size_t g = 0; g < groups && w.shuffled; ++g) {
      const size_t first = g * static_cast<size_t>(perGroup);
      if (first >= static_cast<size_t>(dw)) break;
      // The load stays inside the row where the row is long enough.
      const int32_t base = w.direct ? std::min(x.start[first], sw - 16) : x.start[first];
      w.start[g] = base;
      for (size_t o = first; o < first + static_cast<size_t>(perGroup) && o < static_cast<size_t>(dw); ++o) {
        const int32_t offset = x.start[o] - base;
        if (offset + x.width > 16) {
          w.shuffled = false;
          break;
        }
        for (int32_t t = 0; t < w.taps; ++t) {
          const size_t i = o * static_cast<size_t>(w.taps) + static_cast<size_t>(t);
          // Taps past the window weigh nothing and may pick any byte.
          w.masks[i] = static_cast<uint8_t>(std::min(offset + t, 15));
          if (t < x.width) w.weights[i] = weight(o, t);
        }
      }
    }
    if (w.shuffled) return w;
  }
  w.taps = (x.width + 15) / 16 * 16;
  w.shuffled = false;
  w.direct = sw >= w.taps;
  w.start.assign(padded, 0);
  w.masks.clear();
  w.weights.assign(padded * static_cast<size_t>(w.taps), 0);
  for (size_t o = 0; o < static_cast<size_t>(dw); ++o) {
    const int32_t s = w.direct ? std::min(x.start[o], sw - w.taps) : x.start[o];
    w.start[o] = s;
    for (int32_t t = 0; t < x.width; ++t) {
      w.weights[o * static_cast<size_t>(w.taps) + static_cast<size_t>(x.start[o] + t - s)] = weight(o, t);
    }
  }
  if (x.maxAbsWeight <= 64) w.smallWeights.assign(w.weights.begin(), w.weights.end());
  return w;
}

}  // namespace resample_detail
