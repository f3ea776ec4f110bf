// Info packs of a compressed DV frame: the recording date, recording time
// and source control in the VAUX blocks, the time code in the subcode
// blocks. Each pack is five bytes, its identifier and four data bytes; a free
// slot holds 0xFF throughout. Every DIF sequence of the frame carries its
// own copies of the packs.
#pragma once
#include <cstdint>

constexpr uint8_t DV_PACK_TIME_CODE = 0x13;
constexpr uint8_t DV_PACK_SOURCE_CONTROL = 0x61;
constexpr uint8_t DV_PACK_REC_DATE = 0x62;
constexpr uint8_t DV_PACK_REC_TIME = 0x63;

// A field the pack leaves unknown: all its bits set, or no decimal number.
constexpr uint8_t DV_UNKNOWN = 0xFF;

// The time of a time-code or recording-time pack. The packs keep it in the
// order frames, seconds, minutes, hours, each field two decimal digits; here
// they are plain numbers. frames: the time code's frame number, or the
// recording time's frame counter.
struct DvTime {
  uint8_t hours, minutes, seconds, frames;
};

// The date of a recording-date pack, as plain numbers: day 1-31, weekday 0
// (Sunday) to 6, month 1-12, year modulo 100.
struct DvDate {
  uint8_t day, weekday, month, year;
};

// The frame must hold at least the first DIF sequence (12,000 bytes).
constexpr uint32_t DV_PACK_FRAME_MIN = 12000;

// 0 with the pack of the frame's first DIF sequence, -1 when it has none.
// readDvTime takes DV_PACK_TIME_CODE or DV_PACK_REC_TIME.
int readDvTime(const uint8_t* frame, uint32_t frameSize, uint8_t id, DvTime* out);
int readDvDate(const uint8_t* frame, uint32_t frameSize, DvDate* out);
// The four data bytes as one little-endian word.
int readDvSourceControl(const uint8_t* frame, uint32_t frameSize, uint32_t* word);

// Rewrites every copy of the pack in the frame's DIF sequences, keeping the
// bits beside its fields; a frame without one gets it in the first free slot
// of the pack's area in the first sequence. 0, or -1 when there is no room.
// A field of DV_UNKNOWN, or one too large for the pack, is written unknown.
int writeDvTime(uint8_t* frame, uint32_t frameSize, uint8_t id, const DvTime& time);
int writeDvDate(uint8_t* frame, uint32_t frameSize, const DvDate& date);
int writeDvSourceControl(uint8_t* frame, uint32_t frameSize, uint32_t word);
