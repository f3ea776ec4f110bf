// Engine settings and queries: the figures that follow from the frame rate,
// the quality, the encode bitrate and the HDV type.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// Bytes per second of the encoded video, by quality 1 to 9 (index 0 unused).
extern const uint32_t kQualityBytesPerSecond[10];
constexpr uint32_t DV_QUALITY = 8;
constexpr uint32_t HDV_QUALITY = 9;
constexpr uint32_t LAST_DV_STATUS_UNSET = 999;

// Hands (code, value) to the host's status callback; a warning without one.
void reportStatus(EngineContext* ctx, int32_t code, int32_t value);

// The settings the open gives every new engine, in the open's order: 25
// frames a second (marked as set by the host, so an NTSC engine also runs at
// 25 until the host sets a rate), the default bitrate, quality 5 in the
// engine's standard, picture x offset 8 through edit mode 2, the vmDVA words,
// global flags 3 and the VGA play mode. The audio rates, cut modes and the
// counter's mark list belong to their own parts and come between them.
void applySettingDefaults(EngineContext* ctx);
