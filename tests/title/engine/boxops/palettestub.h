// The palette requester of the box operations' suites: what it was given and
// what it answers. One test program includes it once.
#pragma once

#include <vector>

#include "qnvelmreq.h"

namespace boxtest {

struct PaletteAnswer {
  int32_t returned = 0;
  uint32_t setFlags = 0;
  uint32_t colour = 0;
  std::vector<PaletteRequestDescriptor> seen;
};
inline PaletteAnswer palette;

}  // namespace boxtest

extern "C" int32_t vreqPaletteRequest(PaletteRequestDescriptor* desc) {
  boxtest::palette.seen.push_back(*desc);
  desc->flags = (desc->flags & 0xFFFF) | boxtest::palette.setFlags;
  if (boxtest::palette.setFlags & PALETTE_CHANGED) desc->colour = boxtest::palette.colour;
  desc->result = boxtest::palette.returned == 0 ? 1 : 2;
  return boxtest::palette.returned;
}
