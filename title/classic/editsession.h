// The editing run: the full-screen base requester with the screen images, the
// background frame and the default character, the title loaded or created,
// the main loop of the chosen GUI, the save and the clean-up.
#pragma once

#include <cstdint>

// One run on the state titleMain prepared; writes the result word into
// activeStartBlock. False when the run could not start because no font
// opens (the user was told; nothing is written).
bool runEditSession();

// The side of the fill swatches and of their checkerboard background.
int32_t swatchSide();
