// Image records of the common operator library (first cut: allocation only).
#include <cerrno>
#include <cstdlib>
#include "opbridgecommon.h"

QN_API int32_t opcSetProjectSize(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; }
QN_API OpImage* opAllocImage(int32_t, int32_t, uint32_t, uint32_t) { return nullptr; }
QN_API void opFreeImage(OpImage* image) { std::free(image); }
QN_API OpImage* opCloneImage(const OpImage*, uint32_t) { return nullptr; }
QN_API OpImage* opConvertImage(OpImage*, uint32_t, uint32_t) { return nullptr; }
QN_API int32_t opConvertImage2(const OpImage*, OpImage*, uint32_t) { return -1; }
QN_API int32_t opScaleImage(const OpImage*, OpImage*, uint32_t) { return -1; }
QN_API int32_t opFrameScale(const OpImage*, OpImage*, uint32_t) { return -1; }
QN_API int32_t opCopyImageData(const OpImage*, OpImage*) { return -1; }
QN_API int32_t opSetBytesPerRow(OpImage*, uint32_t, uint32_t, uint32_t) { return -1; }
QN_API int32_t opChangeFieldOrder(OpImage*, uint32_t) { return -1; }
QN_API int32_t opGetPixelAspect(uint32_t) { return 1000; }
QN_API int32_t opCalcPixelAspect(int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t) { return 1000; }
QN_API int32_t opCalcDims(int32_t*, int32_t*, int32_t, int32_t, int32_t, int32_t, uint32_t) { return -1; }
