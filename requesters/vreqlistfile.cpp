// The list-file codec: entries of a named list to and from their stored bytes.
#include "vreqlistfile.h"

namespace vreq {

std::vector<ListFileEntry> decodeListFile(std::span<const uint8_t> stored) {
  std::vector<ListFileEntry> entries;
  size_t pos = 0;
  decodeListFile([&]() -> int { return pos < stored.size() ? stored[pos++] : -1; },
                 [&](ListFileEntry&& e) { entries.push_back(std::move(e)); });
  return entries;
}

std::vector<uint8_t> encodeListFile(const std::vector<ListFileEntry>& entries) {
  std::vector<uint8_t> out;
  auto put = [&](uint8_t b) {
    if (b == 0x0A) out.push_back(0x0D);
    out.push_back(b);
  };
  for (const ListFileEntry& e : entries) {
    for (char16_t u : e.text) {
      put(static_cast<uint8_t>(u & 0xFF));
      put(static_cast<uint8_t>(u >> 8));
    }
    put(0);
    put(0);
    const uint32_t word = e.selected ? 1 : 0;
    for (int i = 0; i < 4; ++i) put(static_cast<uint8_t>(word >> (8 * i)));
  }
  return out;
}

}  // namespace vreq
