// The archive readers over damaged archives.
//
// Input: a selector byte, a 24-bit offset and a length byte, then bytes that
// are laid over a valid archive at that offset; the archive is cut to the
// given length when that byte is odd. The selector picks the kind (bits 0-1:
// box, page, all pages), the GUI the archive is read in (bit 2) and the
// first-box-only start (bit 3). Whatever a reader accepts must be a whole
// box or page list. Characters are rendered as they are read, so an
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
#include "archive.h"
#include "qncommon/bytes.h"
#include "recordcodec.h"
#include "records.h"
#include "titlebox.h"
#include "titlepage.h"
#include "../fuzzhome.h"

namespace {

std::string fuzzHome;

TitleDocument liveDocument() {
  TitleDocument d{};
  d.scaleX = d.scaleY = 1.0;
  d.frameWidth = 720;
  d.frameHeight = 576;
  d.widthFactor = 1000;
  d.offsetX = 40;
  d.offsetY = 16;
  return d;
}

// A valid archive of the kind (0 box, 1 page, 2 two pages), or empty.
std::vector<uint8_t> validArchive(TitleDocument* doc, int kind) {
  static const uint32_t magics[3] = {BOX_ARCHIVE_MAGIC, PAGE_ARCHIVE_MAGIC, PAGES_ARCHIVE_MAGIC_OLD};
  qn::ByteWriter header;
  header.u32(magics[kind]);
  writeTitleDocument(header, *doc);
  TitleChar* templateChar = allocTitleChar(nullptr);
  TitlePage* page = allocTitlePage(nullptr);
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  bool ok = f && templateChar && page;
  if (ok) {
    templateChar->size = templateChar->widthSize = 16 * 64;
    ok = allocTitleBox(doc, page, u"ab", templateChar, 0, 0, 200, 80) &&
         allocTitleBox(doc, page, u"c", templateChar, 0, 0, 60, 30);
    ok = ok && std::fwrite(header.data(), 1, header.size(), f) == header.size();
    if (ok && kind == 0) ok = writeTitleBox(f, page->currentBox) == 1;
    if (ok && kind == 1) ok = writeTitlePage(f, page) == 1;
    if (ok && kind == 2) {
      const uint8_t two[4] = {2, 0, 0, 0};
      ok = std::fwrite(two, 1, 4, f) == 4 && writeTitlePage(f, page) == 1 && writeTitlePage(f, page) == 1;
    }
  }
  if (f) std::fclose(f);
  std::vector<uint8_t> bytes;
  if (ok) bytes.assign(data, data + size);
  std::free(data);
  freeTitlePage(page);
  freeTitleChar(templateChar);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzHome = makeTitleFuzzHome("qn-archive-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t selector = data[0];
  const size_t offset = size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16;
  const uint8_t cut = data[4];
  data += 5;
  size -= 5;

  static TitleDocument live = liveDocument();
  currentDocument = &live;
  currentBox = nullptr;
  currentPage = nullptr;
  useNewGui = 0;
  liteMode = 0;
  const int kind = (selector & 3) % 3;
  std::vector<uint8_t> bytes = validArchive(&live, kind);
  if (bytes.empty()) return 0;
  const size_t at = offset % bytes.size();
  for (size_t i = 0; i < size && at + i < bytes.size(); ++i) bytes[at + i] = data[i];
  if (cut & 1) bytes.resize((size_t(cut) * bytes.size()) / 256);
  if (bytes.empty()) return 0;

  useNewGui = (selector & 4) ? 1 : 0;
  archiveStartFlags = (selector & 8) ? START_FLAG_FIRST_ONLY : 0;
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!f) return 0;
  if (kind == 0) {
    if (TitleBox* box = readBoxArchiveFile(f)) {
      freeTitleBox(box);
    }
  } else if (kind == 1) {
    if (TitlePage* page = readPageArchiveFile(f)) freeTitlePage(page);
  } else {
    NodeList pages;
    initList(&pages);
    const int32_t ok = readPagesArchiveFile(f, &pages);
    if (!ok && countNodes(&pages) != 0) __builtin_trap();
    freePageList(&pages);
  }
  std::fclose(f);
  return 0;
}
