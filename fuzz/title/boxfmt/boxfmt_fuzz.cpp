// The box and page readers over damaged streams.
//
// Input: a selector byte, a 24-bit offset and a length byte, then bytes that
// are laid over a valid stored page (or box) at that offset; the stream is cut
// to the given length when that byte is odd. The selector picks the reader
// (bit 0: page), the GUI the stream is read in (bits 1-2), the first-box-only
// start (bit 3), the stored geometry (bits 4-5) and whether the valid stream
// was written with extensions (bit 7). Whatever a reader accepts must write
// and read back. Characters are rendered as they are read, so an
// installation below a temporary folder provides the fallback font.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "editorutil.h"
#include "records.h"
#include "titlebox.h"
#include "titlepage.h"
#include "../fuzzhome.h"

namespace {

// The bytes a stream writer produced, or empty.
template <typename Write>
std::vector<uint8_t> written(Write write) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (!f) return {};
  const bool ok = write(f);
  std::fclose(f);
  std::vector<uint8_t> bytes;
  if (ok) bytes.assign(data, data + size);
  std::free(data);
  return bytes;
}

FILE* readerOf(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  return fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
}

TitleDocument geometry(double scaleX, double scaleY, double frameWidth, double frameHeight) {
  TitleDocument d{};
  d.scaleX = scaleX;
  d.scaleY = scaleY;
  d.frameWidth = frameWidth;
  d.frameHeight = frameHeight;
  d.widthFactor = 1000;
  d.offsetX = 40;
  d.offsetY = 16;
  return d;
}

std::vector<uint8_t> validPage(TitleDocument* doc, bool extensions) {
  useNewGui = extensions ? 1 : 0;
  liteMode = 0;
  TitleChar* templateChar = allocTitleChar(nullptr);
  TitlePage* page = allocTitlePage(nullptr);
  std::vector<uint8_t> bytes;
  if (templateChar && page) {
    templateChar->overlayMode = 2;
    // Small characters keep each rendering short.
    templateChar->size = templateChar->widthSize = 16 * 64;
    allocTitleBox(doc, page, u"ab", templateChar, 0, 0, 200, 80);
    allocTitleBox(doc, page, u"c", templateChar, 0, 0, 60, 30);
    bytes = written([&](FILE* f) { return writeTitlePage(f, page) == 1; });
  }
  freeTitlePage(page);
  freeTitleChar(templateChar);
  return bytes;
}

void checkRoundTrip(TitleDocument* doc, TitleBox* box, TitlePage* page) {
  const std::vector<uint8_t> again =
      written([&](FILE* f) { return page ? writeTitlePage(f, page) == 1 : writeTitleBox(f, box) == 1; });
  if (again.empty()) __builtin_trap();
  FILE* f = readerOf(again);
  if (!f) return;
  if (page) {
    TitlePage* back = readTitlePage(doc, doc, f, 0);
    if (!back || countNodes(&back->boxes) != countNodes(&page->boxes)) __builtin_trap();
    freeTitlePage(back);
  } else {
    TitleBox* back = readTitleBox(doc, doc, f);
    if (!back || countNodes(&back->characters) != countNodes(&box->characters)) __builtin_trap();
    freeTitleBox(back);
  }
  std::fclose(f);
}

}  // namespace

namespace {
std::string fuzzHome;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzHome = makeTitleFuzzHome("qn-boxfmt-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t selector = data[0];
  const size_t offset = size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16;
  const uint8_t cut = data[4];
  data += 5;
  size -= 5;

  static TitleDocument live = geometry(1.0, 1.0, 720, 576);
  static const TitleDocument storedGeometries[4] = {
      geometry(1.0, 1.0, 720, 576), geometry(2.0, 0.5, 720, 576), geometry(1.0, 1.0, 360, 1152),
      geometry(1e-300, 1e300, 1, 16384)};
  currentDocument = &live;
  currentBox = nullptr;
  currentPage = nullptr;

  std::vector<uint8_t> bytes = validPage(&live, selector & 0x80);
  if (bytes.empty()) return 0;
  const bool readPage = selector & 1;
  // A box alone starts after the page's magic, record and two words.
  if (!readPage) bytes.erase(bytes.begin(), bytes.begin() + 4 + TITLE_PAGE_STORED_SIZE + 8);
  const size_t at = offset % bytes.size();
  for (size_t i = 0; i < size && at + i < bytes.size(); ++i) bytes[at + i] = data[i];
  if (cut & 1) bytes.resize((size_t(cut) * bytes.size()) / 256);

  static const struct {
    uint32_t newGui;
    int16_t lite;
  } modes[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  useNewGui = modes[(selector >> 1) & 3].newGui;
  liteMode = modes[(selector >> 1) & 3].lite;
  const uint32_t startFlags = (selector & 8) ? START_FLAG_FIRST_ONLY : 0;
  const TitleDocument* stored = &storedGeometries[(selector >> 4) & 3];

  FILE* f = readerOf(bytes);
  if (!f) return 0;
  if (readPage) {
    if (TitlePage* page = readTitlePage(&live, stored, f, startFlags)) {
      checkRoundTrip(&live, nullptr, page);
      freeTitlePage(page);
    }
  } else if (TitleBox* box = readTitleBox(&live, stored, f)) {
    checkRoundTrip(&live, box, nullptr);
    freeTitleBox(box);
  }
  std::fclose(f);
  return 0;
}
