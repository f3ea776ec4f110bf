// The encoder's inner loops for the x86-64 baseline (four lanes).
#define MP2_SIMD_NS sse2
#include "mp2simd.inc"
