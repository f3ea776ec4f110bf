// This machine has no vector conversion library: every routine answers "did
// not convert", so its callers run their own pixel loops, which already carry
// the marker-colour rules those loops need.
#include "qnwinaccelerate.h"

int sseYUYVtoARGB(const void*, void*, int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; }

int sseYUVAtoARGB(const void*, void*, int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; }

int sseYUV24toARGB(const void*, void*, int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; }
