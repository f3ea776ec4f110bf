// Bitmap fonts (.vgf): chunks of {4 tag bytes, u32 length, data}. The first
// chunk, "DHFC", may stand anywhere in the file; "FFOC", "DIWC" and "FEDC"
// follow it directly in this order. The chunks go to the caller as they are.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qncommon/bytes.h"
#include "qncommon/homepath.h"
#include "resfile.h"

namespace qnres {
namespace {

constexpr char kChunkTags[4][4] = {{'D', 'H', 'F', 'C'}, {'F', 'F', 'O', 'C'},
                                   {'D', 'I', 'W', 'C'}, {'F', 'E', 'D', 'C'}};
constexpr size_t kChunkHeader = 8;

}  // namespace

uint32_t findFontChunks(std::span<const uint8_t> file, FontChunks* chunks) {
  // Not found leaves pos at the end of the file, where the first chunk check fails.
  size_t pos = size_t(std::search(file.begin(), file.end(), kChunkTags[0], kChunkTags[0] + 4,
                                  [](uint8_t a, char b) { return a == uint8_t(b); }) -
                      file.begin());
  for (int chunk = 0; chunk < 4; ++chunk) {
    qn::ByteReader r(file);
    if (!r.seek(pos) || !r.has(kChunkHeader)) return kNoChunk;
    if (std::memcmp(file.data() + pos, kChunkTags[chunk], 4) != 0) return kNoChunk;
    r.skip(4);
    uint32_t length = r.u32();
    if (!r.has(length)) return kNoChunk;
    chunks->data[chunk] = pos + kChunkHeader;
    pos += kChunkHeader + length;
  }
  return 0;
}

}  // namespace qnres

using namespace qnres;

ResBitmapFont* resLoadFont(const char* name) {
  if (name == nullptr) {
    setError(kCannotOpen);
    return nullptr;
  }
  std::vector<uint8_t> file;
  FontChunks chunks;
  uint32_t err = 0;
  try {
    std::string path = qn::homePath(std::string("/font/") + name + ".vgf");
    err = path.empty() ? kCannotOpen : readWholeFile(path, &file);
  } catch (const std::bad_alloc&) {
    err = kNoMemory;
  }
  if (!err) err = findFontChunks(file, &chunks);
  if (err) {
    setError(err);
    return nullptr;
  }
  auto* font = static_cast<ResBitmapFont*>(std::malloc(sizeof(ResBitmapFont)));
  auto* buffer = static_cast<uint8_t*>(std::malloc(file.size()));
  if (font == nullptr || buffer == nullptr) {
    std::free(font);
    std::free(buffer);
    setError(kNoMemory);
    return nullptr;
  }
  std::memcpy(buffer, file.data(), file.size());
  font->dhfc = buffer + chunks.data[0];
  font->ffoc = buffer + chunks.data[1];
  font->diwc = buffer + chunks.data[2];
  font->fedc = buffer + chunks.data[3];
  font->buffer = buffer;
  return font;
}

ResBitmapFont* resLoadFontOnDevice(const char* name, const char*) { return resLoadFont(name); }

void resFreeFont(ResBitmapFont* font) {
  if (font == nullptr) return;
  std::free(font->buffer);
  std::free(font);
}
