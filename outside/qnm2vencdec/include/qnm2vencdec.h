/* qnm2vencdec: the software MPEG-2 video codec.
 *
 * Pictures in and out are planar 4:2:0 (a luma plane, and U and V planes of
 * half width and half height, each with its own row stride). The caller
 * talks to an encoder or decoder through the public words of its record:
 * it writes the input words before a call and reads the output words after
 * it; the first word and whatever follows the public words are the codec's.
 *
 * Encoder: every picture comes out as one self-contained MPEG-2 main-profile
 * intra picture (sequence header, GOP header, picture), so that each output
 * decodes on its own. The pictures are interlaced, top field first, at 25
 * frames a second or, with the NTSC flag, 30000/1001; 1280-wide pictures are
 * progressive. The bitrate is the stream's maximum and the rate control's
 * average.
 *
 * Profile words: 0x40000403 main level (standard definition), 0x40001009
 * high-1440 level, 0x40002F14 high level; any other word is refused.
 *
 * Decoder: decodeVideoData takes the input of one GOP (one or more pictures,
 * as stored), finishVideoDecode drains it and leaves the first picture in
 * display order in the output words; the planes stay valid until the next
 * decode or the close. parseVideoHeader reads only the sequence header:
 * width and height are set, the plane words are 0. */
#ifndef QNM2VENCDEC_H
#define QNM2VENCDEC_H
#include <stdint.h>

#include "qnapi.h"

typedef struct M2vCodecState M2vCodecState;

typedef struct M2vEncoder {
  uint32_t codecWord;
  /* in: the picture */
  uint8_t* planeY;
  uint8_t* planeU;
  uint8_t* planeV;
  uint32_t bytesPerRowY;
  uint32_t bytesPerRowU;
  uint32_t bytesPerRowV;
  /* out: the encoded picture, owned by the encoder until its next encode */
  uint8_t* output;
  uint32_t outputLength;
  M2vCodecState* state;
} M2vEncoder;

typedef struct M2vDecoder {
  uint32_t codecWord;
  /* in: the stored data */
  const uint8_t* input;
  uint32_t inputLength;
  /* out: the decoded picture */
  uint8_t* planeY;
  uint8_t* planeU;
  uint8_t* planeV;
  uint32_t bytesPerRowY;
  uint32_t bytesPerRowU;
  uint32_t bytesPerRowV;
  int16_t width;
  int16_t height;
  M2vCodecState* state;
} M2vDecoder;

QN_BEGIN_DECLS
/* Height a multiple of 16, both sides 16..4096, bitrate in kbit/s (1 and
 * up). Null when a value is refused or the codec cannot be set up. */
QN_EXPORT M2vEncoder* openVideoEncoder(uint32_t width, uint32_t height, uint32_t profile, uint32_t kilobits,
                                       uint32_t ntsc);
/* 0, or -1 (a missing plane, or the codec failed). flags unused (0). */
QN_EXPORT int32_t encodeVideoFrame(M2vEncoder* encoder, uint32_t flags);
QN_EXPORT int32_t closeVideoEncoder(M2vEncoder* encoder, uint32_t flags);

QN_EXPORT M2vDecoder* openVideoDecoder(uint32_t flags);
/* 0, or -1 for no input or data the codec refuses. */
QN_EXPORT int32_t decodeVideoData(M2vDecoder* decoder, uint32_t flags);
/* 0 with the first picture in the output words, or -1 when the input held
 * no whole picture. */
QN_EXPORT int32_t finishVideoDecode(M2vDecoder* decoder, uint32_t flags);
/* 0 with width and height of the first sequence header, or -1 without one. */
QN_EXPORT int32_t parseVideoHeader(M2vDecoder* decoder, uint32_t flags);
QN_EXPORT int32_t closeVideoDecoder(M2vDecoder* decoder, uint32_t flags);
QN_END_DECLS
#endif
