// The DVD audio feeder: pairs each audio block of the render-audio ring with
// a request of the host and converts the block to 48,000 Hz into the host's
// buffer.
#pragma once
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t DVD_FEEDER_BIT = 0x10000;
constexpr uint32_t DVD_PAL_BLOCK_FRAMES = 23040;   // 12 frames at 48,000 Hz
constexpr uint32_t DVD_NTSC_BLOCK_FRAMES = 24024;  // 15 frames at 29.97

// Posts a completed block to the engine's active feeder and waits until the
// feeder has passed it on: 1. 0 when no feeder is active (the block is the
// caller's to store), -1 when the feeder ended (vmStopDVD) without taking it.
int handAudioBlockToFeeder(EngineContext* ctx, const uint8_t* samples, uint32_t bytes);
// Whether a feeder takes the ring's blocks; a stop may clear it at any time.
bool dvdFeederActive(const EngineContext* ctx);
