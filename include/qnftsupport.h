/* qnftsupport: TrueType font list, face cache, glyph mapping and string rendering.
 *
 * Files below the installation root QNHOME:
 *   QNHOME/ttf/<name>info.dat   enciphered font descriptions of the installed fonts
 *   QNHOME/ttf/<file>           installed fonts
 *   QNHOME/ttf_user/<file>      user fonts (names containing ".ttf", any case)
 *   QNHOME/vje/uni2ajis.tab     Unicode to Japanese Macintosh codes
 *
 * One process-wide font list, guarded by one mutex, holds a FontNode per font.
 * It is built by the first ftspInit or ftspNewFList; the user fonts are added by
 * a background scan after each build, and every call waits for that scan where
 * it needs the list. FreeType faces live in a small cache on the nodes.
 *
 * Lifetimes:
 * - A FontNode, and the display name pointers the calls return, stay valid until
 *   the next ftspCloseAllFaces, ftspRescanFontList or last ftspExit.
 * - An FList survives those calls: a current font that was freed counts as none.
 * - A face from ftspObtainFace stays open until it is handed back with
 *   ftspReleaseFace, even across a rescan or ftspCloseAllFaces. FreeType faces
 *   are not thread-safe: the renderers of this library use a cached face only
 *   under the font-list mutex, so a caller that uses an obtained face itself
 *   must not render the same font on another thread meanwhile.
 *
 * Failures set errno = 0x1380000 | n (FTSP_E... below); reading font
 * descriptions reports 0x14A0000 | n (FTSP_DESC_E...).
 */
#ifndef QNFTSUPPORT_H
#define QNFTSUPPORT_H
#include <stdint.h>

#include "qnapi.h"
#include "qnlstlib.h"

#ifndef XCHAR_DEFINED
#define XCHAR_DEFINED
#ifndef __cplusplus
#include <uchar.h>
#endif
typedef char16_t XCHAR;
#endif

/* FreeType's face handle, as <freetype/freetype.h> declares it. */
typedef struct FT_FaceRec_* FT_Face;

#define FTSP_ENOMEM 0x1380001     /* no memory for an FList */
#define FTSP_ENOFLIST 0x1380002   /* null FList */
#define FTSP_ENOIMAGE 0x1380003   /* null image record */
#define FTSP_EFORMAT 0x1380004    /* the image record's flags lack 0x2 (32-bit pixels) */
#define FTSP_EATTR 0x1380005      /* unknown FList attribute */
#define FTSP_ENOFONT 0x1380006    /* font not in the font list */
#define FTSP_ENOCURRENT 0x1380007 /* FList without a current font; null font file path */
#define FTSP_ENOCHARMAP 0x1380008 /* no usable charmap, or an empty one */
#define FTSP_ENOMORE 0x1380009    /* no more character codes */
#define FTSP_ENOFACE 0x138000A    /* the current font's file cannot be opened */

#define FTSP_DESC_ENOFILE 0x14A0001 /* description file cannot be opened */
#define FTSP_DESC_ESHORT 0x14A0005  /* short read, or a file too short to decipher */
#define FTSP_DESC_ENOMEM 0x14A0006  /* no memory */

/* FontNode flags. 0x2, 0x4, 0x8 and 0x10 are kind bits of the description. */
#define FTSP_FONT_SYMBOL 0x001u
#define FTSP_FONT_MISSING_GLYPHS 0x100u
#define FTSP_FONT_USER 0x200u
#define FTSP_FONT_STYLE_APPENDED 0x400u

/* FList attributes. */
#define FTSP_ATTR_TEXT_COLOR 0x80001000u
#define FTSP_ATTR_BACKGROUND_COLOR 0x80001001u
#define FTSP_ATTR_RESOLUTION_X 0x80001002u
#define FTSP_ATTR_RESOLUTION_Y 0x80001003u
#define FTSP_ATTR_FLAG 0x80001004u
#define FTSP_ATTR_FONT 0x80001005u        /* set: const XCHAR* name; get: const XCHAR* */
#define FTSP_ATTR_GLYPH_COUNT 0x80001006u /* get only */

/* One font of the font list. */
typedef struct FontNode {
  Node link;
  char fileName[64];        /* inside QNHOME/ttf, or QNHOME/ttf_user (flag 0x200) */
  XCHAR displayName[64];
  int16_t ascender;         /* font units */
  int16_t descender;
  int16_t lineGap;          /* height + descender - ascender */
  uint32_t flags;           /* FTSP_FONT_... */
  uint32_t secondNumber;    /* of the description line, not interpreted */
  uint32_t glyphCount;      /* 0 until the face was opened (described fonts) */
  FT_Face face;             /* open face of the cache, or null */
  uint32_t openNumber;      /* sequence number of the face's opening */
  uint32_t facePins;        /* ftspObtainFace calls not yet released */
  /* The character size the renderers last set on the face, and the scales it
   * gave: setting a size runs the font's hinting program, so an unchanged one
   * is not set again. */
  int32_t sizePoints;
  int32_t sizeResolutionX;
  int32_t sizeResolutionY;
  long sizeScaleX;
  long sizeScaleY;
} FontNode;

