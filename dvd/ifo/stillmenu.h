// The still title-set menu: VTS_nn_0.VOB copied from pre-encoded packs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dvdcontext.h"

// One piece of a video template: where it starts and how long it is.
struct StillMenuPiece {
  uint32_t offset, length;
};

// The first 1,453 bytes of the menu's NAV pack (the rest of the pack is zero).
extern const uint8_t kStillMenuNavTemplate[1453];
// A first piece the menu does not use, then the video packs of one intra
// picture; the piece tables end with {0, 0}.
extern const uint8_t kStillMenuVideoPal[];
extern const StillMenuPiece kStillMenuPiecesPal[];
extern const uint8_t kStillMenuVideoNtsc[];
extern const StillMenuPiece kStillMenuPiecesNtsc[];

// Writes the menu VOB at path: the sectors written (5 PAL, 4 NTSC), or 0 when
// the file cannot be created or written. The picture's sequence header
// carries `aspectCode` (2 for 4:3, 3 for 16:9), the aspect the title set's
// IFO declares for its menu.
uint32_t createStillVtsMenu(const DvdContext* disc, const char* path, uint8_t aspectCode = 2);
