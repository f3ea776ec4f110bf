// Info packs of a compressed DV frame (see dvpacks.h).
#include "dvpacks.h"

#include <initializer_list>

namespace {

// A DIF sequence is 150 blocks of 80 bytes: a 3-byte block identifier, then
// its payload. Blocks 1 and 2 of a sequence carry subcode, 3 to 5 VAUX.
// Subcode packs sit in the 6 syncblocks of 8 bytes each block has: 3 bytes of
// syncblock identifier, then one pack.
constexpr uint32_t DIF_SEQUENCE = 12000;
constexpr uint32_t DIF_BLOCK = 80;
constexpr uint32_t DIF_ID = 3;
constexpr uint32_t VAUX_FIRST = 3, VAUX_BLOCKS = 3, VAUX_PACKS = 15;
constexpr uint32_t SUBCODE_FIRST = 1, SUBCODE_BLOCKS = 2, SUBCODE_PACKS = 6, SUBCODE_SYNC = 8, SUBCODE_SYNC_ID = 3;
constexpr uint32_t PACK_BYTES = 5;
constexpr uint8_t FREE_SLOT = 0xFF;

enum Area { SUBCODE, VAUX };
// Where a new pack of the identifier goes, and where the readers look.
Area homeArea(uint8_t id) { return id == DV_PACK_TIME_CODE ? SUBCODE : VAUX; }

// Offset of slot n of an area within a DIF sequence, or 0 past its end.
uint32_t slotOffset(Area area, uint32_t n) {
  if (area == SUBCODE) {
    if (n >= SUBCODE_BLOCKS * SUBCODE_PACKS) return 0;
    return (SUBCODE_FIRST + n / SUBCODE_PACKS) * DIF_BLOCK + DIF_ID + (n % SUBCODE_PACKS) * SUBCODE_SYNC +
           SUBCODE_SYNC_ID;
  }
  if (n >= VAUX_BLOCKS * VAUX_PACKS) return 0;
  return (VAUX_FIRST + n / VAUX_PACKS) * DIF_BLOCK + DIF_ID + (n % VAUX_PACKS) * PACK_BYTES;
}

// One field of a pack: its data byte (0 is the byte behind the identifier)
// and the bits it takes there; the other bits are flags or reserved.
struct Field {
  uint8_t byte, mask;
};
// Frames, seconds, minutes, hours: the time-code and recording-time packs
// store the time from its smallest unit up.
constexpr Field kFrames{0, 0x3F}, kSeconds{1, 0x7F}, kMinutes{2, 0x7F}, kHours{3, 0x3F};
constexpr Field kDay{1, 0x3F}, kMonth{2, 0x1F}, kYear{3, 0xFF};
constexpr uint8_t WEEKDAY_SHIFT = 5, WEEKDAY_UNKNOWN = 7;

// The data bytes of a pack made new: the reserved bits of the recording
// packs set (the date's time zone unknown), the time code's flags clear
// (colour frame, drop frame, binary groups).
constexpr uint8_t kNewTimeCode[4] = {0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kNewRecTime[4] = {0xC0, 0x80, 0x80, 0xC0};
constexpr uint8_t kNewRecDate[4] = {0xFF, 0xC0, 0x00, 0x00};
constexpr uint8_t kNewOther[4] = {0x00, 0x00, 0x00, 0x00};

uint8_t readField(const uint8_t* data, Field f) {
  const uint8_t v = data[f.byte] & f.mask;
  if ((v & 0x0F) > 9 || (v >> 4) > 9) return DV_UNKNOWN;
  return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F));
}

void writeField(uint8_t* data, Field f, uint8_t value) {
  uint8_t bits = f.mask;  // all set: unknown
  if (value <= 99) {
    const auto bcd = static_cast<uint8_t>((value / 10) << 4 | value % 10);
    if ((bcd & ~f.mask) == 0) bits = bcd;
  }
  data[f.byte] = static_cast<uint8_t>((data[f.byte] & ~f.mask) | bits);
}

// The data bytes of the pack in the frame's first DIF sequence, or null.
const uint8_t* findPack(const uint8_t* frame, uint32_t frameSize, uint8_t id) {
  if (frame == nullptr || frameSize < DV_PACK_FRAME_MIN) return nullptr;
  for (uint32_t n = 0;; ++n) {
    const uint32_t at = slotOffset(homeArea(id), n);
    if (at == 0) return nullptr;
    if (frame[at] == id) return frame + at + 1;
  }
}

