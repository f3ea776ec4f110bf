/* qnvelmreq: the requester (dialog) library. */
#ifndef QNVELMREQ_H
#define QNVELMREQ_H
#include "qnapi.h"

QN_BEGIN_DECLS
QN_EXPORT long vreqVersion(long which);
QN_END_DECLS
#endif
