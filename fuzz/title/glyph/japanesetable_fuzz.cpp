// The Unicode to Japanese Macintosh code table as a font installation may
// hold it: read, then every code of every range and a few beyond looked up.
#include <cstddef>
#include <cstdint>

#include "glyph.h"

namespace {
volatile uint32_t lookedUp;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JapaneseCodeTable table;
  if (!readJapaneseCodeTable(data, size, table)) return 0;
  uint32_t sum = 0;
  for (const JapaneseCodeTable::Range& r : table.ranges)
    for (uint32_t code = r.first; code <= r.last; ++code) sum += translateJapaneseCode(table, code);
  for (uint32_t code : {0u, 0x41u, 0x3042u, 0xFFFFu, 0x10000u}) sum += translateJapaneseCode(table, code);
  lookedUp = sum;
  return 0;
}
