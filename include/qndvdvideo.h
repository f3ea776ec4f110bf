/* qndvdvideo: DVD-Video authoring (VIDEO_TS file set and UDF/ISO 9660 image). */
#ifndef QNDVDVIDEO_H
#define QNDVDVIDEO_H
#include "qnapi.h"

QN_BEGIN_DECLS
/* 0: major, 1: minor, -1: the hour of the version stamp, else 0; -1 when unparsable. */
QN_EXPORT long dvdvVersion(long which);
QN_END_DECLS
#endif
