// The title document loader over damaged files.
//
// Input: a selector byte, then either the bytes of the title's document file
// (selector bit 3 clear) or a 24-bit offset and bytes laid over a valid title
// file of one page with two boxes of characters at that offset (bit 3 set;
// the file is cut behind the bytes when bit 4 is set). The selector also
// picks the GUI family (bits 0-1: classic, full, lite) and the
// first-page-only start (bit 2). Whatever the loader takes must save and load
// back with the same pages.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editorutil.h"
#include "titlefiles.h"
#include "records.h"
#include "texturecache.h"
#include "titlebox.h"
#include "titlepage.h"
#include "../fuzzhome.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTitleId = 0x1F;
std::string fuzzHome;
std::vector<uint8_t> validTitle;

TitleDocument liveDocument() {
  TitleDocument doc{};
  doc.scaleX = doc.scaleY = 1.0;
  doc.frameWidth = 720;
  doc.frameHeight = 576;
  doc.widthFactor = doc.pixelAspect = 1000;
  initList(&doc.pages);
  initList(&doc.textureCache);
  return doc;
}

void releaseTextures(TitleDocument& doc) {
  while (Node* n = removeFirstNode(&doc.textureCache))
    freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
  doc.textureCacheBytes = 0;
}

std::string titlePath(const char* format) {
  char path[4096];
  if (!titleFilePath(format, kTitleId, path, sizeof path)) std::abort();
  return path;
}

void putFile(const char* format, const uint8_t* data, size_t size) {
  std::ofstream(titlePath(format), std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// A classic title of one page with two boxes of small characters.
std::vector<uint8_t> makeValidTitle() {
  useNewGui = 0;
  liteMode = 0;
  TitleDocument doc = liveDocument();
  currentDocument = &doc;
  TitleChar* style = allocTitleChar(nullptr);
  NodeList pages;
  initList(&pages);
  TitlePage* page = allocTitlePage(&pages);
  std::vector<uint8_t> bytes;
  if (style && page) {
    style->size = style->widthSize = 16 * 64;
    allocTitleBox(&doc, page, u"ab", style, 0, 0, 200, 80);
    allocTitleBox(&doc, page, u"c", style, 0, 0, 60, 30);
    currentTitleId = kTitleId;
    guiModeUsed = GUI_MODE_CLASSIC;
    if (saveTitleDocumentFile(&pages) == 1) {
      std::ifstream in(titlePath(CLASSIC_FILE), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  freePageList(&pages);
  freeTitleChar(style);
  releaseTextures(doc);
  currentDocument = nullptr;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzHome = makeTitleFuzzHome("qn-titledoc-fuzz");
  if (fuzzHome.empty()) return 0;
  fs::create_directories(fuzzHome + TITLE_PREFS_FOLDER);
  validTitle = makeValidTitle();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || fuzzHome.empty()) return 0;
  const uint8_t selector = data[0];
  ++data;
  --size;
  std::vector<uint8_t> file;
  if (selector & 8) {
    if (size < 3 || validTitle.empty()) return 0;
    const size_t offset = (size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16) % validTitle.size();
    data += 3;
    size -= 3;
    file = validTitle;
    if (file.size() < offset + size) file.resize(offset + size);
    std::copy(data, data + size, file.begin() + std::ptrdiff_t(offset));
    if (selector & 16) file.resize(offset + size);
  } else {
    file.assign(data, data + size);
  }
  const uint32_t family = selector & 3;
  useNewGui = family != 0;
  liteMode = family == 2;
  const uint32_t startFlags = (selector & 4) ? START_FLAG_FIRST_ONLY : 0;
  // Every file of the title exists, so that no template copy runs.
  for (const char* format : {CLASSIC_FILE, FULL_FILE, LITE_FILE}) putFile(format, file.data(), file.size());

  TitleDocument doc = liveDocument();
  currentDocument = &doc;
  currentPage = nullptr;
  currentBox = nullptr;
  NodeList pages;
  initList(&pages);
  if (loadTitleDocumentFile(&doc, &pages, kTitleId, startFlags) != 0) {
    currentTitleId = kTitleId;
    guiModeUsed = family == 0 ? GUI_MODE_CLASSIC : family == 1 ? GUI_MODE_FULL : GUI_MODE_LITE;
    if (saveTitleDocumentFile(&pages) != 1) __builtin_trap();
    NodeList again;
    initList(&again);
    // A title of no pages loads as nothing; any other loads back whole.
    const uint32_t reloaded = loadTitleDocumentFile(&doc, &again, kTitleId, 0);
    if (countNodes(&again) != countNodes(&pages) || (reloaded == 0 && countNodes(&pages) != 0)) __builtin_trap();
    freePageList(&again);
  }
  freePageList(&pages);
  releaseTextures(doc);
  currentDocument = nullptr;
  return 0;
}
