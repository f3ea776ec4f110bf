/* opbridgecommon: the common operator library.
 *
 * The image record every subsystem hands around (OpImage), its allocation,
 * conversion and scaling, the pixel-aspect table, the size fitting rule, and
 * the one process-wide base record of the operator library.
 *
 * Pixel layouts by image type (all rows top to bottom; n = width x height):
 *
 *   0    hardware field format, planar: a luma plane of n bytes (rows of
 *        `width` bytes, bytesPerRow = width), then a chroma plane of `height`
 *        rows of bytesPerRowU bytes. A chroma row holds width / 2 U and
 *        width / 2 V samples (4:2:2) in groups of eight: 8 U, then 8 V, then
 *        the next 8 U ...; its length is the width rounded up to 16.
 *        planeU points at the chroma plane, planeV 8 bytes after it.
 *   1    32-bit YUVA: one native u32 YuvaColor per pixel (Y bits 31-24,
 *        U 23-16, V 15-8, alpha 7-0), so the bytes in memory are A, V, U, Y.
 *   2    4:2:2 packed, bytes U Y V Y for each pair of pixels (an odd width is
 *        stored as the next even width).
 *   3    8 bits a pixel: overlay and mask shapes, texture alpha. As a colour
 *        it is a grey level: 0 black .. 255 white, full range.
 *   4    planar 4:2:2: luma plane, then a U and a V plane of (width + 1) / 2
 *        by height samples.
 *   5    3 bytes a pixel: V, U, Y (alpha is opaque).
 *   6    one compressed DV frame: no pixels, 120,000 bytes when the height is
 *        240 or 480 lines (525-line video), else 144,000 bytes.
 *        bytesPerPixel 1; bytesPerRow = frame size / height rounded up, so
 *        bytesPerRow x height holds the frame (500 x 288 = 144,000 for a PAL
 *        field, 500 x 240 = 120,000 for NTSC).
 *   7    planar 4:2:0: luma plane, then a U and a V plane of (width + 1) / 2
 *        by (height + 1) / 2 samples, each with its own bytes per row.
 *   98   (0x62) 32-bit RGBA: one native u32 per pixel, red bits 31-24,
 *        green 23-16, blue 15-8, alpha 7-0; the GUI toolkit's RGB images
 *        are handed over as this type.
 *   0x60 the GUI toolkit's other 32-bit format: four 8-bit channels a pixel
 *        in the toolkit's own order; scaled channel by channel, never
 *        converted (the toolkit converts its own formats).
 *
 * Colour conversions (opConvertImage, opConvertImage2) go through YUVA:
 *   - RGB <-> YUV is BT.601 at video levels (Y 16..235, U and V 16..240 around
 *     128) from and to full-range RGB 0..255:
 *       Y = 16 + ( 65.481 R + 128.553 G +  24.966 B) / 255
 *       U = 128 + (-37.797 R -  74.203 G + 112.0   B) / 255
 *       V = 128 + (112.0   R -  93.786 G -  18.214 B) / 255
 *     and its inverse R = 1.164383 (Y - 16) + 1.596027 (V - 128),
 *     G = 1.164383 (Y - 16) - 0.391762 (U - 128) - 0.812968 (V - 128),
 *     B = 1.164383 (Y - 16) + 2.017232 (U - 128), rounded to nearest and
 *     clamped to 0..255. Alpha passes through unchanged.
 *   - Chroma subsampling to 4:2:2 takes the rounded mean of the two co-sited
 *     samples; to 4:2:0 the rounded mean of the two rows' rounded pair means
 *     (rows are written one by one), within one level of the mean of the
 *     four. Upsampling repeats each sample.
 *   - Types without alpha give alpha 255 when converted to YUVA or RGBA.
 *   - Type 6 (compressed) and type 0x60 convert only to themselves.
 *
 * Scaling (opScaleImage and the scalers of scalelib, qngxlib, qnfxlib) is an
 * area average: each destination pixel is the mean of the source area it
 * covers, partly covered source pixels weighted by the part covered. The
 * packed types 1, 3, 5, 98 and 0x60 are scaled byte channel by byte
 * channel, the planar types 4 and 7 plane by plane; types 0 and 2 are scaled
 * through YUVA.
 *
 * Pixel aspects are width / height of one pixel in per mille (1000 = square).
 */
