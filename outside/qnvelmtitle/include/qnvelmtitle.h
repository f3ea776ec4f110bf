/* The host's title library, as far as the libraries call it.
 *
 * vtBlurOpImage and the style requester (vtAllocSaveStyle, vtStyleRequest,
 * vtFreeSaveStyle) are linked by their callers. vtTextImage and
 * vtSetPixelAspect are found by name (dlsym(RTLD_DEFAULT, name)): each is
 * offered from a module of its own that is loaded into the global scope as soon
 * as this library is loaded, unless the environment's QN_HOST_ABSENT lists it
 * (see hostbyname.h); qnvelmtitleTestSetPresent (qnvelmtitle_test.h) switches
 * them at run time. The style requester and the text renderer answer what
 * a test has set up. */
#ifndef QNVELMTITLE_H
#define QNVELMTITLE_H
#include <stdint.h>

#include "qnapi.h"

#ifdef __cplusplus
typedef char16_t XCHAR;
#else
typedef uint16_t XCHAR;
#endif
typedef struct OpImage OpImage;

/* Size of the host style record (vtAllocSaveStyle). Its layout is the host's;
 * the editor reads and writes little-endian words at fixed offsets, the last
 * being the four 112-byte texture settings at 0x1D0, 0x240, 0x2B0 and 0x320. */
#define VT_SAVE_STYLE_SIZE 0x390u

/* The style request (vtStyleRequest); the caller zeroes it, then fills it. */
typedef struct VtStyleRequest {
  uint32_t size;          /* 48, the record's size in the host's own layout */
  const XCHAR* sample;    /* wide sample text */
  const XCHAR* fontName;  /* wide font name */
  uint32_t value0C;       /* 100 */
  int32_t aspect;         /* the title's aspect, per mille */
  uint8_t* style;         /* the host style record */
  uint32_t reserved18;
  uint32_t reserved1C;
  uint32_t flags;         /* out: bit 0 set when the user chose nothing */
  uint32_t reserved24[3];
} VtStyleRequest;
#define VT_STYLE_NOTHING_CHOSEN 0x1u

/* The text to render (vtTextImage); zero but for the fields named. */
typedef struct VtTextImageParams {
  const XCHAR* text;      /* wide text */
  const XCHAR* fontName;  /* wide font display name */
  int32_t size;           /* pixels */
  uint32_t reserved3;
  uint32_t reserved4;
  uint32_t color;         /* YUVA text colour */
  uint32_t reserved6[8];
} VtTextImageParams;

QN_BEGIN_DECLS
/* Blurs the 32-bit YUVA picture src into dst (the same size; src and dst may
 * be one picture). Each of the four channels, alpha included, is blurred on its
 * own by a separable kernel: a box of 2r + 1 pixels run twice along the rows,
 * then twice along the columns, which is a triangle reaching 2r pixels to each
 * side; pixels beyond the edge repeat the edge pixel, so a flat picture stays
 * flat. Sums are exact and rounded to nearest once per pass. Also takes the
 * 8-bit type 3 and every other type whose pixels are whole bytes of channels
 * (5, 98). r <= 0 copies. flags is reserved (0). Returns 0, or -1 for a missing
 * picture, different sizes or a planar type. */
QN_EXPORT int32_t vtBlurOpImage(const OpImage* src, OpImage* dst, int32_t radius, int32_t flags);

/* A new zeroed host style record of VT_SAVE_STYLE_SIZE bytes, or null. */
QN_EXPORT uint8_t* vtAllocSaveStyle(void);
/* Runs the host's style requester: 0 when it ran (flags tell whether a style
 * was chosen), other values when it could not. */
QN_EXPORT int32_t vtStyleRequest(VtStyleRequest* request);
QN_EXPORT void vtFreeSaveStyle(uint8_t* style);

/* Found by name. */
/* A new picture of the rendered text (freed by the caller with opFreeImage), or
 * null. Without a test's picture: a 32-bit YUVA picture one cell of size/2 x
 * size per character, in the text colour. */
QN_EXPORT OpImage* vtTextImage(const VtTextImageParams* params);
/* The pixel aspect (per mille) the next texts are rendered for. */
QN_EXPORT void vtSetPixelAspect(uint32_t aspect);
QN_END_DECLS

#endif
