// The stored form of a named list (".lst"): entries one after another with no
// header, count or trailer, each
//   text       n UTF-16LE code units and one unit 0
//   selected   u32 LE; stored 1 or 0, and only exactly 1 reads as selected
// kept through the text-mode translation of the platform's C runtime that the
// stored files carry: every logical byte 0x0A is stored as 0x0D 0x0A; a reader
// turns 0x0D 0x0A back into 0x0A, keeps a 0x0D before anything else, and
// stops at a byte 0x1A as at the end of the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vreq {

// The reading buffer of the stored format holds this many units with the
// terminator; longer texts keep their first kListTextMaxUnits units.
constexpr size_t kListTextBufferUnits = 3002;
constexpr size_t kListTextMaxUnits = kListTextBufferUnits - 1;

struct ListFileEntry {
  std::u16string text;
  bool selected = false;
};

// Undoes the text-mode translation one stored byte at a time.
class TextModeDecoder {
 public:
  // Hands the next logical byte to out; false once the logical stream has
  // ended (at the 0x1A byte or after the last stored byte).
  template <typename NextStoredByte>
  bool next(NextStoredByte& stored, uint8_t* out) {
    if (ended_) return false;
    int b = hasLookahead_ ? lookahead_ : stored();
    hasLookahead_ = false;
    if (b < 0 || b == 0x1A) {
      ended_ = true;
      return false;
    }
    if (b == 0x0D) {
      int following = stored();
      if (following == 0x0A) {
        *out = 0x0A;
        return true;
      }
      lookahead_ = following;
      hasLookahead_ = true;
    }
    *out = static_cast<uint8_t>(b);
    return true;
  }

 private:
  int lookahead_ = -1;
  bool hasLookahead_ = false;
  bool ended_ = false;
};

// Reads the entries of a stored list; stored() gives the next stored byte or
// -1 at the end. An entry whose text the end cuts short is dropped; one whose
// selection word is cut short is kept, not selected. A text that ends in
// U+000A loses that unit.
template <typename NextStoredByte, typename Sink>
void decodeListFile(NextStoredByte stored, Sink sink) {
  TextModeDecoder decoder;
  auto unit = [&](uint16_t* out) {
    uint8_t lo = 0, hi = 0;
    if (!decoder.next(stored, &lo) || !decoder.next(stored, &hi)) return false;
    *out = static_cast<uint16_t>(lo | hi << 8);
    return true;
  };
  for (;;) {
    ListFileEntry entry;
    uint16_t u = 0;
    bool complete = false;
    while (unit(&u)) {
      if (u == 0) {
        complete = true;
        break;
      }
      if (entry.text.size() < kListTextMaxUnits) entry.text.push_back(static_cast<char16_t>(u));
    }
    if (!complete) return;
    uint32_t word = 0;
    int got = 0;
    for (uint8_t b = 0; got < 4 && decoder.next(stored, &b); ++got) word |= uint32_t(b) << (8 * got);
    entry.selected = got == 4 && word == 1;
    if (!entry.text.empty() && entry.text.back() == u'\n') entry.text.pop_back();
    sink(std::move(entry));
    if (got < 4) return;
  }
}

std::vector<ListFileEntry> decodeListFile(std::span<const uint8_t> stored);

// The stored bytes of the entries, translated as the text mode stores them.
std::vector<uint8_t> encodeListFile(const std::vector<ListFileEntry>& entries);

}  // namespace vreq
