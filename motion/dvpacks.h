// Info packs of a compressed DV frame: the recording date, recording time
// and source control in the VAUX blocks, the time code in the subcode
// blocks of the frame's first DIF sequence. Each pack is five bytes, its
// identifier and four data bytes; a free slot holds 0xFF throughout.
#pragma once
#include <cstdint>

constexpr uint8_t DV_PACK_TIME_CODE = 0x13;
constexpr uint8_t DV_PACK_SOURCE_CONTROL = 0x61;
constexpr uint8_t DV_PACK_REC_DATE = 0x62;
constexpr uint8_t DV_PACK_REC_TIME = 0x63;

// Four bytes of a pack in the order the readers give them:
//   time code: hours, minutes, seconds, frames (frames stored in BCD);
//   recording date: day, weekday, month, year modulo 100 (day 0x3F: none);
//   recording time: hours, minutes, seconds, frame counter;
//   source control: one little-endian u32 word.
struct DvPack {
  uint8_t bytes[4];
};

// The frame must hold at least the first DIF sequence (12,000 bytes).
constexpr uint32_t DV_PACK_FRAME_MIN = 12000;

// 0 with the pack of that identifier, -1 when the frame has none.
int readDvPack(const uint8_t* frame, uint32_t frameSize, uint8_t id, DvPack* out);
// Rewrites the pack of that identifier, or fills the first free slot of its
// area: 0, or -1 when the area has no room.
int writeDvPack(uint8_t* frame, uint32_t frameSize, uint8_t id, const DvPack& pack);
