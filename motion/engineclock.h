// The microsecond clocks that pace playback and preview.
#pragma once
#include <cstdint>

#include "enginecontext.h"

void readMicrosTo(uint64_t* out);
// The elapsed time when the present reads earlier than a start: 1 µs, after
// a warning (the system clock was set back).
uint64_t clockStepBack();
// end - start, or clockStepBack() when the clock went back.
uint64_t elapsedMicros(uint64_t start, uint64_t end);
// Half a frame of the engine's integer frame rate.
void sleepHalfFrame(const EngineContext* ctx);
void startPlayClock(EngineContext* ctx);
uint32_t playClockFrames(EngineContext* ctx);
void playClockFields(EngineContext* ctx);
