/* qnfxlib: effect helpers over OpImage records: fills, a part scaler, the
 * horizontal doubling and halving of fields, and a random number source. */
#ifndef QNFXLIB_H
#define QNFXLIB_H
#include "opbridgecommon.h"
#include "qnapi.h"

#define FXLIB_MODULE 0x14Du

QN_BEGIN_DECLS
/* Fills the whole image with one YuvaColor in the image's own type. 0 or -1. */
QN_EXPORT int32_t fxSetImage(OpImage* image, uint32_t color);
/* Scales the source rectangle (x, y, width, height; whole pixels, clipped to
 * the source) into the whole target by area average. 0 or -1. */
QN_EXPORT int32_t fxScaleSP(const OpImage* source, OpImage* target, int32_t x, int32_t y, int32_t width,
                            int32_t height);
/* Doubles the width: target pixel 2i is source pixel i, pixel 2i + 1 the
 * rounded mean of source pixels i and i + 1 (the last one repeated). The
 * target is twice the source's width; rows are kept. Types may differ.
 * 0 or -1. */
QN_EXPORT int32_t fxUpScale2x(const OpImage* source, OpImage* target);
/* Halves the width: target pixel i is the rounded mean of source pixels 2i
 * and 2i + 1. The target is half the source's width; rows are kept. 0 or -1. */
QN_EXPORT int32_t fxDownScale2x(const OpImage* source, OpImage* target);
/* A pseudo-random number in 0..range - 1 (0 for a range below 1), from one
 * process-wide generator with a fixed start, safe from any thread. */
QN_EXPORT int32_t fxRandom(int32_t range);
QN_END_DECLS

#endif
