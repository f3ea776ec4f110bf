/* qnmmxlib: colour-format conversions between the system's YUV picture layouts.
 *
 * Every layout carries ITU-R BT.601 luma and colour-difference samples at video
 * levels (Y 16..235, U and V 128 +- 112); the conversions move samples between
 * layouts and never rescale them, so levels pass through unchanged:
 *
 *   YUVA    one u32 YuvaColor word per pixel (Y bits 31-24, U 23-16, V 15-8, alpha
 *           7-0), in native byte order: bytes alpha, V, U, Y.
 *   YUYV    packed 4:2:2, four bytes per pixel pair: Y0, U, Y1, V; width even.
 *   YUV8    three bytes per pixel: V, U, Y (the system's 24-bit YUV).
 *   YUV420  planar 4:2:0: a Y plane of height rows of stride bytes, then the U plane
 *           and the V plane, each of height/2 rows of stride/2 bytes; width, height
 *           and stride even. With stride = width this is the common I420 layout.
 *
 * Chroma is sited as in MPEG: one U and V sample per pixel pair (4:2:2) or per
 * 2 x 2 block (4:2:0). Reducing chroma takes the rounded mean of the samples it
 * covers; widening it repeats the sample. A YUVA result is opaque (alpha 255); a
 * layout without alpha drops it.
 *
 * Arguments: source, destination, source stride and destination stride in bytes,
 * width and height in pixels. Result 0, or -1 when the routine did not convert
 * (a null pointer, a size of 0 or below, an odd size where the layout needs it, a
 * stride shorter than a row); nothing is written then. */
#ifndef QNMMXLIB_H
#define QNMMXLIB_H
#include <stdint.h>

#include "qnapi.h"

QN_BEGIN_DECLS
QN_EXPORT int qnmmxYUV420toYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                                int32_t height);
QN_EXPORT int qnmmxYUV420toYUYV(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                                int32_t height);
QN_EXPORT int qnmmxYUV8toYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                              int32_t height);
QN_EXPORT int qnmmxYUVAtoYUV420(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                                int32_t height);
QN_EXPORT int qnmmxYUVAtoYUV8(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                              int32_t height);
QN_EXPORT int qnmmxYUVAtoYUYV(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                              int32_t height);
QN_EXPORT int qnmmxYUYVtoYUV420(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                                int32_t height);
QN_EXPORT int qnmmxYUYVtoYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                              int32_t height);
QN_END_DECLS

#endif
