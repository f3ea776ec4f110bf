/* Lettrino: the title editor operator and the exported title API. */
#ifndef LETTRINO_H
#define LETTRINO_H
#include "qnapi.h"

QN_BEGIN_DECLS
QN_EXPORT long titleVersion(long which);
QN_END_DECLS
#endif
