// The title-set production step of the disc API.
#pragma once
#include <cstdint>
#include <functional>

#include "qndvdvideo.h"
#include "titlevts.h"

// dvdvCreateVTS itself is declared in qndvdvideo.h.

// The VTS IFO writer the title multiplexer hands its gathered tables to.
int writeTitleSetIfo(const TitleIfoJob& job);

// Writes a title set's title VOB (first piece `titleVob`) and its IFO after
// the menu of `menuSectors` sectors; 0 or -1.
using TitleStep = std::function<int(uint32_t menuSectors, const char* titleVob, const char* ifo)>;
// The frame of every title-set export: names, the menu (always the still
// template menu with stillMenu), the title step, the BUP, and the clean-up of
// a failed set. hostFiles: the title step writes through the host's file
// table, in place, so the pieces of the set before go first; the stdio
// defaults replace them only once the new title is whole.
int produceTitleSet(DvdContext* ctx, const char* dir, int vtsn, bool stillMenu, bool hostFiles,
                    const TitleStep& title);
