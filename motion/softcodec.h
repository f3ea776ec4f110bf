// The engine's use of the software MPEG-2 codec: the render session's one
// encoder, and the one decoder the whole engine shares.
#pragma once
#include <cstdint>

#include "enginecontext.h"
#include "opbridgecommon.h"

constexpr uint32_t ENCODER_STARTUP_ENCODES = 4;  // discarded encodes of the first picture
constexpr uint32_t ENCODE_ATTEMPTS = 5;          // outputs tried against the caller's capacity
constexpr uint32_t HEIGHT_WARNINGS_PER_SESSION = 5;
constexpr uint32_t SOFT_DECODE_HEADERS_ONLY = 0x1;

// Profile word of the encoder by the quality flags 0x04 (16:9) and 0x20.
uint32_t encoderProfileWord(uint32_t qualityFlags);
// The frame height rounded up to a multiple of 16, as the encoder codes it.
uint32_t encodedFrameHeight(const EngineContext* ctx);
// Pixel aspect (per mille) of a decoded picture of the given width.
int32_t decodedPixelAspect(const EngineContext* ctx, int width);

// Opens the encoder when none is open (its start-up encodes become due);
// 0, or -1 when the codec refuses.
int openSoftEncoder(EngineContext* ctx);
// Closes the encoder (nothing when none is open); -1 is only logged.
void closeSoftEncoder(EngineContext* ctx);

// Rows from `fromRow` to the image's height blanked: luma 0 and chroma 128
// for type 7, bytes 128, 128, 0 for type 5; other types are left (warning).
void blankImageRows(OpImage* image, int fromRow);

int openSharedDecoder(EngineContext* ctx);
int acquireSharedDecoder(EngineContext* ctx);
int releaseSharedDecoder(EngineContext* ctx);

// Decodes the first picture of a stored GOP into the destination (flags
// SOFT_DECODE_HEADERS_ONLY: only its size is checked). 0 or -1.
int softGopDecode(EngineContext* ctx, OpImage* destination, const uint8_t* data, uint32_t length, uint32_t flags);
// The same with flags 0, its time added to the render statistics.
int timedSoftGopDecode(EngineContext* ctx, OpImage* destination, const uint8_t* data, uint32_t length);
