// Field audio and the render-audio ring: records of one field's audio, audio
// GOP buffers, a cache of stored audio GOPs handed out field by field, and
// the collector that packs rendered fields back into stored audio GOPs.
#pragma once
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t AUDIO_RING_READ_SLOTS = 7;
constexpr uint32_t AUDIO_RING_BUFFERS = AUDIO_RING_READ_SLOTS + 1;

struct AudioRing {
  uint32_t slotGop[AUDIO_RING_READ_SLOTS];
  uint32_t slotValid[AUDIO_RING_READ_SLOTS];
  uint32_t slotLastUse[AUDIO_RING_READ_SLOTS];  // tick of the last hand-out
  uint32_t fieldsPut;
  uint8_t* writePosition;  // into the put buffer's data area
  uint8_t* buffers[AUDIO_RING_BUFFERS];  // the read slots, then the put buffer
  uint32_t samplesPut;
};

// The level that a 5-bit level code of the audio GOP summary stands for.
uint16_t levelFromCode(uint32_t code);
