/* The wide-string library: XCHAR strings of UTF-16 code units.
 *
 * Sizes are counts of code units. Every bounded function takes the capacity of
 * its destination (terminator included), never writes past it, and always
 * terminates when the capacity is above 0.
 *
 * Formatting. Format strings are wide. Conversions: %d %i %u %x %X %o %c %s
 * %ls %hs %%, flags '-' '0' '+' ' ' '#', a width and a precision (digits or
 * '*'), and the lengths h, l, ll and z.
 * - The texts of the system were written for a 32-bit machine, where long was
 *   32 bits: %ld, %lu, %lx take a 32-bit value (a 64-bit long argument is
 *   read through its low half); %lld and %zu take 64 bits.
 * - %c writes one code unit (the BOM 0xFEFF, CR and LF of name files go
 *   through it).
 * - %ls is always an XCHAR string and %hs always an 8-bit string. A plain %s
 *   is 8-bit text in sxprintf and snxprintf and XCHAR text in sxsprintf and
 *   snxsprintf (the "s" in the name). 8-bit text is widened byte by byte
 *   (Latin-1), as sxcpy does. A null string prints as "(null)".
 * - The result is the number of code units stored, terminator excluded.
 * - sxprintf and sxsprintf take no size: they store at most
 *   XCHAR_FORMAT_MAX - 1 units and a terminator, so their destination must
 *   hold XCHAR_FORMAT_MAX units. Use the snx forms for smaller buffers.
 */
#ifndef XCHAR_H
#define XCHAR_H
#include <stddef.h>
#ifndef __cplusplus
#include <uchar.h>
#endif
#include "qnapi.h"

typedef char16_t XCHAR;

#define XCHAR_FORMAT_MAX 256

QN_BEGIN_DECLS
QN_EXPORT size_t xcslen(const XCHAR* s);
QN_EXPORT XCHAR* xcscpy(XCHAR* dst, const XCHAR* src);
/* Copies at most size - 1 units of src and a terminator. */
QN_EXPORT XCHAR* xcsncpy(XCHAR* dst, const XCHAR* src, size_t size);
/* Appends src while dst stays below size - 1 units; dst is terminated within
 * size even when it was not terminated there before. */
QN_EXPORT XCHAR* xcsncat(XCHAR* dst, const XCHAR* src, size_t size);
/* -1, 0 or 1 by code units, exact (no folding). */
QN_EXPORT int xcscmp(const XCHAR* a, const XCHAR* b);
/* Widens 8-bit text byte by byte into dst, which holds strlen(src) + 1 units. */
QN_EXPORT XCHAR* sxcpy(XCHAR* dst, const char* src);

QN_EXPORT int sxprintf(XCHAR* dst, const XCHAR* format, ...);
QN_EXPORT int sxsprintf(XCHAR* dst, const XCHAR* format, ...);
QN_EXPORT int snxprintf(XCHAR* dst, size_t size, const XCHAR* format, ...);
QN_EXPORT int snxsprintf(XCHAR* dst, size_t size, const XCHAR* format, ...);
QN_END_DECLS
#endif
