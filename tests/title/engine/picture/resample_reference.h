// The resampler's earlier double-precision implementation, the reference
// for the byte-for-byte comparisons.
#pragma once

#include "resample.h"

namespace resample_reference {

// Both descriptors must describe their pixels (as resampleImage checks).
void resample(const PixelBufferDesc& source, const PixelBufferDesc& destination);

}  // namespace resample_reference
