// The scrub player "vmScrub": short blocks of 16-bit stereo samples that the
// caller holds, played in fixed chunks on a playback device of its own.
#pragma once
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t SCRUB_TASK_BIT = 0x8000;
constexpr uint32_t SCRUB_CHUNK_FRAMES = 1920;
constexpr uint32_t SCRUB_CHUNK_BYTES = SCRUB_CHUNK_FRAMES * 4;

// Block flags of vmScrubData; the start's flags also use bit 3.
constexpr uint32_t SCRUB_REPEAT = 0x1;
constexpr uint32_t SCRUB_IN_PAUSE = 0x2;
constexpr uint32_t SCRUB_SIGNAL_PLAYED = 0x4;
constexpr uint32_t SCRUB_REPORT_LEVELS = 0x8;

// The scrub task's playback device while it runs, else 0.
PLAYBACK_HANDLE scrubDevice();
