// VIDEO_TS.VOB of a still title menu.
#pragma once
#include <cstdint>

#include "dvdcontext.h"

// Writes one VOBU: the NAV pack with the title menu's buttons, the still's
// video packs and the sub-picture packs of chain (may be null). Returns the
// sectors written, 0 when nothing could be written.
uint32_t writeTitleMenuVob(DvdContext* ctx, const char* path, const uint8_t* chain);

// The title-menu button reached from button k (counted from 1 over the
// slots of the titles that have buttons); k itself when none lies that way.
int titleButtonUp(const DvdContext* ctx, int k);
int titleButtonDown(const DvdContext* ctx, int k);
int titleButtonLeft(const DvdContext* ctx, int k);
int titleButtonRight(const DvdContext* ctx, int k);
