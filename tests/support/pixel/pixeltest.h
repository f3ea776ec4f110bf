// Helpers of the pixel-operation tests: byte pictures with guard bytes around
// them, word access and the logger's record of warnings.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "logger_capture.h"
#include "velmguicommon.h"

namespace pixeltest {

// Both counters below pass this value to loggerCapturedFor, so they work on that module's events
// alone.
constexpr uint32_t kModule = 0x12F0000;

// Warnings the pixel library logged since the last clear, from one source file.
inline size_t warningsFrom(const char* file) {
  size_t n = 0;
  for (const LogEvent& e : loggerCapturedFor(kModule))
    if (e.level == 4 && e.file == file) ++n;
  return n;
}
// Works like warningsFrom but counts level 3 where that one counts level 4.
inline size_t errorsFrom(const char* file) {
  size_t n = 0;
  for (const LogEvent& e : loggerCapturedFor(kModule))
    if (e.level == 3 && e.file == file) ++n;
  return n;
}

// The cast keeps only the low 8 bits of a value, so 0x1C8 would be stored as C8.
inline std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Words are copied in the machine's own byte order; on a little-endian host 0xFF5A3CC8 becomes C8
// 3C 5A FF.
inline std::vector<uint8_t> wordsAsBytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) std::memcpy(out.data() + 4 * i++, &w, 4);
  return out;
}

inline std::vector<uint8_t> unitsAsBytes(std::initializer_list<uint16_t> units) {
  std::vector<uint8_t> out(units.size() * 2);
  size_t i = 0;
  for (uint16_t u : units) std::memcpy(out.data() + 2 * i++, &u, 2);
  return out;
}

// The index counts whole words from the start of the buffer, and 4 * index + 4 must not exceed its
// size. Copying with memcpy lets the word lie at an unaligned address.
inline uint32_t word(const std::vector<uint8_t>& b, size_t index) {
  uint32_t v;
  std::memcpy(&v, b.data() + 4 * index, 4);
  return v;
}
inline uint16_t unit(const std::vector<uint8_t>& b, size_t index) {
  uint16_t v;
  std::memcpy(&v, b.data() + 2 * index, 2);
  return v;
}
inline void setWord(std::vector<uint8_t>& b, size_t index, uint32_t v) { std::memcpy(b.data() + 4 * index, &v, 4); }
inline void setUnit(std::vector<uint8_t>& b, size_t index, uint16_t v) { std::memcpy(b.data() + 2 * index, &v, 2); }

// Comparing these strings instead of the vectors makes a failed check print readable bytes: {0x0A,
// 0xFF} gives "0A FF".
inline std::string hex(const std::vector<uint8_t>& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

// A deterministic pseudo-random byte source for test pictures.
struct Lcg {
  // There is no default seed, so the creator must supply one; equal seeds repeat the same bytes.
  uint32_t state;
  uint8_t next() {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is returned because the low bits of such
    // a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  }
  // Both ends are included and hi must not be below lo. A byte of 60 with between(1, 7) gives 1 +
  // 60 % 7 = 5. One byte is drawn, so a span above 256 values is not fully covered.
  int between(int lo, int hi) { return lo + next() % (hi - lo + 1); }
};

}  // namespace pixeltest
