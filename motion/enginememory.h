// Heap blocks and engine images for the host, and the ring that captured
// audio is copied into.
#pragma once
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t IMAGE_FLAG_NOT_OURS = 0x2;  // the engine must not free the data
constexpr uint32_t IMAGE_FLAG_NO_DATA = 0x8;   // no engine-owned data
constexpr uint32_t AUDIO_CAPTURE_RING_BYTES = 0x80000;

// Copies length bytes at *position into the capture ring (of
// AUDIO_CAPTURE_RING_BYTES), wrapping at its end, and advances *position.
// Nothing for a null ring or data, or a position outside the ring.
void ringWrite(uint8_t* ring, uint8_t** position, const void* data, uint32_t length);
