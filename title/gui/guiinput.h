// The editor's one blocking receive of GUI messages, with the click and
// modifier state the editing operations read.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "qnvelmgui.h"

// Presses of the left button closer in time than this, at the same point,
// count as a double (then triple) click.
constexpr int64_t MULTI_CLICK_MICROSECONDS = 300000;

// The last left press: its time of day and its point.
struct LastPress {
  int64_t seconds;
  int64_t microseconds;
  int16_t x;
  int16_t y;
};
extern LastPress lastPress;

// The clock of the click timing; gettimeofday unless a test puts its own here.
using TimeOfDay = void (*)(timeval* now);
extern TimeOfDay guiTimeOfDay;
// lastPress takes the time of now.
void resetLastPress();

// Blocks until a message the editor acts on arrives: key, pointer move,
// button, gadget, window closed, clipboard changed, and the quit message in
// the generation-3 GUI only. Returns the byte count of the receive
// (GUI_MESSAGE_SIZE for a whole message; a short one is logged and handed on,
// a failed receive returned as it is).
int32_t receiveGuiMessage(GuiMessage* message);

// Keeps shiftKeyHeld and ctrlKeyHeld from the key messages of code 0, which
// report the held qualifiers; a key-up of code 0 clears both.
void trackModifierKeys(GuiMessage message);

// The next gadget message of one of the editor's requesters: false once the
// editor quits (a closed window sets quitRequested) or its input fails.
bool nextRequesterGadget(GuiMessage* message);
