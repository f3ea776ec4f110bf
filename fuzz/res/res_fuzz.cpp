// Feeds one input to every reader of the resource library: the .res entry walk
// with its string blocks, version resource, bitmaps and PNGs, the language
// list and the bitmap font chunk scan.
#include <cstddef>
#include <cstdint>

#include "resfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  qnres::StringMap strings;
  qnres::decodeStringFile(bytes, false, &strings);
  qnres::decodeStringFile(bytes, true, &strings);
  uint16_t major = 0, minor = 0;
  qnres::decodeVersion(bytes, &major, &minor);
  qnres::ImageMap images;
  if (qnres::decodePoolFile(bytes, &images) == 0) {
    for (auto& [id, image] : images) {
      // Touch every pixel so that a wrong size shows up under ASan.
      uint32_t sum = 0;
      for (size_t i = 0; i < size_t(image->record.width) * image->record.height; ++i)
        sum += image->record.pixels[i];
      (void)sum;
    }
  }
  std::vector<qnres::LanguageRecord> languages;
  qnres::decodeLanguageList(bytes, &languages);
  qnres::FontChunks chunks;
  qnres::findFontChunks(bytes, &chunks);
  return 0;
}
