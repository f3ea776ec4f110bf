// The editor's message requester and the fill swatches of the classic panels.
// (trackModifierKeys, the third of these small services, is with the receive.)
#pragma once

#include <cstdint>

#include "editorcalls.h"
#include "opbridgecommon.h"
#include "qnvelmgui.h"

struct SurfaceFill;

// The swatch of a fill: the fill image mapped to the swatch side over the
// checkerboard, as a GUI image of the caller's; 0 on any failure. The fill
// image stays the caller's.
GuiImage* makeFillSwatchImage(const OpImage* fillImage, const SurfaceFill* fill);
