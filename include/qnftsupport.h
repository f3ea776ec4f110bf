/* qnftsupport: TrueType font list, face cache, glyph mapping and string rendering. */
#ifndef QNFTSUPPORT_H
#define QNFTSUPPORT_H
#include "qnapi.h"

QN_BEGIN_DECLS
QN_EXPORT long ftspVersion(long which);
QN_END_DECLS
#endif
