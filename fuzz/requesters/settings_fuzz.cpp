// The requester library's settings files come from disk: decode arbitrary
// bytes as each of the three records. Whatever the bytes, the sound path stays
// terminated inside its field, and a file that held a whole record reads back
// the same from the record's own bytes.
#include <cstdint>
#include <cstring>
#include <span>

#include "vreqsettings.h"

namespace {

template <typename Record>
void decodeAndCompare(std::span<const uint8_t> bytes, size_t storedSize) {
  Record record;
  bool whole = vreq::decodeSettings(bytes, record);
  if (whole != (bytes.size() >= storedSize)) __builtin_trap();
  if (!whole) return;
  std::vector<uint8_t> again = vreq::encodeSettings(record);
  if (again.size() != storedSize) __builtin_trap();
  Record reread;
  if (!vreq::decodeSettings(again, reread)) __builtin_trap();
  if (vreq::encodeSettings(reread) != again) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  decodeAndCompare<vreq::AreaSteps>(bytes, vreq::kAreaStepsBytes);
  decodeAndCompare<vreq::DefaultColors>(bytes, vreq::kDefaultColorsBytes);
  decodeAndCompare<vreq::CompletionSoundSettings>(bytes, vreq::kCompletionSoundBytes);

  vreq::CompletionSoundSettings sound;
  std::memset(sound.soundPath, 'x', sizeof sound.soundPath);
  vreq::decodeSettings(bytes, sound);
  if (size >= vreq::kSoundPathBytes && strnlen(sound.soundPath, sizeof sound.soundPath) >= sizeof sound.soundPath)
    __builtin_trap();
  return 0;
}
