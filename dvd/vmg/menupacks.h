// The data packs of a still menu VOBU behind its NAV pack: the still's video
// packs and the sub-picture packs, as the title menu and the chapter-menu
// pages lay them out.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr uint32_t MENU_PACK = 2048;
// Units of this size or more are never written.
constexpr uint32_t MENU_UNIT_LIMIT = 53221;

uint32_t menuVideoPacks(uint32_t stillSize);
uint32_t menuSubPicturePacks(uint32_t unitSize);

struct MenuUnit {
  const uint8_t* data;
  uint32_t size;
};

// One pack of a sub-picture unit (substream 0x20 + the unit's index) behind
// the pack header already in pack: the unit's first pack carries PTS 20,733
// and the P-STD buffer field. Takes at most subPicturePayloadRoom bytes.
uint32_t subPicturePayloadRoom(bool firstOfUnit);
void putSubPicturePack(uint8_t* pack, uint8_t substream, bool firstOfUnit, const uint8_t* payload, uint32_t bytes);

// Writes the first video pack, the packs of each unit (substream 0x20 + its
// index), then the remaining video packs; the SCR starts at base 146,
// extension 86 and advances by as much each pack. The still's sequence
// header carries `aspectCode`, the aspect the IFO declares for the menu.
// Returns the packs written, or -1 when a write or an allocation failed.
long writeMenuDataPacks(std::FILE* file, uint8_t* pack, const uint8_t* still, uint32_t stillSize,
                        const MenuUnit* units, int unitCount, uint8_t aspectCode, const char* logSource);
