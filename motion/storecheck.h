// The store's space report (vmAvail) and consistency check (vmCheckDir).
#pragma once
#include <cstdint>

#include "enginecontext.h"

// Sectors of one six-frame audio GOP, as the space report counts them.
uint32_t storeAudioGopSectors(const EngineContext* ctx);
// vmCheckDir on a context that need not be a live engine; 0 or -1 with errno.
int checkDirectories(EngineContext* ctx);
