/* qngxlib: the graphics library's image calls (scale, compose, fill).
 * Images are OpImage records of the common operator library. */
#ifndef QNGXLIB_H
#define QNGXLIB_H
#include "opbridgecommon.h"
#include "qnapi.h"

#define GXLIB_MODULE 0x14Cu

QN_BEGIN_DECLS
/* The whole source area-averaged into the target's size (opScaleImage).
 * flags unused (0). 0, or -1 with errno. */
QN_EXPORT int32_t gxScale(const OpImage* source, OpImage* target, uint32_t flags);
/* Places the source at (x, y) of the target, clipped to the target. Each
 * source pixel covers its target pixel by a = source alpha x opacity / 255:
 * colour = (source x a + target x (255 - a)) / 255, alpha = a + target alpha x
 * (255 - a) / 255, rounded; so opacity 255 with opaque pixels is a copy.
 * Pixels blend in YUVA (the source's and target's own types are converted
 * row by row). opacity is clamped to 0..255; flags unused (0).
 * 0, or -1 with errno. */
QN_EXPORT int32_t gxCompose(const OpImage* source, OpImage* target, int32_t x, int32_t y, int32_t opacity,
                            uint32_t flags);
/* Fills the whole image with one YuvaColor, stored in the image's own type.
 * flags unused (0). 0, or -1 with errno. */
QN_EXPORT int32_t gxSetImage(OpImage* image, uint32_t color, uint32_t flags);
QN_END_DECLS

#endif
