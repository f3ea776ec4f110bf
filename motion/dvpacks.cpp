// Info packs of a compressed DV frame (see dvpacks.h).
#include "dvpacks.h"

namespace {

// A DIF block is 80 bytes: a 3-byte block identifier, then its payload.
// Blocks 1 and 2 of a sequence carry subcode, 3 to 5 VAUX. Subcode packs
// sit in the 6 syncblocks of 8 bytes each block has: 3 bytes of syncblock
// identifier, then one pack.
constexpr uint32_t DIF_BLOCK = 80;
constexpr uint32_t DIF_ID = 3;
constexpr uint32_t VAUX_FIRST = 3, VAUX_BLOCKS = 3, VAUX_PACKS = 15;
constexpr uint32_t SUBCODE_FIRST = 1, SUBCODE_BLOCKS = 2, SUBCODE_PACKS = 6, SUBCODE_SYNC = 8, SUBCODE_SYNC_ID = 3;
constexpr uint32_t PACK_BYTES = 5;
constexpr uint8_t FREE_SLOT = 0xFF;

uint8_t fromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }
uint8_t toBcd(uint8_t v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

bool inSubcode(uint8_t id) { return id == DV_PACK_TIME_CODE; }

// Offset of slot n of the pack's area, or 0 past its end.
uint32_t slotOffset(uint8_t id, uint32_t n) {
  if (inSubcode(id)) {
    if (n >= SUBCODE_BLOCKS * SUBCODE_PACKS) return 0;
    return (SUBCODE_FIRST + n / SUBCODE_PACKS) * DIF_BLOCK + DIF_ID + (n % SUBCODE_PACKS) * SUBCODE_SYNC +
           SUBCODE_SYNC_ID;
  }
  if (n >= VAUX_BLOCKS * VAUX_PACKS) return 0;
  return (VAUX_FIRST + n / VAUX_PACKS) * DIF_BLOCK + DIF_ID + (n % VAUX_PACKS) * PACK_BYTES;
}

}  // namespace

int readDvPack(const uint8_t* frame, uint32_t frameSize, uint8_t id, DvPack* out) {
  if (frame == nullptr || out == nullptr || frameSize < DV_PACK_FRAME_MIN) return -1;
  for (uint32_t n = 0;; ++n) {
    const uint32_t at = slotOffset(id, n);
    if (at == 0) return -1;
    if (frame[at] != id) continue;
    for (int i = 0; i < 4; ++i) out->bytes[i] = frame[at + 1 + i];
    if (id == DV_PACK_TIME_CODE) out->bytes[3] = fromBcd(out->bytes[3]);
    return 0;
  }
}

int writeDvPack(uint8_t* frame, uint32_t frameSize, uint8_t id, const DvPack& pack) {
  if (frame == nullptr || frameSize < DV_PACK_FRAME_MIN || id == FREE_SLOT) return -1;
  uint32_t target = 0;
  for (uint32_t n = 0;; ++n) {
    const uint32_t at = slotOffset(id, n);
    if (at == 0) break;
    if (frame[at] == id) {
      target = at;
      break;
    }
    if (frame[at] == FREE_SLOT && target == 0) target = at;
  }
  if (target == 0) return -1;
  frame[target] = id;
  for (int i = 0; i < 4; ++i) frame[target + 1 + i] = pack.bytes[i];
  if (id == DV_PACK_TIME_CODE) frame[target + 4] = toBcd(pack.bytes[3]);
  return 0;
}
