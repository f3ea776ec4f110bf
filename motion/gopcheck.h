// The headers in front of stored GOPs: a new "GV" header, and the checks a
// loaded "GV" GOP or "GH" HD frame and its payload must pass.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// "GV" and "GH" headers, little-endian.
constexpr uint32_t GOP_HEADER_BYTES = 32;
constexpr uint32_t GOP_HEADER_MAGIC = 0;
constexpr uint32_t GOP_HEADER_LENGTH = 2;       // u16
constexpr uint32_t GOP_HEADER_FIELDS = 4;       // u16 GOP length in fields (1 for "GH")
constexpr uint32_t GOP_HEADER_MODE = 6;         // u16 "GV": 2 DV, 1 otherwise; "GH": flags
constexpr uint32_t GOP_HEADER_DATA_LENGTH = 8;  // u32
constexpr uint32_t GOP_HEADER_STORED_LENGTH = 12;  // u32, header included
constexpr uint32_t GOP_HEADER_DATA_ADDRESS = 16;   // u32, in memory only
constexpr uint32_t GOP_MIN_DATA_LENGTH = 1000;
constexpr uint32_t RENDER_WIDE_STREAM = 0x0008;

enum GopPayloadKind { PAYLOAD_BY_QUALITY = 0, PAYLOAD_DV = 1, PAYLOAD_MPEG = 2 };

// The data of a GOP buffer: buffer + its header length. The header's own
// data-address word holds only the low 32 bits of that address (a word of
// the stored layout), so the engine never reads its pointers back from it.
uint8_t* gopData(uint8_t* buffer);

void initVideoGopHeader(EngineContext* ctx, uint8_t* buffer);
int checkVideoGopHeader(EngineContext* ctx, uint8_t* buffer);
int checkHdFrameHeader(const uint8_t* buffer);
// kind: PAYLOAD_DV, PAYLOAD_MPEG (MPEG or JPEG), or PAYLOAD_BY_QUALITY (DV at
// quality 8, else MPEG or JPEG).
// -1 with errno 0x1461302 (DV expected) or 0x1461303 (MPEG or JPEG expected).
int checkGopPayload(EngineContext* ctx, const uint8_t* data, uint32_t kind);
