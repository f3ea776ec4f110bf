/* The tool library: name files of archive items, UTF-8 to XCHAR, unique ids,
 * time conversion and format, model and hardware queries, picture offsets and
 * a Unicode compare.
 *
 * Failures answer -1 (or 0 where noted) with errno = (0x135 << 16) | n, n
 * one of the ZXTL_ERR_ numbers below.
 *
 * Name files. An archive item lives in a folder under a short 8-bit name the
 * library chooses; its wide display name lives beside it in "<short>.ucn"
 * (written here) or "<short>.uci" (written by the title editor for styles
 * and style categories). Both are UTF-16 little-endian text that starts with
 * the byte-order mark 0xFEFF and holds lines ended by CR LF (a lone CR or LF,
 * or the end of the file, also ends a line):
 *   .ucn  one line, the display name;
 *   .uci  one line per language, "<language>: <display name>"; the reader
 *         takes the first line that has the ": " separator.
 * A reader refuses a file without the mark, of an odd byte length, over
 * ZXTL_NAME_FILE_MAX bytes, or with an empty name; it stores at most
 * nameSize - 1 units (never half of a surrogate pair) and a terminator, and
 * a zero unit in the file ends the name.
 *
 * Short names are made by zxtlUcFnMakeUcn: up to 16 ASCII letters and digits
 * of the display name (or "item" when it has none), '_' and four lower-case
 * hex digits, the first number from 0001 on that no entry of the folder uses
 * up to its first '.'. A display name never becomes a path: only those
 * letters and digits are taken from it. Short names handed in by callers must
 * be plain names: not empty, at most ZXTL_SHORT_NAME_ARG_MAX bytes, no '/',
 * '\\', "..", control bytes or leading '.'.
 *
 * Folder arguments may or may not end in '/'. zxtlUcFnWriteUcn replaces a
 * name file through a new file in the same folder that is flushed and renamed
 * over the old one, so a failed write leaves the old file as it was. */
#ifndef QNZXTOOLLIB_H
#define QNZXTOOLLIB_H
#include <stddef.h>
#include <stdint.h>
#include "qnapi.h"
#include "xchar.h"

#define ZXTL_ERR_ARGUMENT 0x01    /* null argument or a short name that is not plain */
#define ZXTL_ERR_DIRECTORY 0x02   /* the folder cannot be read */
#define ZXTL_ERR_NO_FILE 0x03     /* no name file for the short name */
#define ZXTL_ERR_BAD_FILE 0x04    /* a name file that is malformed or too large */
#define ZXTL_ERR_WRITE 0x05       /* the name file could not be written or removed */
#define ZXTL_ERR_NO_NAME 0x06     /* no free short name left for this display name */
#define ZXTL_ERR_RANGE 0x07       /* a time or value out of range */
#define ZXTL_ERR_NAME_IN_USE 0x0F /* a name file of the folder holds this display name */

/* Size of the buffer zxtlUcFnMakeUcn fills. */
#define ZXTL_SHORT_NAME_SIZE 36
#define ZXTL_SHORT_NAME_ARG_MAX 200
#define ZXTL_NAME_FILE_MAX 65536
/* Longest display name zxtlUcFnWriteUcn stores, in code units. */
#define ZXTL_DISPLAY_NAME_MAX 1024

/* Broken-down time: nine 32-bit fields in this order, as the recording date
 * and time records keep them. Month 0-11, year since 1900, weekday 0 =
 * Sunday, day of year 0-365; the daylight flag is always 0. */
typedef struct ZxtlTm {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday;
  int32_t tm_mon;
  int32_t tm_year;
  int32_t tm_wday;
  int32_t tm_yday;
  int32_t tm_isdst;
} ZxtlTm;

