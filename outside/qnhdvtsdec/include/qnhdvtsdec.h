/* Progress through an HDV MPEG transport stream fed in parts of any size. */
#ifndef QNHDVTSDEC_H
#define QNHDVTSDEC_H
#include <stdint.h>

#include "qnapi.h"

QN_BEGIN_DECLS
typedef struct HdvTsProgress HdvTsProgress;
/* A new meter, or 0. */
QN_EXPORT HdvTsProgress* hdvtsprogress_create(uint32_t reserved);
/* 0, or a negative value when the bytes are not a transport stream (the
 * packets' sync byte is missing) or the handle is 0. */
QN_EXPORT int32_t hdvtsprogress_stream_in(HdvTsProgress* handle, const uint8_t* data, uint32_t length,
                                          uint32_t reserved);
/* The play time the video has reached, in milliseconds from its first
 * picture, or -1 before the first time stamp. */
QN_EXPORT int32_t hdvtsprogress_get(HdvTsProgress* handle, uint32_t reserved);
QN_EXPORT void hdvtsprogress_destroy(HdvTsProgress* handle, uint32_t reserved);
QN_END_DECLS
#endif
