// Engine open and close, as the rest of the engine uses them.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// Cluster count, sector count and the five directory capacities from the
// usable partition size in MiB, the standard, bitrate, rate and memory.
void sizeStore(EngineContext* ctx, uint32_t sizeMB);
// Waits for the default task set, then releases the engine; -1 (engine
// left open) when its tasks do not stop.
int closeEngine(EngineContext* ctx);