#ifndef OPBRIDGECOMMON_H
#define OPBRIDGECOMMON_H
#include <stddef.h>
#include <stdint.h>
#include "qnapi.h"

/* Module code of this library's errno values: (OPC_MODULE << 16) | n. */
#define OPC_MODULE 0x14Au
#define OPC_ERR_ARGUMENT 0x01u    /* null image, bad size or bad flags */
#define OPC_ERR_NOMEM 0x02u       /* out of memory */
#define OPC_ERR_TYPE 0x03u        /* image type unknown or not convertible */
#define OPC_ERR_SIZE 0x04u        /* the two images' sizes do not fit */
#define OPC_ERR_NODATA 0x05u      /* an image without pixel data */

/* Image types. */
#define OP_IMAGE_FIELD 0u        /* hardware field format */
#define OP_IMAGE_YUVA 1u
#define OP_IMAGE_UYVY 2u
#define OP_IMAGE_BYTE 3u
#define OP_IMAGE_YUV422P 4u
#define OP_IMAGE_YUV24 5u
#define OP_IMAGE_DV 6u
#define OP_IMAGE_YUV420P 7u
#define OP_IMAGE_RGBA 98u       /* 0x62 */
#define OP_IMAGE_GUI32 0x60u

/* Flags of opAllocImage, kept in the record's flags word. Bits 0x1, 0x2, 0x4
 * and 0x10 are the callers' own marks: the library stores them and always
 * hands out zeroed pixel data. */
#define OP_ALLOC_NO_DATA 0x8u    /* a record without pixel data: data and the
                                    plane pointers are 0, the caller supplies them */

/* Flags of opConvertImage. */
#define OP_CONVERT_COPY 0x2u     /* a converted copy, the source kept; without it
                                    the record is converted in place and returned */

/* Field flags of opConvertImage2. */
#define OP_FIELD_INTO_FRAME 0x4u /* source rows go to every other destination row */
#define OP_FIELD_FROM_FRAME 0x8u /* every other source row is read */
#define OP_FIELD_ODD 0x10u       /* with either: rows 1, 3, 5 ... instead of 0, 2, 4 ... */

/* Flags of opFrameScale. */
#define OP_FRAME_PROGRESSIVE 0x10u /* scale the frame as one picture; without it
                                      the two fields are scaled apart */

/* Modes of opCalcDims. */
#define OP_DIMS_NO_ENLARGE 0x4u  /* the fitted size never exceeds the picture's
                                    own displayed size */

/* The image record. Width and height are i16 as the callers read them;
 * the pixel-aspect word follows the bytes-per-row field. */
typedef struct OpImage {
  uint8_t* data;            /* pixel data; the luma plane for planar types */
  int16_t width;
  int16_t height;
  uint32_t type;            /* image type, see above */
  uint32_t bytesPerPixel;   /* bytes of one pixel (of the luma plane for planar types) */
  uint32_t bytesPerRow;     /* row stride of data (the luma plane for planar types) */
  uint16_t pixelAspect;     /* per mille */
  uint8_t mode3D;           /* 0 plain, 1 side by side, 2 top/bottom, 3..8 colour mixes, 9 left, 10 right view */
  uint8_t reserved0;
  int16_t visibleX;         /* visible area; for a project-size image in field lines */
  int16_t visibleY;
  int16_t visibleWidth;
  int16_t visibleHeight;
  int16_t xOffset;          /* position words: drawing offset of a shadow, a box image's origin */
  int16_t yOffset;
  uint32_t flags;           /* the allocation flags; callers may store their own */
  int16_t cropX;            /* crop window: the part of the picture to show */
  int16_t cropY;
  int16_t cropWidth;
  int16_t cropHeight;
  uint8_t* planeU;          /* chroma planes of types 0, 4 and 7; 0 otherwise */
  uint8_t* planeV;
  uint32_t bytesPerRowU;
  uint32_t bytesPerRowV;
  /* Owned by the library: the block it allocated for the pixels. Freed by
   * opFreeImage whatever data points to now, so callers may lend a record
   * their own pixels and reset data to 0 before freeing it. */
  void* ownedBlock;
  size_t ownedSize;
} OpImage;

