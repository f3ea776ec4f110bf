// What the box and page formats share: little-endian words and whole
// records on a stdio stream, and the busy pointer shown while many records
// are read or written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "qnvelmgui.h"

namespace storedstream {

inline bool readExact(FILE* stream, void* out, size_t n) { return std::fread(out, 1, n, stream) == n; }

inline bool writeExact(FILE* stream, const void* data, size_t n) { return std::fwrite(data, 1, n, stream) == n; }

inline bool readWord(FILE* stream, uint32_t& word) {
  uint8_t b[4];
  if (!readExact(stream, b, 4)) return false;
  word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

inline bool writeWord(FILE* stream, uint32_t word) {
  const uint8_t b[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
  return writeExact(stream, b, 4);
}

class BusyPointer {
 public:
  BusyPointer() { vgBusyPointer(); }
  ~BusyPointer() { vgStandardPointer(); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

}  // namespace storedstream
