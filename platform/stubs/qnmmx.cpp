// Substitutes for the MMX pixel routines of the hardware libraries; eight YUV conversions do real work.
#include "substitute.h"
#include "qnmmxlib.h"

// Provides the mmx routines in two groups. Those declared through the substitute macros are given
// a fixed answer, 0 for mmxVersion and -1 for the others, so a caller has to take -1 as work not
// done. The functions written out at the end hand their buffers to the matching qnmmxlib routine
// and return its result. Nothing is shared between calls here.
QN_SUBSTITUTE_FAMILY("src\\qnmmx", 0)

QN_SUBSTITUTE(int32_t, mmxVersion, 0)
QN_SUBSTITUTE(int32_t, mmxMemCopy, -1)
QN_SUBSTITUTE(int32_t, mmxMemFill, -1)
QN_SUBSTITUTE(int32_t, mmxYUYVtoYUYV, -1)
QN_SUBSTITUTE(int32_t, mmxYUYVtoYUYVRect, -1)
QN_SUBSTITUTE(int32_t, mmxYUYVtoUYVY, -1)
QN_SUBSTITUTE(int32_t, mmxRGBAtoYUVA, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoRGBA, -1)
QN_SUBSTITUTE(int32_t, mmxYUV8toYUYV, -1)
QN_SUBSTITUTE(int32_t, mmxRectFillOvl, -1)
QN_SUBSTITUTE(int32_t, mmxCopyMX2Overlay, -1)
QN_SUBSTITUTE(int32_t, mmxYUV8toOvl, -1)
QN_SUBSTITUTE(int32_t, mmxYUV8toOvlScaled, -1)
QN_SUBSTITUTE(int32_t, mmxYUYVtoYUV8, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoOvl, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoOvlFrame, -1)
QN_SUBSTITUTE(int32_t, mmxYUYVtoOvl, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoRGB565, -1)
QN_SUBSTITUTE(int32_t, mmxRGB565toYUVA, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoARGB, -1)
QN_SUBSTITUTE(int32_t, mmxRGBAtoRGB565, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoVGA, -1)
QN_SUBSTITUTE(int32_t, mmxYUYVtoVGA, -1)
QN_SUBSTITUTE(int32_t, mmxYUV8toVGA, -1)
QN_SUBSTITUTE(int32_t, mmxScaleYUVAtoOvl, -1)
QN_SUBSTITUTE(int32_t, mmxScaleYUVAtoVGA, -1)
QN_SUBSTITUTE(int32_t, mmxScaleYUYVto1_2, -1)
QN_SUBSTITUTE(int32_t, mmxScaleYUYVto2_3, -1)
QN_SUBSTITUTE(int32_t, mmxGetAudioPeakLevel, -1)
QN_SUBSTITUTE(int32_t, mmxBlend, -1)
QN_SUBSTITUTE(int32_t, mmxMask, -1)
QN_SUBSTITUTE(int32_t, mmxYUYVtoOvlPelko, -1)
QN_SUBSTITUTE(int32_t, mmxYUYVtoOvlLucet, -1)
QN_SUBSTITUTE(int32_t, mmxYUV8toOvlPelko, -1)
QN_SUBSTITUTE(int32_t, mmxYUV8toOvlLucet, -1)
QN_SUBSTITUTE(int32_t, mmxYUV8toOvlPelkoScaled, -1)
QN_SUBSTITUTE(int32_t, mmxYUV8toOvlLucetScaled, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoOvlPelko, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoOvlLucet, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoOvlPelkoFrame, -1)
QN_SUBSTITUTE(int32_t, mmxYUVAtoOvlLucetFrame, -1)
QN_SUBSTITUTE(int32_t, mmxYUV8toYUYVScaled, -1)

// The colour conversions between the YUV layouts do real work in qnmmxlib; they pass
// their arguments on unchanged and do not log.
int mmxYUV420toYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width, int32_t height) {
  // The result is the library's own, passed back as it is. Nothing is checked before the call, so
  // null pointers, strides and sizes arrive there just as the caller gave them.
  return qnmmxYUV420toYUVA(src, dst, srcStride, dstStride, width, height);
}
int mmxYUV420toYUYV(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width, int32_t height) {
  // Source stride comes before destination stride, as in all these forwards. Both have the same
  // type, so the compiler would not notice if they were swapped.
  return qnmmxYUV420toYUYV(src, dst, srcStride, dstStride, width, height);
}
int mmxYUV8toYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width, int32_t height) {
  return qnmmxYUV8toYUVA(src, dst, srcStride, dstStride, width, height);
}
// The reverse direction of mmxYUV420toYUVA, with the parameters still in source-then-destination
// order.
int mmxYUVAtoYUV420(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width, int32_t height) {
  return qnmmxYUVAtoYUV420(src, dst, srcStride, dstStride, width, height);
}
// Only the YUVA source is converted to YUV8 here; the similarly named mmxYUYVtoYUV8 is one of the
// fixed -1 answers above.
int mmxYUVAtoYUV8(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width, int32_t height) {
  return qnmmxYUVAtoYUV8(src, dst, srcStride, dstStride, width, height);
}
int mmxYUVAtoYUYV(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width, int32_t height) {
  return qnmmxYUVAtoYUYV(src, dst, srcStride, dstStride, width, height);
}
int mmxYUYVtoYUV420(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width, int32_t height) {
  return qnmmxYUYVtoYUV420(src, dst, srcStride, dstStride, width, height);
}
// Unlike this conversion, mmxYUYVtoYUYV has the fixed answer -1, even though its name suggests the
// simpler job.
int mmxYUYVtoYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width, int32_t height) {
  return qnmmxYUYVtoYUVA(src, dst, srcStride, dstStride, width, height);
}