QN_BEGIN_DECLS

/* The project's video size, used for width and height -1/-1 or 0/0: a field of
 * width x fieldHeight, its visible area (field lines) and its pixel aspect.
 * The library starts with PAL: 720 x 288, visible (40, 16, 640, 256), aspect
 * opGetPixelAspect(1). Returns 0, or -1 (nothing changed) for a size outside
 * 1..4096, a visible area not inside the field or an aspect outside 1..65535. */
QN_EXPORT int32_t opcSetProjectSize(int32_t width, int32_t fieldHeight, int32_t visibleX, int32_t visibleY,
                                    int32_t visibleWidth, int32_t visibleHeight, int32_t pixelAspect);

/* A new image of width x height (1..32767 each; -1/-1 or 0/0 = the project's
 * size with its visible area and pixel aspect), zeroed, of the given type;
 * flags OP_ALLOC_NO_DATA: the record only (bytes per row and height still
 * describe the pixels the caller must supply; for the planar types the
 * chroma planes come on top of bytesPerRow x height). The flags are stored
 * in the record's flags word. Other images get the whole picture
 * as visible area and crop window and the project's pixel aspect.
 * 0 with errno on failure. */
QN_EXPORT OpImage* opAllocImage(int32_t width, int32_t height, uint32_t type, uint32_t flags);
/* Frees the record and the pixel block the library allocated for it; the
 * caller's own pixels (of a record-only image) are left alone. Null ignored. */
QN_EXPORT void opFreeImage(OpImage* image);
/* A copy of the record and its pixels (flags unused, 0). */
QN_EXPORT OpImage* opCloneImage(const OpImage* image, uint32_t flags);
/* The image converted to type. Flags OP_CONVERT_COPY: a new image, the source
 * kept (also when the type is the same); otherwise the record is converted in
 * place (it gets a new pixel block when the layout changes) and returned.
 * Other flag bits are ignored. 0 with errno on failure; the source is then
 * unchanged. */
QN_EXPORT OpImage* opConvertImage(OpImage* image, uint32_t type, uint32_t flags);
/* Converts the source's pixels into the destination, each of its own type;
 * widths equal, heights equal unless a field flag says otherwise:
 *   OP_FIELD_INTO_FRAME (4, or 0x14 for odd rows): destination = 2 x source height;
 *   OP_FIELD_FROM_FRAME (8, or 0x18 for odd rows): source = 2 x destination height.
 * Only pixels are written. 0, or -1 with errno. */
QN_EXPORT int32_t opConvertImage2(const OpImage* source, OpImage* destination, uint32_t flags);
/* The whole source area-averaged into the destination's size (and type, the
 * source is converted first when the types differ). flags unused (0).
 * 0, or -1 with errno. */
QN_EXPORT int32_t opScaleImage(const OpImage* source, OpImage* destination, uint32_t flags);
/* The source frame scaled into the destination frame keeping its displayed
 * shape: the source's pixel aspect against the destination's, fitted with
 * opCalcDims (mode 0), the width (and for interlaced frames the height) made
 * even, centred on black (Y 16, U and V 128, alpha 255).
 * flags OP_FRAME_PROGRESSIVE: one picture; otherwise each field of the
 * interlaced frame is scaled on its own. 0, or -1 with errno. */
QN_EXPORT int32_t opFrameScale(const OpImage* source, OpImage* destination, uint32_t flags);
/* Copies the pixels of the source into the destination: same type, the
 * rows and columns both have. 0, or -1 with errno. */
