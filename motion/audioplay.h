// The audio playback tasks: the reader "vmPlayA" and the output task "vmPlayAO".
#pragma once
#include <cstdint>

#include "enginecontext.h"

// Lets the output task start (its first control message); called when the
// picture starts, or by the reader when the audio has a device of its own.
void audioOutputGo(EngineContext* ctx);
// Ends the counter, both tasks and the own audio device; the result of the
// wait for the tasks (0, or -1 when they did not end in time or none ran).
int stopAudioPlayback(EngineContext* ctx);
// The audio clock: starts again from no samples, under the audio mutex (the
// playback reader's and the recorder's); n more samples heard (the recorder's).
void resetAudioClock(EngineContext* ctx);
void advanceAudioClock(EngineContext* ctx, uint32_t samples);

// The reader's cut of one stretch of frames into audio GOPs: GOP g holds
// frames 6g to 6g + 5, and of a stretch starting at frame a the part of GOP
// g is its frames firstFrame to lastFrame.
struct GopPart {
  uint32_t gop;
  uint32_t firstFrame, lastFrame;  // 0..5
};
// The part of the k-th GOP of the stretch (a, n), n > 0.
GopPart stretchGopPart(uint32_t a, uint32_t n, uint32_t k);
uint32_t stretchGopCount(uint32_t a, uint32_t n);
// Silence frames before the audio and samples skipped of its start, for an
// audio delay (milliseconds), a frame rate and samples per frame.
void audioDelayShift(int32_t delayMs, double framesPerSecond, uint32_t samplesPerFrame, uint32_t* silenceFrames,
                     uint32_t* skipSamples);
