// The video manager: VIDEO_TS.IFO from the disc model and the title sets'
// IFOs already written, VIDEO_TS.VOB and the BUP copy.
#pragma once
#include <cstdint>

#include "dvdcontext.h"

// Writes the IFO at ifoPath for a menu VOB of vobSectors sectors; the title
// sets' IFOs are read from the same directory. false when it cannot be written.
bool writeVmgIfo(const DvdContext* ctx, const char* ifoPath, uint32_t vobSectors);
// The title menu's video attributes (first byte in bits 15-8) as VIDEO_TS.IFO declares them.
uint16_t vmgMenuVideoAttributes(const DvdContext* ctx);
