// A named list's list file comes from disk: decode arbitrary bytes. Whatever
// the bytes, no text outgrows the reading buffer or holds a unit 0, and the
// entries written again read back the same, less one final line feed.
#include <cstdint>
#include <span>

#include "vreqlistfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<vreq::ListFileEntry> entries = vreq::decodeListFile(std::span<const uint8_t>(data, size));
  for (const vreq::ListFileEntry& e : entries) {
    if (e.text.size() > vreq::kListTextMaxUnits) __builtin_trap();
    for (char16_t u : e.text)
      if (u == 0 || (u & 0xFF) == 0x1A || (u >> 8) == 0x1A) __builtin_trap();
  }
  const std::vector<vreq::ListFileEntry> again = vreq::decodeListFile(vreq::encodeListFile(entries));
  if (again.size() != entries.size()) __builtin_trap();
  for (size_t i = 0; i < entries.size(); ++i) {
    std::u16string expected = entries[i].text;
    if (!expected.empty() && expected.back() == u'\n') expected.pop_back();
    if (again[i].text != expected || again[i].selected != entries[i].selected) __builtin_trap();
  }
  return 0;
}
