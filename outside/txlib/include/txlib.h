/* txlib: the texture library.
 *
 * Texture settings records (TxPrefs), texture requests with their five lists,
 * the library's own requester, and pictures of textures and files as OpImages.
 *
 * The library tree, below the installation root QNHOME:
 *
 *   /imagepool/<kind>/<collection>/<category>/<picture>
 *
 *   kind        "color" (type TX_TYPE_COLOR: colour pictures) or "alpha"
 *               (type TX_TYPE_ALPHA: one-channel shapes and masks); other
 *               folders are not part of the library.
 *   collection  any folder; the pictures lying directly in it are its icons.
 *   category    any folder; its pictures are the textures.
 *   picture     a .png, .jpg or .jpeg file (any case); a name whose stem ends
 *               in "_corner" is a corner piece (drawn into the corners of a box).
 * Names starting with '.' are skipped; every level is sorted by the bytes of
 * its names. A picture is named in a settings record by its path below the
 * root ("/imagepool/alpha/vexlin3ip/masks/mask_01.png").
 *
 * The lists of a texture request (txGetListEntry, txGetListPos, txSetListPos):
 *   1  the kinds the request offers (txSetTypes)
 *   2  the collections of the chosen kind
 *   3  the categories of the chosen collection
 *   4  the textures of the chosen category, each with a thumbnail
 *   5  the icons of the chosen collection
 * Setting the position of list 1, 2 or 3 puts every list below it back to 0;
 * setting any of lists 1 to 4 makes the texture at the resulting positions the
 * request's choice. Entries of the alpha kind carry TX_ENTRY_ALPHA, corner
 * pieces TX_ENTRY_MARKED. A texture whose path would not fit a settings record
 * is left out of list 4, since it could not be chosen. Every entry of list 4
 * has an image (a grey placeholder of TX_THUMB_WIDTH x TX_THUMB_HEIGHT when the
 * picture cannot be read), since callers show the entries with images and take
 * their places as positions of list 4.
 *
 * Pictures (txGetOpImage, txGetOpImageFile, the thumbnails) are decoded with
 * libpng and libjpeg. A one-channel picture (a grey PNG or JPEG) becomes an
 * 8-bit type 3 image of its grey values; every other picture (RGB, RGBA, grey
 * with alpha, palette with or without transparency, 16-bit channels taken to
 * 8) becomes a 32-bit YUVA image (type 1), alpha 255 where the file has none.
 * The pixel aspect of a decoded picture is 1000 (square pixels). Corrupt,
 * truncated or oversized files (a side above TX_MAX_SIDE, more than
 * TX_MAX_PIXELS pixels, or a PNG header claiming more pixels than its data
 * could hold), CMYK JPEGs and anything else give null and a log line; every
 * libjpeg warning (corrupt data) counts as a failure.
 *
 * RGB to YUVA is BT.601 at video levels, the rule of opbridgecommon.h:
 *   Y = 16  + ( 65.481 R + 128.553 G +  24.966 B) / 255
 *   U = 128 + (-37.797 R -  74.203 G + 112.0   B) / 255
 *   V = 128 + (112.0   R -  93.786 G -  18.214 B) / 255
 * computed with 16 fraction bits and rounded to nearest (halves up); the
 * coefficients are rounded so that every grey gives U = V = 128 exactly. The
 * result lies within 1 of the exact formula. Alpha passes through.
 *
 * Log lines: loggerMessage(level, line, "src\\txlib", TX_MODULE << 16, " ").
 * Failures set errno = (TX_MODULE << 16) | TX_ERR_... */
#ifndef TXLIB_H
#define TXLIB_H
#include <stdint.h>

#include "qnapi.h"

#ifdef __cplusplus
typedef char16_t XCHAR;
#else
typedef uint16_t XCHAR;
#endif
typedef struct OpImage OpImage;

#define TX_MODULE 0x170u
#define TX_ERR_ARGUMENT 0x01u /* null record or request, bad list, mode or size */
#define TX_ERR_NOMEM 0x02u
#define TX_ERR_PATH 0x03u     /* a path too long, or leaving its folder */
#define TX_ERR_FILE 0x04u     /* a picture that cannot be read */
#define TX_ERR_FORMAT 0x05u   /* not a PNG or JPEG, corrupt or truncated */
#define TX_ERR_SIZE 0x06u     /* a picture larger than the library takes */
#define TX_ERR_NONE 0x07u     /* nothing chosen, no entry at that position */

#define TX_MAX_SIDE 8192
#define TX_MAX_PIXELS (8192 * 4608)

/* The texture settings record: 112 bytes, stored as they stand inside title
 * characters and settings files and compared byte for byte, so every byte is
 * defined and unused bytes are 0. Multi-byte words are little-endian. A record
 * of 112 zero bytes is valid: no texture. */
