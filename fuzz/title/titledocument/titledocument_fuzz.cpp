// The title document loader over damaged files.
//
// Input: a selector byte, then the bytes of the title's document file. The
// selector picks the GUI family (bits 0-1: classic, full, lite) and the
// first-page-only start (bit 2). The file is the one of the family's own
// mode, below a temporary installation made once. Whatever the loader takes
// must save and load back with the same pages.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../../title/classic/editorutil.h"
#include "../../title/classic/titlefiles.h"
#include "records.h"
#include "texturecache.h"
#include "titlepage.h"

namespace {

constexpr uint32_t kTitleId = 0x1F;

const std::string& installation() {
  static const std::string root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "titledocfuzzXXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::filesystem::create_directories(pattern + TITLE_PREFS_FOLDER);
    setenv("QNHOME", pattern.c_str(), 1);
    return pattern;
  }();
  return root;
}

void putFile(const char* format, const uint8_t* data, size_t size) {
  char path[4096];
  if (!titleFilePath(format, kTitleId, path, sizeof path)) std::abort();
  FILE* f = std::fopen(path, "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  installation();
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const uint32_t family = selector & 3;
  useNewGui = family != 0;
  liteMode = family == 2;
  const uint32_t startFlags = (selector & 4) ? START_FLAG_FIRST_ONLY : 0;
  // Every file of the title exists, so that no template copy runs.
  putFile(CLASSIC_FILE, data + 1, size - 1);
  putFile(FULL_FILE, data + 1, size - 1);
  putFile(LITE_FILE, data + 1, size - 1);

  TitleDocument doc{};
  doc.scaleX = doc.scaleY = 1.0;
  doc.frameWidth = 720;
  doc.frameHeight = 576;
  doc.widthFactor = doc.pixelAspect = 1000;
  initList(&doc.pages);
  initList(&doc.textureCache);
  currentDocument = &doc;
  NodeList pages;
  initList(&pages);
  const uint32_t loaded = loadTitleDocumentFile(&doc, &pages, kTitleId, startFlags);
  if (loaded != 0) {
    currentTitleId = kTitleId;
    guiModeUsed = family == 0 ? GUI_MODE_CLASSIC : family == 1 ? GUI_MODE_FULL : GUI_MODE_LITE;
    currentPage = nullptr;
    if (saveTitleDocumentFile(&pages) != 1) std::abort();
    NodeList again;
    initList(&again);
    // A title of no pages loads as nothing; any other loads back whole.
    const uint32_t reloaded = loadTitleDocumentFile(&doc, &again, kTitleId, 0);
    if (countNodes(&again) != countNodes(&pages) || (reloaded == 0 && countNodes(&pages) != 0)) std::abort();
    freePageList(&again);
  }
  freePageList(&pages);
  currentDocument = nullptr;
  while (Node* n = removeFirstNode(&doc.textureCache)) freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
  return 0;
}
