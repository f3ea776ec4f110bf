// VIDEO_TS.VOB of a still title menu.
#pragma once
#include <cstdint>

#include "dvdcontext.h"

// Writes one VOBU: the NAV pack with the title menu's buttons, the still's
// video packs and the sub-picture packs of chain (may be null). Returns the
// sectors written, 0 when nothing could be written.
uint32_t writeTitleMenuVob(DvdContext* ctx, const char* path, const uint8_t* chain);

// The title menu's buttons in the PCI highlight information at hli: from
// interface level 2 the button mode, forced selection and the 18 host-placed
// buttons (with their letterbox group for two units); below it one button a
// title, written only while the title count is at most classicLimit, which
// otherwise leaves hli as it was. Counts are those of the entries written.
void putTitleMenuButtons(uint8_t* hli, const DvdContext* ctx, int units, uint32_t classicLimit);

// The title-menu button reached from button k (counted from 1 over the
// slots of the titles that have buttons); k itself when none lies that way.
int titleButtonUp(const DvdContext* ctx, int k);
int titleButtonDown(const DvdContext* ctx, int k);
int titleButtonLeft(const DvdContext* ctx, int k);
int titleButtonRight(const DvdContext* ctx, int k);
