// Feeds one input to the font-description reader twice: as a stored
// (enciphered) file, deciphered and parsed the way the font list reads it, and
// as deciphered text, so that the line parser sees inputs with the heading.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fontdesc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  ftsp::ParsedDescription parsed;
  if (ftsp::decipherDescription(bytes))
    ftsp::parseDescription(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), parsed);
  ftsp::ParsedDescription plain;
  ftsp::parseDescription(std::string_view(reinterpret_cast<const char*>(data), size), plain);
  for (const auto& e : plain.entries)
    if (e.fileName.empty() || e.fileName.size() > ftsp::kMaxFileName ||
        e.displayName.size() > ftsp::kMaxDescribedName)
      __builtin_trap();
  return 0;
}