#define TX_PREFS_SIZE 112u
#define TX_PREFS_PATH_SIZE 100u
#define TX_PREFS_VERSION 1u
typedef struct TxPrefs {
  uint8_t version;        /* 0: never set (all zero), else TX_PREFS_VERSION */
  uint8_t kind;           /* TX_PREFS_NONE, TX_PREFS_FILE or TX_PREFS_COLOR */
  uint8_t transparency;   /* alpha value: percent 0 (as the picture is) .. 100 (clear) */
  uint8_t reserved3;
  uint8_t color[4];       /* YUVA colour word, little-endian (kind colour) */
  char path[TX_PREFS_PATH_SIZE]; /* picture path below QNHOME, NUL-terminated,
                                    zero-padded (kind file) */
  uint8_t reserved108[4];
} TxPrefs;
#define TX_PREFS_NONE 0u
#define TX_PREFS_FILE 1u
#define TX_PREFS_COLOR 2u

#ifdef __cplusplus
static_assert(sizeof(TxPrefs) == TX_PREFS_SIZE, "the stored texture settings are 112 bytes");
#else
_Static_assert(sizeof(TxPrefs) == TX_PREFS_SIZE, "the stored texture settings are 112 bytes");
#endif

/* Request kinds (txAllocRequest). */
#define TX_REQUEST_TEXTURE 0
#define TX_REQUEST_FILE 1     /* chooses any file below QNHOME (txGetFileName) */

/* Types (txSetTypes): which kinds a texture request offers; a new request
 * offers the colour kind (the masks' requests set TX_TYPE_ALPHA). */
#define TX_TYPE_ALPHA 0x4u
#define TX_TYPE_COLOR 0x8u

/* Options (txAddOptions). TX_OPTION_ALPHA: the request's alpha value can be
 * set (txSetAlphaValue); without it the value stays what the settings say. */
#define TX_OPTION_ALPHA 0x1u

/* Forms of txGetOpImage. TX_IMAGE_WITH_ALPHA: the settings' transparency
 * scales the picture's alpha (of a type 3 picture: its values). Other bits are
 * accepted and change nothing. */
#define TX_IMAGE_WITH_ALPHA 0x4u

/* A picture of a list entry, in the layout of the resource library's image
 * record (ResImage of qnvelmres.h), so the GUI toolkit's resource-image calls
 * take it. */
typedef struct TxResImage {
  uint32_t width;
  uint32_t height;
  uint8_t flags;          /* 0x20: 32-bit pixels */
  void* palette;          /* 0 */
  uint32_t* pixels;       /* width x height words 0xRRGGBBAA, rows top to bottom */
} TxResImage;

/* Thumbnails of list 4 fit into this box, icons of list 5 into a square of
 * TX_ICON_SIDE; both keep the picture's shape. */
#define TX_THUMB_WIDTH 128
#define TX_THUMB_HEIGHT 72
#define TX_ICON_SIDE 64

/* One entry of a list (txGetListEntry), freed with txFreeListEntry. */
typedef struct TxListEntry {
  void* link[2];          /* free for the caller's list (the list library's link header) */
  uint32_t linkWord;
  const XCHAR* text;      /* wide name, or 0 */
  const XCHAR* text2;     /* second text of lists 2 and 3; this library gives none */
  const TxResImage* image; /* lists 4 (always) and 5 (0 when the picture cannot be read) */
  uint16_t pixelAspect;   /* of the image, per mille; 0 without an image */
  uint16_t reserved;      /* keeps flags a word after the aspect, as the host's record has it */
  uint8_t flags;          /* TX_ENTRY_ALPHA, TX_ENTRY_MARKED */
} TxListEntry;
#define TX_ENTRY_ALPHA 0x04u  /* the entry belongs to the alpha kind (type 4) */
#define TX_ENTRY_MARKED 0x08u /* a corner piece */

/* Modes of txGetListEntry. */
#define TX_LIST_FIRST 1
#define TX_LIST_NEXT 2
#define TX_LIST_LABEL 4

typedef struct TxRequest TxRequest;

QN_BEGIN_DECLS

/* Settings records. txAllocPrefs: a new record (no texture); flags reserved (0). */
QN_EXPORT TxPrefs* txAllocPrefs(int32_t flags);
QN_EXPORT void txFreePrefs(TxPrefs* prefs, int32_t flags);
/* Names a picture file as the record's texture: a path below QNHOME starting
 * with '/', or a full path starting with QNHOME and '/', which is stored
 * without the root. The path must fit (99 bytes) and may not contain "..",
 * '\\' or empty names. 0, or -1 with errno (the record unchanged). */
QN_EXPORT int32_t txSetPrefsFileName(TxPrefs* prefs, const char* path, int32_t flags);
/* The record's alpha value (transparency percent), clamped to 0..100. Takes any
 * 112 bytes of settings, aligned or not. 0, or -1 for null. */
