/* The support library.
 *
 * Most of it is the platform's own, and this header only brings it in:
 * - directory reading: opendir, readdir (an entry's d_name), rewinddir,
 *   closedir of <dirent.h>;
 * - gettimeofday of <sys/time.h>;
 * - memalign(alignment, size) of <malloc.h>: blocks are released with free;
 * - tickGet of the kernel (qntask.h): ticks of the field rate.
 * What is this library's own: symbol lookup by name and rounding. */
#ifndef ZXSUPPORTLIB_H
#define ZXSUPPORTLIB_H
#include <dirent.h>
#include <malloc.h>
#include <sys/time.h>
#include "qnapi.h"
#include "qntask.h"

QN_BEGIN_DECLS
/* The address of an exported symbol: with a null module, of the program and
 * every library loaded globally (the program must export its symbols, as an
 * executable linked with -rdynamic does); else of the library that module, a
 * handle from dlopen, names. Null when there is no such symbol. */
QN_EXPORT void* zxsSymFind(void* module, const char* name);
/* v rounded to the nearest integer, halves away from zero; callers truncate
 * the result to their integer type. */
QN_EXPORT double zxsRound(double v);
QN_END_DECLS
#endif