/* A caller's walk over the font list and its current font. */
typedef struct FList {
  uint32_t textColor;       /* YuvaColor, default 0x408080FF */
  uint32_t backgroundColor; /* YuvaColor, default 0xAA808000 */
  int32_t resolutionX;      /* dpi, default 32 */
  int32_t resolutionY;
  int32_t flag;             /* 0/1, not used for drawing */
  uint32_t position;        /* 1-based number of the current font, 0 before the first */
  FontNode* currentFont;
  uint32_t glyphIndex;      /* 0xFFFF: code walk not started */
  uint32_t lastCode;
  uint32_t listGeneration;  /* the font list's build the current font belongs to */
  uint32_t reserved[3];
} FList;

/* The GUI toolkit's image record, as ftspRenderString takes it. */
typedef struct FtspImage {
  uint32_t reserved0;
  int16_t width;
  int16_t height;
  uint32_t reserved1;
  uint32_t* pixels;         /* rows of width YuvaColor words */
  uint32_t flags;           /* 0x2: 32-bit pixels */
} FtspImage;

QN_BEGIN_DECLS
/* 0: major, 1: minor, else 0; -1 when the version line does not parse. */
QN_EXPORT long ftspVersion(long which);

/* Reference-counted start and end; the first start builds the font list. */
QN_EXPORT int ftspInit(void);
QN_EXPORT int ftspExit(void);
/* Frees every node and builds the list again (when built). */
QN_EXPORT int ftspRescanFontList(void);
/* Frees every node (closing its face); the list stays empty until rebuilt. */
QN_EXPORT int ftspCloseAllFaces(void);

/* Lookups by display name, also trying " B", " I" and " B I" appended. */
QN_EXPORT FontNode* ftspFindFontNode(const XCHAR* name);
QN_EXPORT int ftspGetFontFlags(const XCHAR* name, uint32_t* flags);
QN_EXPORT int ftspIsSymbolFont(const XCHAR* name);

/* The cached face of a font (trying the style suffixes); 0 or -1. Hand it back
 * with ftspReleaseFace(face) when done; the cache keeps it open until then. */
QN_EXPORT int ftspObtainFace(const XCHAR* name, FT_Face* face);
QN_EXPORT void ftspReleaseFace(FT_Face face);

/* 2: cannot be opened; 8: a glyph of 32..126 or 160..255 is missing; 1: symbol
 * charmap; 0: a usable font. */
QN_EXPORT int ftspCheckFont(const char* path);
/* Display name of the default font of the current language (a static text, or
 * a per-thread copy of the first font's name when the language's is missing). */
QN_EXPORT const XCHAR* ftspGetDefFontName(void);
QN_EXPORT int ftspSetRenderQuality(long quality);

QN_EXPORT FList* ftspNewFList(void);
QN_EXPORT int ftspDeleteFList(FList* list);
QN_EXPORT int ftspResetFList(FList* list);
QN_EXPORT const XCHAR* ftspGetNextFontName(FList* list);
QN_EXPORT int ftspSetFListAttr(FList* list, uint32_t id, uintptr_t value);
QN_EXPORT int ftspGetFListAttr(FList* list, uint32_t id, uintptr_t* value);
QN_EXPORT int ftspGetNextUnicode(FList* list, uint16_t* code);

/* Glyph indices of count codes (0 = no glyph); selects the face's charmap. */
QN_EXPORT int ftspMapUnicode2Glyph(FT_Face face, const uint16_t* codes, uint16_t* glyphs, uint32_t count,
                                   long ignored);

/* Size in pixels of text drawn at size (points at the FList's resolutions). A
 * null font is the default font. */
QN_EXPORT int ftspRenderDimension(FList* list, const XCHAR* text, const XCHAR* font, int32_t size,
                                  int32_t* width, int32_t* height);
/* Fills the image with the background colour and draws text centred on it. */
QN_EXPORT int ftspRenderString(FList* list, FtspImage* image, const XCHAR* text, const XCHAR* font,
                               int32_t size);
QN_EXPORT int ftspRenderStringFn(FList* list, FtspImage* image, const XCHAR* text, const char* fontFile,
                                 int32_t size);
QN_END_DECLS
#endif
