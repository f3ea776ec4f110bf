// The editor's one blocking receive of GUI messages, with the modifier and
// multi-click state the editing operations read.
#pragma once

#include <cstdint>

#include "qnvelmgui.h"

// Presses of the left button this close in time and at the same point count
// as a double or triple click.
constexpr int64_t MULTI_CLICK_MICROSECONDS = 300000;

// Blocks until a message the editor acts on arrives; the number of bytes
// received (GUI_MESSAGE_SIZE for a whole message, fewer or -1 when the
// receive failed, which is logged).
int32_t receiveGuiMessage(GuiMessage* message);
