// Substitutes for saving an image as BMP through the hardware libraries: not available here.
#include "substitute.h"

QN_SUBSTITUTE_FAMILY("src\\saveimage", STUB_MODULE_IMAGE_SAVING)

QN_SUBSTITUTE(int32_t, saveImageVersion, 0)
QN_SUBSTITUTE(int32_t, saveImageAsBMP, -1)
