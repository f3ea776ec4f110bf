/* Test hooks of the software MPEG-2 codec. */
#ifndef QNM2VENCDEC_TEST_H
#define QNM2VENCDEC_TEST_H
#include <stdint.h>

#include "qnapi.h"
#include "qnm2vencdec.h"

QN_BEGIN_DECLS
/* Encodes done since the start of the process. */
QN_EXPORT uint32_t m2vTestEncodeCount(void);
/* The next count encodes each append bytes of zero stuffing to their output
 * (which still decodes as the same picture). */
QN_EXPORT void m2vTestPadOutputs(uint32_t count, uint32_t bytes);
/* The next count opens of an encoder or decoder fail. */
QN_EXPORT void m2vTestFailOpens(uint32_t count);
/* Decoders open now. */
QN_EXPORT uint32_t m2vTestOpenDecoders(void);
/* 0: encoders opened from now on hand libavcodec copies of the caller's
 * planes instead of lending them (the default, 1, lends them). */
QN_EXPORT void m2vTestLendPlanes(uint32_t lend);
/* 1 while the encoder lends the caller's planes to libavcodec. */
QN_EXPORT uint32_t m2vTestLendsPlanes(const M2vEncoder* encoder);
QN_END_DECLS
#endif
