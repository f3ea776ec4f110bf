/* scalelib: scaling of a part of one image into another.
 *
 * The scaling is the area average of the common operator library (see
 * opbridgecommon.h): each target pixel is the mean of the source area it
 * covers, with fractional source coordinates. */
#ifndef SCALELIB_H
#define SCALELIB_H
#include "opbridgecommon.h"
#include "qnapi.h"

#define SCALELIB_MODULE 0x14Bu

QN_BEGIN_DECLS
/* Scales the part (x, y, width, height) of the source, in source pixels and
 * fractions of them, into the whole target. The part is clipped to the
 * source; a part of width or height 0 repeats the nearest source pixels. The
 * source is converted first when its type differs from the target's.
 * 0, or -1 with errno (SCALELIB_MODULE << 16 | OPC_ERR_* number). */
QN_EXPORT int32_t fastPartScale(const OpImage* source, OpImage* target, double x, double y, double width,
                                double height);
QN_END_DECLS

#endif
