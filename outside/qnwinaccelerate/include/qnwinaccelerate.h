/* The accelerated colour conversions into 32-bit ARGB words.
 *
 * Each takes the first source pixel, the destination, both strides in bytes,
 * the size in pixels and the studio flag (non-zero: BT.601 video levels).
 * It returns 0 when it converted the whole rectangle and -1 when it did not
 * convert at all, in which case the caller converts the pixels itself. */
#ifndef QNWINACCELERATE_H
#define QNWINACCELERATE_H
#include <stdint.h>

#include "qnapi.h"

QN_BEGIN_DECLS
/* Source: packed 4:2:2 pairs {U, Y0, V, Y1}. */
QN_EXPORT int sseYUYVtoARGB(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t w,
                            int32_t h, int32_t studio);
/* Source: YuvaColor words. */
QN_EXPORT int sseYUVAtoARGB(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t w,
                            int32_t h, int32_t studio);
/* Source: 24-bit triplets {V, U, Y}. */
QN_EXPORT int sseYUV24toARGB(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t w,
                             int32_t h, int32_t studio);
QN_END_DECLS

#endif
