// Substitutes for the HDV transport-stream encoder: no such hardware here.
#include "substitute.h"

QN_SUBSTITUTE_FAMILY("src\\hdvtsenc", 0)

QN_SUBSTITUTE(void*, hdvtsenc_create, nullptr)
QN_SUBSTITUTE(void*, hdvtsenc_create2, nullptr)
QN_SUBSTITUTE(int32_t, hdvtsenc_video_frame, -1)
QN_SUBSTITUTE(int32_t, hdvtsenc_audio_samples, -1)
QN_SUBSTITUTE(int32_t, hdvtsenc_flush, -1)
QN_SUBSTITUTE(int32_t, hdvtsenc_destroy, -1)
