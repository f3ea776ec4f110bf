// Row converters of the per-frame video conversions, portable and SSE2.
#include "rowkernels.h"

#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define QN_ROWS_SSE2 1
#endif

namespace opimg {

namespace {

// ---- Portable kernels ----

void i420ToUyvyPortable(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width) {
  int x = 0;
  for (; x + 1 < width; x += 2, out += 4) {
    out[0] = u[x / 2];
    out[1] = y[x];
    out[2] = v[x / 2];
    out[3] = y[x + 1];
  }
  if (x < width) {
    out[0] = u[x / 2];
    out[1] = y[x];
    out[2] = v[x / 2];
    out[3] = y[x];
  }
}

// A YUVA word's bytes in memory are A, V, U, Y (the word is native).
inline void storeYuva(uint8_t* out, uint8_t y, uint8_t u, uint8_t v) {
  const uint32_t word = (uint32_t(y) << 24) | (uint32_t(u) << 16) | (uint32_t(v) << 8) | 0xFFu;
  std::memcpy(out, &word, 4);
}

void uyvyToYuvaPortable(const uint8_t* in, uint8_t* out, int width) {
  int x = 0;
  for (; x + 1 < width; x += 2, in += 4, out += 8) {
    storeYuva(out, in[1], in[0], in[2]);
    storeYuva(out + 4, in[3], in[0], in[2]);
  }
  if (x < width) storeYuva(out, in[1], in[0], in[2]);
}

void uyvyToI420Portable(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int width, bool blend) {
  for (int x = 0; x < width; ++x) y[x] = in[(x / 2) * 4 + ((x & 1) ? 3 : 1)];
  const int pairs = (width + 1) / 2;
  for (int i = 0; i < pairs; ++i) {
    const uint8_t cu = in[4 * i], cv = in[4 * i + 2];
    u[i] = blend ? static_cast<uint8_t>((u[i] + cu + 1) >> 1) : cu;
    v[i] = blend ? static_cast<uint8_t>((v[i] + cv + 1) >> 1) : cv;
  }
}

const RowKernels kPortable{i420ToUyvyPortable, uyvyToYuvaPortable, uyvyToI420Portable};

#ifdef QN_ROWS_SSE2

// ---- SSE2 kernels: whole blocks in registers, the rest of a row portably ----

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 32 pixels a block: 32 luma and 16 of each chroma in, 64 bytes out.
void i420ToUyvySse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width) {
  int x = 0;
  for (; x + 32 <= width; x += 32, out += 64) {
    const __m128i cu = load(u + x / 2), cv = load(v + x / 2);
    const __m128i y0 = load(y + x), y1 = load(y + x + 16);
    const __m128i uvLow = _mm_unpacklo_epi8(cu, cv);  // u0 v0 u1 v1 ...
    const __m128i uvHigh = _mm_unpackhi_epi8(cu, cv);
    store(out, _mm_unpacklo_epi8(uvLow, y0));  // u0 y0 v0 y1 ...
    store(out + 16, _mm_unpackhi_epi8(uvLow, y0));
    store(out + 32, _mm_unpacklo_epi8(uvHigh, y1));
    store(out + 48, _mm_unpackhi_epi8(uvHigh, y1));
  }
  if (x < width) i420ToUyvyPortable(y + x, u + x / 2, v + x / 2, out, width - x);
}

// 8 pixels a block: 16 bytes (four pairs u y0 v y1) in, eight words out.
void uyvyToYuvaSse2(const uint8_t* in, uint8_t* out, int width) {
  const __m128i alpha = _mm_set1_epi32(0xFF);
  const __m128i vMask = _mm_set1_epi32(0xFF00);
  const __m128i uMask = _mm_set1_epi32(0xFF0000);
  const __m128i yMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 8 <= width; x += 8, in += 16, out += 32) {
    const __m128i pairs = load(in);
    const __m128i up16 = _mm_slli_epi32(pairs, 16);  // u in byte 2, y0 in byte 3
    const __m128i chroma = _mm_or_si128(
        alpha, _mm_or_si128(_mm_and_si128(_mm_srli_epi32(pairs, 8), vMask), _mm_and_si128(up16, uMask)));
    const __m128i first = _mm_or_si128(chroma, _mm_and_si128(up16, yMask));
    const __m128i second = _mm_or_si128(chroma, _mm_and_si128(pairs, yMask));
    store(out, _mm_unpacklo_epi32(first, second));
    store(out + 16, _mm_unpackhi_epi32(first, second));
  }
  if (x < width) uyvyToYuvaPortable(in, out, width - x);
}

// 32 pixels a block: 64 bytes in, 32 luma and 16 of each chroma out.
void uyvyToI420Sse2(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int width, bool blend) {
  const __m128i low = _mm_set1_epi16(0xFF);
  int x = 0;
  for (; x + 32 <= width; x += 32, in += 64) {
    const __m128i a = load(in), b = load(in + 16), c = load(in + 32), d = load(in + 48);
    store(y + x, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    store(y + x + 16, _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_srli_epi16(d, 8)));
    // u v u v ... of the block's 16 pairs
    const __m128i uv0 = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    const __m128i uv1 = _mm_packus_epi16(_mm_and_si128(c, low), _mm_and_si128(d, low));
    __m128i cu = _mm_packus_epi16(_mm_and_si128(uv0, low), _mm_and_si128(uv1, low));
    __m128i cv = _mm_packus_epi16(_mm_srli_epi16(uv0, 8), _mm_srli_epi16(uv1, 8));
    if (blend) {
      // (a + b + 1) >> 1, as the general path averages
      cu = _mm_avg_epu8(cu, load(u + x / 2));
      cv = _mm_avg_epu8(cv, load(v + x / 2));
    }
    store(u + x / 2, cu);
    store(v + x / 2, cv);
  }
  if (x < width) uyvyToI420Portable(in, y + x, u + x / 2, v + x / 2, width - x, blend);
}

const RowKernels kSse2{i420ToUyvySse2, uyvyToYuvaSse2, uyvyToI420Sse2};

#endif

}  // namespace

const RowKernels& portableRowKernels() { return kPortable; }

const RowKernels* vectorRowKernels() {
#ifdef QN_ROWS_SSE2
  return &kSse2;
#else
  return nullptr;
#endif
}

const RowKernels& rowKernels() {
  const RowKernels* vector = vectorRowKernels();
  return vector != nullptr ? *vector : kPortable;
}

}  // namespace opimg
