// The editor's message requester and the fill swatches of the classic panels.
// (trackModifierKeys, the third of these small services, is with the receive.)
#pragma once

#include <cstdint>

#include "opbridgecommon.h"
#include "qnvelmgui.h"

struct SurfaceFill;

// A yes/no or OK message of the editor's string table: 1 when the user
// answered with the first button, else 0. The engine reaches it through the
// GUI entry points (guientries.h).
uint32_t showMessageRequester(uint32_t titleString, uint32_t textString, uint32_t buttonFlags);

// The swatch of a fill: the fill image mapped to the swatch side over the
// checkerboard, as a GUI image of the caller's; 0 on any failure. The fill
// image stays the caller's.
GuiImage* makeFillSwatchImage(const OpImage* fillImage, const SurfaceFill* fill);
