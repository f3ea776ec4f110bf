// The edit-area input every classic loop and the lite main loop offer each
// message to first: cursor placement and drag marking, picking another box,
// the box drags by the handle under the pointer, typed keys and the Ctrl
// shortcuts of the clipboards.
#pragma once

#include <cstdint>

#include "qnvelmgui.h"

struct StyleBrowser;

// A loop's callback that closes its panel (show 0) or creates it again on
// basePanel (show 1), around a box drag.
using PanelShowCallback = void (*)(void* record, uint32_t show);

// 1 when the message was used, 0 when the loop dispatches it. callback and
// record may be null (no panel to hide).
uint32_t handleEditAreaInput(GuiMessage message, PanelShowCallback callback, void* record);

// The style browser's PanelShowCallback.
void setStyleBrowserVisible(StyleBrowser* browser, uint32_t show);
