// DV frame and record information: the recording date and time stamped into
// rendered DV frames, the time code and recording time read from recorded
// ones, and the host's record for the next recorded or rendered frames.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// Bytes of one compressed DV frame at the engine's standard.
uint32_t dvFrameBytes(const EngineContext* ctx);
// Stamps every frame of a stored DV GOP ("GV" header in front of it); flags
// bit 0 also marks every DIF sequence. Only at DV quality.
void stampDvFrames(EngineContext* ctx, uint8_t* gop, uint32_t flags);
// The frame number of the frame's time code, 0 when there is none.
uint32_t dvTimeCodeFrame(const EngineContext* ctx, const uint8_t* frame);
// The time value of the frame's recording date and time, 0 when there is none.
uint64_t dvRecordingTime(const EngineContext* ctx, const uint8_t* frame);
// The next-record information as a software render session starts it.
void resetNextRecInfo(EngineContext* ctx);
// The engine has no DV software decoder: a warning and -1.
int32_t softDecodeDvFrame(EngineContext* ctx, const uint8_t* frame, OpImage* image, uint32_t fourccOut,
                          uint32_t flags);
