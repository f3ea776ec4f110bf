/* The audio import library's easy MP3 decoder, as the completion sound uses
 * it: a file decoded into 16-bit stereo sample frames (left, right) at 48,000
 * frames a second, whatever the file's own rate and channel count. Here it is
 * a thin layer over libmpg123. */
#ifndef QNIMP_H
#define QNIMP_H
#include <stdint.h>

#include "qnapi.h"

typedef struct LameEasyDecoder LameEasyDecoder;

QN_BEGIN_DECLS
/* mode 1 is the only mode: decode for playback. Null when the file cannot be
 * opened or is not MPEG audio. */
QN_EXPORT LameEasyDecoder* lameEasyDecoderInit(const char* path, int32_t mode);
/* Up to wanted frames (4 bytes each) into frames; the number decoded, 0 at the
 * end of the file or on a failure. */
QN_EXPORT uint32_t lameEasyDecoderRead(LameEasyDecoder* decoder, int16_t* frames, uint32_t wanted);
QN_EXPORT void lameEasyDecoderExit(LameEasyDecoder* decoder);
QN_END_DECLS
#endif
