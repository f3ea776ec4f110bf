/* opbridge: the effect-operator library. */
#ifndef OPBRIDGE_H
#define OPBRIDGE_H
#include "qnapi.h"

QN_BEGIN_DECLS
/* 0: major, 1: minor; any other value logs the version and gives the major number. */
QN_EXPORT long opVersion(long which);
QN_END_DECLS
#endif
