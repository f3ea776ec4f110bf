// The style-file reader over damaged style files.
//
// Input: a selector byte (GUI mode, which magic the valid file starts with,
// and whether the input is the whole file), a 16-bit offset, then bytes laid
// over a valid style file at that offset. Whatever the reader accepts must
// write and read back to the same file.
#include <cstdint>
#include <vector>

#include "editorutil.h"
#include "stylefile.h"

namespace {

std::vector<uint8_t> validStyleFile(bool withExtension) {
  TitleChar ch{};
  ch.size = ch.widthSize = 0x1900;
  ch.width = ch.tracking = ch.lineSpacing = 100;
  ch.overlaySize = 10;
  ch.overlayMode = 1;
  ch.face.fillType = FILL_TEXTURE_FILE;
  TitleCharExt ext{};
  ext.maskFill.textureScale = 10;
  ch.extension = &ext;
  return encodeStyleFile(ch, withExtension);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t selector = data[0];
  const size_t offset = size_t(data[1]) | size_t(data[2]) << 8;
  data += 3;
  size -= 3;
  useNewGui = selector & 1;
  liteMode = (selector >> 1) & 1;

  std::vector<uint8_t> bytes;
  if (selector & 8) {
    bytes.assign(data, data + size);
  } else {
    bytes = validStyleFile(selector & 4);
    const size_t at = offset % (bytes.size() + 1);
    for (size_t i = 0; i < size; ++i) {
      if (at + i < bytes.size())
        bytes[at + i] = data[i];
      else
        bytes.push_back(data[i]);
    }
    if (selector & 16) bytes.resize(offset % (bytes.size() + 1));
  }

  TitleChar* ch = decodeStyleFile(bytes, nullptr);
  if (!ch) return 0;
  // Written again with what it has, the style reads back to the same file.
  const bool withExtension = ch->extension != nullptr;
  const std::vector<uint8_t> once = encodeStyleFile(*ch, withExtension);
  freeTitleChar(ch);
  TitleChar* again = decodeStyleFile(once, nullptr);
  if (!again) __builtin_trap();
  const std::vector<uint8_t> twice = encodeStyleFile(*again, withExtension);
  freeTitleChar(again);
  if (once != twice) __builtin_trap();
  return 0;
}
