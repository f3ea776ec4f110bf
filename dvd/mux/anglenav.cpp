// The NAV fields of an angle block: which angle and unit a VOBU belongs to,
// the PCI jumps to the angles' units of the next round and the DSI links
// from one unit of an angle to its next.
#include <cstring>

#include "psmux.h"

namespace psmux {

uint32_t angleOfVobu(uint32_t vobu, uint32_t angles) { return vobu % (2 * angles) / 2; }

uint32_t angleLocalIndex(uint32_t vobu, uint32_t angles) { return 2 * (vobu / (2 * angles)) + vobu % 2; }

uint32_t vobuOfAngleLocal(uint32_t local, uint32_t angle, uint32_t angles) {
  return local % 2 + local / 2 * 2 * angles + 2 * angle;
}

// A player that changes angle at the end of VOBU i goes on at the next unit
// of the chosen angle; one that keeps its angle follows the word of its own
// angle, so no word may lead back into the round it plays. The last round
// has no unit to go on to: its words stay 0 and the search information ends
// the cell.
void angleNonSeamlessWords(uint32_t words[9], const std::vector<uint32_t>& s, uint32_t i, uint32_t angles) {
  const uint64_t nextRound = (uint64_t(i) / (2 * angles) + 1) * 2 * angles;
  for (uint32_t j = 0; j < MAX_ANGLES; ++j) {
    words[j] = 0;
    const uint64_t target = nextRound + 2 * j;
    if (j >= angles || target >= s.size()) continue;
    words[j] = s[target] - s[i];
  }
}

void angleSeamlessInfo(uint8_t out[DSI_SEAMLESS_BYTES], const std::vector<uint32_t>& s, uint32_t i,
                       uint32_t angles, uint32_t totalSectors, uint32_t videoEndTime) {
  std::memset(out, 0, DSI_SEAMLESS_BYTES);
  const uint32_t count = uint32_t(s.size());
  auto sectorOr = [&](uint64_t vobu) { return vobu < count ? s[vobu] : totalSectors; };
  // Category: interleaved unit, and its start (first VOBU) or its end.
  putBe16(out, i % 2 == 0 ? 0x6000 : 0x5000);
  const uint32_t unitStart = i - i % 2;
  putBe32(out + 2, sectorOr(uint64_t(unitStart) + 2) - s[i] - 1);
  const uint64_t next = 2 * ((uint64_t(i) / (2 * angles) + 1) * angles + angleOfVobu(i, angles));
  if (next < count) {
    putBe32(out + 6, s[next] - s[i]);
    putBe16(out + 10, (sectorOr(next + 2) - s[next]) & 0xFFFF);
  } else {
    putBe32(out + 6, 0xFFFFFFFF);
    putBe16(out + 10, 0xFFFF);
  }
  putBe32(out + 12, PTS_ORIGIN);
  putBe32(out + 16, videoEndTime);
}

}  // namespace psmux
