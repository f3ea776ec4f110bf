// The encoder's inner loops for AVX2 (eight lanes); this file alone is built
// with -mavx2 and is entered only on processors that have it.
#define MP2_SIMD_NS avx2
#include "mp2simd.inc"