QN_EXPORT int32_t txSetAlpha(void* prefs, int32_t alpha);
/* mode 2: the record becomes the plain colour (its picture forgotten). Other
 * modes fail. 0, or -1 with errno. */
QN_EXPORT int32_t txSetColor(void* prefs, uint32_t color, int32_t mode);
/* what 1: 1 when the record is a plain colour, else 0; what 0: its colour word
 * (0 unless it is a colour). */
QN_EXPORT uint32_t txGetColor(const void* prefs, int32_t what);

/* Requests. kind TX_REQUEST_TEXTURE or TX_REQUEST_FILE; 0 with errno. A new
 * texture request has chosen the first texture it offers (when there is one)
 * with transparency 0. */
QN_EXPORT TxRequest* txAllocRequest(int32_t kind);
QN_EXPORT void txFreeRequest(TxRequest* request);
QN_EXPORT int32_t txAddOptions(TxRequest* request, uint32_t options);
/* Replaces the kinds offered (a mask of TX_TYPE_...). A chosen texture that is
 * still offered stays chosen (the positions move to it); otherwise positions go
 * back to 0 and their texture is chosen. */
QN_EXPORT int32_t txSetTypes(TxRequest* request, uint32_t types);
/* The title of the library's requester. */
QN_EXPORT int32_t txSetTitleType(TxRequest* request, const XCHAR* title);
/* Takes 112 bytes of settings as the request's choice; when they name a
 * picture of the lists, the positions move to it. 0, or -1. */
QN_EXPORT int32_t txSetPrefs(TxRequest* request, const void* prefs);
/* Writes the request's choice as 112 bytes of settings (size at least 112).
 * 0, or -1. */
QN_EXPORT int32_t txGetPrefs(TxRequest* request, void* prefs, uint32_t size);
/* Runs the library's requester; it is modal and returns when the user has
 * confirmed or cancelled. 0 when it ran (txGetStatus tells how it ended), -1
 * when it could not. A cancelled requester leaves the choice as it was. The
 * headless library has no user: tests script one (txlib_test.h); without a
 * script the requester is cancelled. flags reserved (0). */
QN_EXPORT int32_t txRequest(TxRequest* request, int32_t flags);
/* 1 when the last requester ended with a confirmed choice, else 0 (also after
 * one that could not be shown). */
QN_EXPORT int32_t txGetStatus(TxRequest* request);
/* The file chosen in a file request, as a path below QNHOME, into buffer (size
 * bytes with the terminator). 0, or -1 when none is chosen or it does not fit. */
QN_EXPORT int32_t txGetFileName(TxRequest* request, char* buffer, uint32_t size);

/* Lists (1..5). mode TX_LIST_FIRST, TX_LIST_NEXT (null after the last) or
 * TX_LIST_LABEL (the list's name). A new entry, or null. */
QN_EXPORT TxListEntry* txGetListEntry(TxRequest* request, int32_t list, int32_t mode);
QN_EXPORT void txFreeListEntry(TxListEntry* entry);
/* The chosen position of a list, or -1. flags reserved (0). */
QN_EXPORT int32_t txGetListPos(TxRequest* request, int32_t list, int32_t flags);
/* Chooses a position of a list (see above). 0, or -1 with errno for a list
 * or position out of range. */
QN_EXPORT int32_t txSetListPos(TxRequest* request, int32_t list, int32_t position, int32_t flags);
/* The choice's alpha value (transparency percent). */
QN_EXPORT int32_t txGetAlphaValue(TxRequest* request, int32_t flags);
/* Sets it (clamped to 0..100) when the request has TX_OPTION_ALPHA; 0, or -1. */
QN_EXPORT int32_t txSetAlphaValue(TxRequest* request, int32_t value, int32_t flags);

/* The picture of 112 bytes of settings: which 1 (the texture itself; other
 * values fail), form TX_IMAGE_...; a new image (opFreeImage), or null when the
 * settings have no picture or it cannot be read. */
QN_EXPORT OpImage* txGetOpImage(const void* prefs, int32_t which, uint32_t form);
/* The picture of a file. A path that starts with QNHOME and '/' is used as it
 * stands, any other is joined to QNHOME (used as it stands without QNHOME).
 * flags reserved (0). A new image, or null with a log line. */
QN_EXPORT OpImage* txGetOpImageFile(const char* path, int32_t flags);
/* Fills an image with the checkerboard shown behind transparent pictures:
 * squares of TX_CHECKER_SIDE pixels, TX_CHECKER_LIGHT from the top-left, then
 * TX_CHECKER_DARK (type 1 as those colours, type 3 as their Y bytes). The five
 * words are reserved (0). 0, or -1 for a missing image or another type. */
QN_EXPORT int32_t txCheckersFill(OpImage* image, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
#define TX_CHECKER_SIDE 8
#define TX_CHECKER_LIGHT 0xC08080FFu
#define TX_CHECKER_DARK 0x808080FFu

QN_END_DECLS

#endif