QN_BEGIN_DECLS
/* 0 and the display name of "<short>.ucn" / "<short>.uci" in dir. */
QN_EXPORT int zxtlUcFnReadUcn(const char* dir, const char* shortName, XCHAR* name, size_t nameSize);
QN_EXPORT int zxtlUcFnReadUci(const char* dir, const char* shortName, XCHAR* name, size_t nameSize);
/* 0 when "<short>.ucn" holds name (1 to ZXTL_DISPLAY_NAME_MAX units). */
QN_EXPORT int zxtlUcFnWriteUcn(const char* dir, const char* shortName, const XCHAR* name);
/* 0 and a short name free in dir (ZXTL_SHORT_NAME_SIZE bytes); -1 with
 * ZXTL_ERR_NAME_IN_USE when a name file of dir already holds this exact
 * display name. No file is created: the caller writes the name file. */
QN_EXPORT int zxtlUcFnMakeUcn(const char* dir, const XCHAR* name, char* shortName);
/* Removes "<short>.ucn" and "<short>.uci"; 0 when at least one was there
 * and every one there was removed. */
QN_EXPORT int zxtlUcFnDeleteUcn(const char* dir, const char* shortName);

/* -1, 0 or 1: code points compared with ASCII and Latin-1 letters folded to
 * lower case, exact code points breaking ties, so 0 means equal. Surrogate
 * pairs sort as the code points they encode. A null string is empty. */
QN_EXPORT int zxtlUcStrCmp(const XCHAR* a, const XCHAR* b);

/* UTF-8 up to its zero byte, as XCHAR code units. Characters above U+FFFF
 * become surrogate pairs; every ill-formed sequence (stray continuation,
 * overlong form, encoded surrogate, above U+10FFFF, cut short) becomes one
 * U+FFFD per maximal ill-formed part, as Unicode recommends. Len answers the
 * number of units the conversion gives, terminator excluded; the conversion
 * stores at most outSize - 1 units (never half a pair) and a terminator, and
 * answers the number stored. */
QN_EXPORT size_t zxtlGetUTF8toXCHARlen(const char* utf8);
QN_EXPORT size_t zxtlUTF8toXCHAR(const char* utf8, XCHAR* out, size_t outSize);

/* A new id, never 0, rising across calls and across runs: the seconds of the
 * clock, or the last id + 1 when that is not greater. */
QN_EXPORT uint32_t zxtlGetUniqueID(void);

/* Time values are signed seconds since 1970-01-01 00:00 UTC carried in 64
 * bits (the clock's time(NULL) is the current one); the broken-down form is
 * UTC. zxtlConvertTime and zxtlGetTime fill out (0, or -1 for a null out or a
 * year beyond 32 bits). zxtlConvertTime2 and zxtlMakeTime accept fields out
 * of their ranges (31 February is 3 March, or 2 in a leap year);
 * zxtlConvertTime2 writes the normalised fields, weekday and day of year back
 * into tm, zxtlMakeTime leaves tm as it is. A null tm answers 0. */
QN_EXPORT int zxtlConvertTime(uint64_t time, ZxtlTm* out);
QN_EXPORT uint64_t zxtlConvertTime2(ZxtlTm* tm);
QN_EXPORT uint64_t zxtlMakeTime(const ZxtlTm* tm);
QN_EXPORT int zxtlGetTime(uint64_t time, ZxtlTm* out);
/* The system's time display format, one of the three entries 0, 1, 2 of the
 * format popup; starts at 0. Setting another value answers -1. */
QN_EXPORT int zxtlGetTimeFormat(void);
QN_EXPORT int zxtlSetTimeFormat(int format);

/* Device model: this system runs as software-only model 7. */
QN_EXPORT int zxtlGetVelm2Type(void);
/* Hardware status word; bit 0 set: no codec hardware. Answers 1. */
QN_EXPORT uint32_t zxtlGetHardwareStatus(void);

/* Picture x and y offsets of the video output, process-wide, starting at 0. */
QN_EXPORT int zxtlSetXOffset(int offset);
QN_EXPORT int zxtlSetYOffset(int offset);
QN_EXPORT int zxtlGetXOffset(void);
QN_EXPORT int zxtlGetYOffset(void);
QN_END_DECLS
#endif