// Sets the fields of every copy of the pack, in both areas of every DIF
// sequence, or of a new pack when there is none.
template <typename SetFields>
int writePack(uint8_t* frame, uint32_t frameSize, uint8_t id, const uint8_t (&fresh)[4], SetFields set) {
  if (frame == nullptr || frameSize < DV_PACK_FRAME_MIN || id == FREE_SLOT) return -1;
  uint32_t copies = 0;
  for (uint32_t sequence = 0; sequence < frameSize / DIF_SEQUENCE; ++sequence) {
    uint8_t* base = frame + sequence * DIF_SEQUENCE;
    for (Area area : {SUBCODE, VAUX})
      for (uint32_t n = 0, at; (at = slotOffset(area, n)) != 0; ++n)
        if (base[at] == id) {
          set(base + at + 1);
          ++copies;
        }
  }
  if (copies != 0) return 0;
  for (uint32_t n = 0, at; (at = slotOffset(homeArea(id), n)) != 0; ++n) {
    if (frame[at] != FREE_SLOT) continue;
    frame[at] = id;
    for (int i = 0; i < 4; ++i) frame[at + 1 + i] = fresh[i];
    set(frame + at + 1);
    return 0;
  }
  return -1;
}

}  // namespace

int readDvTime(const uint8_t* frame, uint32_t frameSize, uint8_t id, DvTime* out) {
  const uint8_t* data = findPack(frame, frameSize, id);
  if (data == nullptr || out == nullptr) return -1;
  *out = DvTime{readField(data, kHours), readField(data, kMinutes), readField(data, kSeconds),
                readField(data, kFrames)};
  return 0;
}

int readDvDate(const uint8_t* frame, uint32_t frameSize, DvDate* out) {
  const uint8_t* data = findPack(frame, frameSize, DV_PACK_REC_DATE);
  if (data == nullptr || out == nullptr) return -1;
  const uint8_t weekday = data[kMonth.byte] >> WEEKDAY_SHIFT;
  *out = DvDate{readField(data, kDay), weekday == WEEKDAY_UNKNOWN ? DV_UNKNOWN : weekday, readField(data, kMonth),
                readField(data, kYear)};
  return 0;
}

int readDvSourceControl(const uint8_t* frame, uint32_t frameSize, uint32_t* word) {
  const uint8_t* data = findPack(frame, frameSize, DV_PACK_SOURCE_CONTROL);
  if (data == nullptr || word == nullptr) return -1;
  *word = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
          static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  return 0;
}

int writeDvTime(uint8_t* frame, uint32_t frameSize, uint8_t id, const DvTime& time) {
  if (id != DV_PACK_TIME_CODE && id != DV_PACK_REC_TIME) return -1;
  return writePack(frame, frameSize, id, id == DV_PACK_TIME_CODE ? kNewTimeCode : kNewRecTime, [&](uint8_t* data) {
    writeField(data, kFrames, time.frames);
    writeField(data, kSeconds, time.seconds);
    writeField(data, kMinutes, time.minutes);
    writeField(data, kHours, time.hours);
  });
}

int writeDvDate(uint8_t* frame, uint32_t frameSize, const DvDate& date) {
  return writePack(frame, frameSize, DV_PACK_REC_DATE, kNewRecDate, [&](uint8_t* data) {
    writeField(data, kDay, date.day);
    writeField(data, kMonth, date.month);
    writeField(data, kYear, date.year);
    const uint8_t weekday = date.weekday < WEEKDAY_UNKNOWN ? date.weekday : WEEKDAY_UNKNOWN;
    data[kMonth.byte] = static_cast<uint8_t>((data[kMonth.byte] & 0x1F) | weekday << WEEKDAY_SHIFT);
  });
}

int writeDvSourceControl(uint8_t* frame, uint32_t frameSize, uint32_t word) {
  return writePack(frame, frameSize, DV_PACK_SOURCE_CONTROL, kNewOther, [&](uint8_t* data) {
    for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(word >> (8 * i));
  });
}