QN_EXPORT int32_t opCopyImageData(const OpImage* source, OpImage* destination);
/* Sets the row strides (luma, U, V; the chroma ones only for planar types).
 * 0, or -1 when a stride is shorter than a row. */
QN_EXPORT int32_t opSetBytesPerRow(OpImage* image, uint32_t bytesPerRow, uint32_t bytesPerRowU,
                                   uint32_t bytesPerRowV);
/* Changes the field order of an interlaced frame by moving the picture one
 * frame line: mode 1 down (row 0 is repeated), mode 2 up (the last row is
 * repeated), 0 nothing. The chroma planes of 4:2:0 stay (a one-line move is
 * below their resolution). 0, or -1 with errno. */
QN_EXPORT int32_t opChangeFieldOrder(OpImage* image, uint32_t mode);

/* Pixel aspect of a video kind, per mille:
 *   1 PAL 4:3 (1067)   2 square (1000)   3 PAL 16:9 (1422)   4 NTSC 4:3 (889)
 *   5 NTSC 16:9 (1185) 6 square (1000)   7 1280 wide (1000)  8 1440 wide 16:9 (1333)
 *   9 1920 wide (1000) 10 PAL 16:9 (1422) 11 NTSC 16:9 (1185) 12 1440 wide (1333)
 *   13 1280 wide (1000) 14 1920 wide (1000) 15..18 3840 and 4096 wide (1000).
 * Kinds 10 to 18 are the kinds of flag 0x20; kinds 16 and 18 (a 3840 or 4096
 * wide picture with flag 0x20) share one value so that both readings of a
 * 4096-wide picture agree. Any other kind gives 1000. */
QN_EXPORT int32_t opGetPixelAspect(uint32_t kind);
/* Pixel aspect of a display of width x height pixels showing a picture of the
 * display kind: 1 4:3, 2 16:9, 5 16:10, any other kind square pixels (1000).
 * The last three arguments are unused (0). Rounded per mille; 1000 for a
 * size below 1. */
QN_EXPORT int32_t opCalcPixelAspect(int32_t width, int32_t height, uint32_t displayKind, int32_t unused1,
                                    int32_t unused2, int32_t unused3);
/* Fits *width x *height (a picture of pixelAspect) into a box of boxWidth x
 * boxHeight pixels of boxPixelAspect, keeping the picture's displayed shape:
 * the picture's width in box pixels is w' = w x pixelAspect / boxPixelAspect;
 * the factor s = min(boxWidth / w', boxHeight / h); the result is
 * (round(w' x s), round(h x s)), each at least 1. With OP_DIMS_NO_ENLARGE
 * (mode 4) s is at most 1; other mode bits are ignored (0 and 2 fit plainly).
 * A pixel aspect of 0 counts as 1000 (square).
 * 0, or -1 (outputs unchanged) for null pointers or sizes below 1. */
QN_EXPORT int32_t opCalcDims(int32_t* width, int32_t* height, int32_t pixelAspect, int32_t boxWidth,
                             int32_t boxHeight, int32_t boxPixelAspect, uint32_t mode);

/* Size of the operator library's base record block. */
#define OPC_BASE_RECORD_SIZE 16384u
#define OPC_BASE_RECORD_ALIGN 64u
/* The process-wide base record of the operator library: one zeroed block of
 * OPC_BASE_RECORD_SIZE bytes aligned to OPC_BASE_RECORD_ALIGN, the same
 * address for the whole process. Its layout belongs to the operator library
 * (its OperatorLibraryRecord, which needs about 1.5 KiB); this library never
 * reads it. which unused (0). */
QN_EXPORT void* opcGetOpBridgeBase(uint32_t which);
/* Prepares the library (idempotent). 0. flags unused (0). */
QN_EXPORT int32_t opcInitLib(uint32_t flags);
/* A process-wide id, never 0 and never repeated within the process. */
QN_EXPORT uint32_t opcGetUniqueID(void);
/* Sets the host-active flag (1 while a host drives the operator library);
 * returns the previous value. */
QN_EXPORT int32_t opcSetKorvelActive(int32_t active);

QN_END_DECLS

#endif
