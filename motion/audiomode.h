// Audio mode, cadence and levels: how many samples belong to a field, a
// frame and a six-frame audio GOP, the audio input selection, and the level
// words handed to the host.
#pragma once
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t AUDIO_MODE_BOTH_CHANNELS = 0x1;
constexpr uint32_t AUDIO_MODE_NTSC_HARDWARE = 0x2;
constexpr uint32_t AUDIO_MODE_HARDWARE = 0x4;
constexpr uint32_t AUDIO_MODE_ENGINE = 0x8;
constexpr uint32_t AUDIO_REMAINDER_UNITS = 600;
constexpr uint32_t AUDIO_GOP_HEADER_BYTES = 56;
constexpr uint32_t RECORD_AUDIO_BIT = 0x20;  // "vmRecordA"

// The routine behind vmSetAudioMode; the open calls it with 48,000, mode 0xC.
int setAudioRates(EngineContext* ctx, uint32_t rate, uint32_t mode);

// Both level words of a block of count sample pairs, handed to the
// audio-level callback; called by the audio recording task.
void reportAudioLevel(EngineContext* ctx, const int16_t* samples, uint32_t count, uint32_t flags);

// The samples of the next field at the engine rate: the whole samples per
// field, plus one whenever the remainders carried in *carry (1/600) make a
// whole sample. Starting from a carry of 0, a second's fields add up to the
// rate (over 1,001 seconds at 29.97).
uint32_t nextFieldSamples(const EngineContext* ctx, uint32_t* carry);
