/* The memory-debugging library, reduced to the one query the system makes.
 *
 * memdbgInfo(4) answers 16: the libraries check at start-up that this
 * quotient by 4 is 4, the mark of the release build of this library. Every
 * other query answers 0. */
#ifndef MEMDBG_H
#define MEMDBG_H
#include "qnapi.h"

#define MEMDBG_INFO_BUILD 4

QN_BEGIN_DECLS
QN_EXPORT int memdbgInfo(int query);
QN_END_DECLS
#endif
