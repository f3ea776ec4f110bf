/* qnvelmres: string tables, languages, image pools and bitmap fonts. */
#ifndef QNVELMRES_H
#define QNVELMRES_H
#include "qnapi.h"

QN_BEGIN_DECLS
/* 0: major, 1: minor, else 0; -1 when the version line does not parse. */
QN_EXPORT long resVersion(long which);
QN_END_DECLS
#endif
