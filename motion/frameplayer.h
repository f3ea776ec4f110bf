// Playback dispatch and the frame player.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// The stop the engine's stop runs for the frame player: 0, or -1 when no
// frame player is active (or the audio playback's own stop's result).
int stopFramePlayer(EngineContext* ctx);
