// Audio GOP storage: "GA" GOPs of 16-bit stereo samples written to and read
// from the audio directory, their level summary, and runs of silence.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// "GA" header, 52 bytes, little-endian.
constexpr uint32_t AUDIO_HEADER_BYTES = 52;
constexpr uint32_t AUDIO_HEADER_LENGTH = 2;  // u16
constexpr uint32_t AUDIO_HEADER_SAMPLES = 4;
constexpr uint32_t AUDIO_HEADER_DATA_LENGTH = 8;
constexpr uint32_t AUDIO_HEADER_CAPACITY = 12;
constexpr uint32_t AUDIO_HEADER_FLAGS = 16;
constexpr uint32_t AUDIO_HEADER_DATA_ADDRESS = 20;
constexpr uint32_t AUDIO_HEADER_LEVELS = 24;
constexpr uint32_t AUDIO_HEADER_FIELD_SAMPLES = 28;  // u16[12]
constexpr uint32_t AUDIO_GOP_FIELDS = 12;
constexpr uint32_t AUDIO_MAX_DATA_LENGTH = 48564;

constexpr uint32_t AUDIO_FLAG_BYTE_COUNTED = 0x1;
constexpr uint32_t AUDIO_FLAG_LEVELS = 0x2;
constexpr uint32_t AUDIO_FLAG_STORE_FAILED = 0x8;

constexpr uint32_t RENDER_AUDIO_BYTE_COUNTED = 0x100;
constexpr uint32_t RENDER_AUDIO_LONG_FIELDS = 0x2000;
constexpr uint32_t LONG_FIELD_GOP_SAMPLES = 12001;

// The level summary of pairs little-endian stereo sample pairs: six 5-bit
// codes, 0 full scale to 31 for -46 dB or silence, the first sixth in bits
// 29-25.
uint32_t audioLevelSummary(const uint8_t* samples, uint32_t pairs);
