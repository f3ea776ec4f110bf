// Multicam playback: up to six tiles and the program view on the GUI monitor.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// Starts the feeder for a play of vmPlayAV with flag 0x40; 0 or -1.
int startMulticam(EngineContext* ctx, PlayRangeSource source);
// Cycles whose frames are not loaded between two that are, for the number
// of views shown and the frame width.
uint32_t multicamSkipFactor(uint32_t views, uint32_t frameWidth);
int multicamCompositorTask(uintptr_t handle, uintptr_t flags, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                           uintptr_t, uintptr_t, uintptr_t, uintptr_t);
