// Picture output and the constraint step of the area-on-image and image
// requesters.
#pragma once
#include <cstdint>

#include "opbridgecommon.h"
#include "qnvelmreq.h"
#include "vreqareaedit.h"

namespace vreq {

// A picture holding every second screen line, shown over `height` lines.
void showFieldPicture(int16_t x, int16_t y, uint16_t width, int16_t height, const OpImage* image);
void showFramePicture(int16_t x, int16_t y, uint16_t width, uint16_t height, const OpImage* image);
// The preview with the overlay scaled into the marker rectangle (needs the
// graphics library's scale and compose, else the preview is left as it is).
void composeOverlayPreview(const OpImage* overlay, const OpImage* background, int16_t sx, int16_t sy, int16_t sw,
                           int16_t sh, int16_t ox, int16_t oy, int16_t pw, int16_t ph);
// The caller's callback corrects the rectangle: the effective rectangle, the
// marker and the overlay shown follow what it left in the extension.
void applyAreaConstraint(AreaConstraintCallback callback, AreaRequestNewExtension* ext, AreaEditState& s,
                         OpImage** overlayShown);

}  // namespace vreq
