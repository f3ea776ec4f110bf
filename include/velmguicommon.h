/* velmguicommon: stateless pixel operations on YUVA, 4:2:2 and RGB buffers.
 *
 * Colour words: a YuvaColor is Y << 24 | U << 16 | V << 8 | alpha; an RGBA word
 * is R << 24 | G << 16 | B << 8 | alpha. Pixel words in buffers are native
 * (little-endian) u32 or u16 values.
 *
 * Format codes differ between the routines; each routine's own table applies:
 *   fills, contrast, glyphs and alpha/mask destinations: 1 packed 4:2:2 chroma
 *   first, 2 packed 4:2:2 luma first, 3 RGB565, 4 AYUV word, 9 YUVA word,
 *   10 ARGB word;
 *   conversion sources: 1 alpha-chroma-luma triplet, 2 alpha-RGB565 triplet,
 *   3 packed 4:2:2 chroma first, 4 RGB565, 5 YUVA word, 6 RGBA word, 7 AYUV
 *   word, 8 ARGB word, 9 24-bit YUV, 10 24-bit RGB, 11 YUVA word keeping alpha.
 *
 * Row strides are in bytes unless the routine says pixels. Flags bit 2 of the
 * conversions selects the studio-range (BT.601 video levels) YUV to RGB
 * conversion; clear, the full-range vgcYUVA2RGBA is used.
 *
 * Every routine may run on any number of threads at once as long as the
 * buffers they write do not overlap. */
#ifndef VELMGUICOMMON_H
#define VELMGUICOMMON_H
#include <stdint.h>

#include "qnapi.h"

/* A FreeType face (FT_Face) without pulling FreeType's headers in. */
struct FT_FaceRec_;

QN_BEGIN_DECLS

/* Colour words. */
QN_EXPORT uint32_t vgcYUVA2RGBA(uint32_t yuva);
QN_EXPORT uint32_t vgcRGBA2YUVA(uint32_t rgba);

/* Rectangle operations. */
QN_EXPORT void vgcRectFill(uint32_t colour, uint8_t* buffer, int32_t format, uint32_t stride, int32_t phase,
                           int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);
QN_EXPORT void vgcRectFillNative(uint32_t word, uint32_t* buffer, int32_t format, uint32_t stride, int32_t x,
                                 int32_t y, int32_t w, int32_t h);
QN_EXPORT void vgcReduceContrast(uint8_t* buffer, int32_t format, uint32_t stride, int32_t unused1, int32_t x,
                                 int32_t y, int32_t w, int32_t h, int32_t unused2, uint32_t colour,
                                 uint32_t percent);
QN_EXPORT void vgcCopyRect32(const uint32_t* src, int32_t srcStride, uint32_t* dst, int32_t dstStride, int32_t w,
                             int32_t h, int32_t mode);
QN_EXPORT void vgcCopyRect16(const uint16_t* src, int32_t srcStride, uint16_t* dst, int32_t dstStride, int32_t w,
                             int32_t h, int32_t mode);
QN_EXPORT void vgcCopyRect(const void* src, int32_t srcFormat, int32_t srcStride, void* dst, int32_t dstFormat,
                           int32_t dstStride, int32_t w, int32_t h, uint32_t flags);
QN_EXPORT void vgcCopyAndConvertRect(const void* src, int32_t srcType, int32_t srcStride, void* dst,
                                     int32_t dstFormat, int32_t dstStride, int32_t x, int32_t y, int32_t w,
                                     int32_t h, uint32_t flags);
QN_EXPORT void vgcConvert(const void* src, int32_t srcType, int32_t srcStride, int32_t x, int32_t y, int32_t w,
                          int32_t h, void* dst, int32_t dstFormat, uint32_t flags);
QN_EXPORT void vgcConvolve(uint32_t* buffer, uint32_t stride, int32_t x, int32_t y, int32_t w, int32_t h,
                           int32_t format, uint32_t flags);

/* Glyph drawing. */
QN_EXPORT void vgcRenderChar(const uint8_t* coverage, uint32_t width, int32_t height, uint32_t colour,
                             void* buffer, int32_t format, int32_t stride, int32_t phase, int32_t x, int32_t y,
                             int32_t wholeRow, int32_t widthAdjust, uint32_t flags);
QN_EXPORT void vgcRenderTTChar(uint16_t code, uint32_t colour, struct FT_FaceRec_* face, uint32_t kerning,
                               uint32_t* previousGlyph, void* buffer, int32_t format, int32_t stride,
                               int32_t phase, int32_t baseline, int16_t* penX, int16_t* penX2,
                               int16_t* advance);
QN_EXPORT void vgcRenderTTCharNC(uint16_t code, uint32_t colour, struct FT_FaceRec_* face, uint32_t kerning,
                                 uint32_t* previousGlyph, void* buffer, int32_t format, int32_t stride,
                                 int32_t phase, int32_t baseline, int16_t* penX, int16_t* penX2,
                                 int16_t* advance);
QN_EXPORT void vgcWidthTTChar(uint16_t code, struct FT_FaceRec_* face, uint32_t kerning, uint32_t* previousGlyph,
                              int16_t* penX, int16_t* penX2, int16_t* advance);

/* Alpha and mask writes. */
QN_EXPORT void vgcWriteRectAlpha(const uint8_t* src, int32_t srcType, uint32_t srcStride, uint8_t* dst,
                                 int32_t dstFormat, uint32_t dstStride, int32_t phase, int32_t x, int32_t y,
                                 int32_t w, int32_t h, uint32_t flags);
QN_EXPORT void vgcWriteRectMask(const uint8_t* src, int32_t srcType, uint32_t srcStride, uint8_t* dst,
                                int32_t dstFormat, uint32_t dstStride, int32_t x, int32_t y, int32_t w, int32_t h,
                                int32_t mode);

QN_END_DECLS

#endif
