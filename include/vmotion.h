/* vmotion: the motion engine (media store, playback, recording, rendering). */
#ifndef VMOTION_H
#define VMOTION_H
#include "qnapi.h"

QN_BEGIN_DECLS
QN_EXPORT long vmVersion(long which);
QN_END_DECLS
#endif
