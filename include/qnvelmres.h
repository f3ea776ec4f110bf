/* qnvelmres: string tables, languages, image pools and bitmap fonts.
 *
 * Files below the installation root QNHOME:
 *   <root>/locale/<language>_<name>_txt.res   string table of one language
 *                                             (<root> is QNHOME, QNHOME/temp or a
 *                                             device path, see resLoadStringsOnDevice)
 *   QNHOME/locale/languages.dat               list of installable languages
 *   QNHOME/images/<name>_img.res              image pool
 *   QNHOME/font/<name>.vgf                    bitmap font
 * Resource files use the Win32 .res entry layout. The library never logs; every
 * failure leaves errno = 0x12E0000 | n (the RES_E... values below). It takes no
 * locks: use it from one thread at a time.
 */
#ifndef QNVELMRES_H
#define QNVELMRES_H
#include <stdint.h>

#include "qnapi.h"

#include "xchar.h"

#define RES_ENOMEM 0x12E0002        /* no memory */
#define RES_ENOFILE 0x12E0003       /* file cannot be opened */
#define RES_ENOSTRINGS 0x12E0004    /* no strings in the file */
#define RES_ENOLANGUAGE 0x12E0005   /* no language set */
#define RES_ENOSTRING 0x12E0006     /* string id missing */
#define RES_ENOIMAGE 0x12E0007      /* image id missing, or no image in the pool file */
#define RES_EDEPTH 0x12E0008        /* unsupported bitmap depth */
#define RES_ESHORT 0x12E0009        /* short read: the file ends inside a record, or a
                                       length, count or dimension does not fit it */
#define RES_ENOCHUNK 0x12E000A      /* bitmap font chunk missing */
#define RES_ECOMPRESSED 0x12E000C   /* compressed bitmap */
#define RES_ELOADED 0x12E000D       /* language change while strings are loaded */
#define RES_ENOGROUP 0x12E000E      /* string group or image pool missing */
#define RES_ENOVERSION 0x12E000F    /* no version resource */
#define RES_ELANGLIST 0x12E0010     /* language list missing, or index not in it */

/* A loaded string table: ids from 1 upwards, never reused; 0 is no group. */
typedef uint32_t StringGroup;
/* A loaded image pool: ids from 1 upwards, never reused; 0 is no pool. */
typedef uint32_t ImagePool;

/* One picture of an image pool, owned by the pool. */
typedef struct ResImage {
  uint32_t width;
  uint32_t height;
  uint8_t flags;     /* 0x20: 32-bit pixels */
  uint32_t* palette; /* always null */
  uint32_t* pixels;  /* width x height words 0xRRGGBBAA, rows top to bottom */
} ResImage;

/* A loaded bitmap font: the data of its four chunks, in file order, inside one
 * buffer. Each chunk's u32 length stands in the 4 bytes before its data. */
typedef struct ResBitmapFont {
  void* dhfc;
  void* ffoc;
  void* diwc;
  void* fedc;
  void* buffer;
} ResBitmapFont;

QN_BEGIN_DECLS
/* 0: major, 1: minor, else 0; -1 when the version line does not parse. */
QN_EXPORT long resVersion(long which);

/* String tables. A name already loaded gets its load count raised. */
QN_EXPORT StringGroup resLoadStrings(const char* name);
/* Tries QNHOME, then QNHOME/temp, then devicePath (when not null). */
QN_EXPORT StringGroup resLoadStringsOnDevice(const char* name, const char* devicePath);
/* Loads from <root>/locale/ only. */
QN_EXPORT StringGroup resLoadStringsOnPath(const char* name, const char* root);
QN_EXPORT const XCHAR* resGetString(StringGroup group, uint32_t id);
QN_EXPORT void resFreeStrings(StringGroup group);

/* Current language ("english", "german", ...); none at start. */
QN_EXPORT int resSetLanguage(const char* name);
QN_EXPORT const char* resGetLanguage(void);
QN_EXPORT int resFreeLanguage(void);

/* Language list. resGetLanguageString writes the display name (80 units, NUL
 * terminated) and the record's 40-byte header of sorted position index. */
QN_EXPORT long resLoadLanguageStrings(void);
QN_EXPORT long resLoadLanguageStringsOnDevice(const char* ignored);
QN_EXPORT int resGetLanguageString(uint32_t index, XCHAR** name, void** header);
QN_EXPORT void resFreeLanguageStrings(void);

/* Version resource of a resource file: which 0 the major number, else the minor. */
QN_EXPORT long resStringVersion(const char* name, long which);
QN_EXPORT long resStringVersionOnDevice(const char* name, long which, const char* ignored);
QN_EXPORT long resDefaultStrVersion(const char* name, long which);
QN_EXPORT long resDefaultStrVersionOnDevice(const char* name, long which, const char* ignored);
QN_EXPORT long resImageVersion(const char* name, long which);
QN_EXPORT long resImageVersionOnDevice(const char* name, long which, const char* ignored);

/* Image pools. */
QN_EXPORT ImagePool resLoadImages(const char* name);
QN_EXPORT ImagePool resLoadImagesOnDevice(const char* name, const char* ignored);
QN_EXPORT ResImage* resGetImage(ImagePool pool, uint32_t id);
QN_EXPORT void resFreeImages(ImagePool pool);

/* Bitmap fonts. */
QN_EXPORT ResBitmapFont* resLoadFont(const char* name);
QN_EXPORT ResBitmapFont* resLoadFontOnDevice(const char* name, const char* ignored);
QN_EXPORT void resFreeFont(ResBitmapFont* font);
QN_END_DECLS
#endif
