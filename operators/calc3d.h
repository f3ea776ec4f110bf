// Joining the two views of a side-by-side stereoscopic picture.
#pragma once

struct OpImage;

namespace opb {

// Squeezes a type-1 source into one half of a type-1 target of equal height:
// two neighbouring source pixels make one target pixel (alpha opaque, Y, U and
// V averaged). Source and target may be one image.
void combineHalves(const OpImage* source, OpImage* target, bool rightHalf);

}  // namespace opb

using opb::combineHalves;
