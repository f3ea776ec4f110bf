#include "chaptermenu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "dvdio.h"
#include "logger.h"
#include "psmux.h"
#include "menuimg_codec.h"
#include "menunav.h"
#include "menupacks.h"
#include "stillmenu.h"
#include "vtsifo.h"

#define LOG_SOURCE "src\\chaptermenu"

namespace {

// Offsets in the PCI's highlight information.
constexpr size_t kButtonMode = 14;
constexpr size_t kButtonCount = 17;
constexpr size_t kSelectableCount = 18;
constexpr size_t kButtons = 46;
// Offsets in the pack.
constexpr size_t kColourSet1 = 0xA3;
constexpr size_t kColourSet2 = 0xAB;
constexpr size_t kButtonBytes = 18;
constexpr uint32_t kPageButtons = DVD_PAGE_BUTTONS;
constexpr uint32_t kPageRecordLevel = 3;


uint32_t pageCount(const DvdContext* disc) {
  if (disc->chaptersPerPage == 0) return 0;
  return (disc->chapterCount + disc->chaptersPerPage - 1) / disc->chaptersPerPage;
}
uint32_t usableLines(const DvdContext* disc) { return disc->videoMode.standard == 1 ? 477 : 573; }
uint32_t chaptersOnPage(const DvdContext* disc, uint32_t page) {
  const uint32_t first = (page - 1) * disc->chaptersPerPage;
  return first >= disc->chapterCount ? 0 : std::min(disc->chapterCount - first, disc->chaptersPerPage);
}

// Arrow record i of the page is "next" unless it is the last page's only arrow.
bool arrowIsNext(uint32_t page, uint32_t pages, int record) { return record == 0 && page < pages; }

void putEntry(uint8_t* e, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, const uint8_t neighbours[4],
              const uint8_t command[8]) {
  x0 &= 0x3FF, x1 &= 0x3FF, y0 &= 0x3FF, y1 &= 0x3FF;
  e[0] = static_cast<uint8_t>(1 << 6 | x0 >> 4);
  e[1] = static_cast<uint8_t>((x0 & 0x0F) << 4 | x1 >> 8);
  e[2] = static_cast<uint8_t>(x1);
  e[3] = static_cast<uint8_t>(y0 >> 4);
  e[4] = static_cast<uint8_t>((y0 & 0x0F) << 4 | y1 >> 8);
  e[5] = static_cast<uint8_t>(y1);
  std::memcpy(e + 6, neighbours, 4);
  std::memcpy(e + 10, command, 8);
}

void searchNeighbours(const DvdContext* disc, int button, int firstChapter, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(menuButtonUp(disc, button, firstChapter));
  out[1] = static_cast<uint8_t>(menuButtonDown(disc, button, firstChapter));
  out[2] = static_cast<uint8_t>(menuButtonLeft(disc, button, firstChapter));
  out[3] = static_cast<uint8_t>(menuButtonRight(disc, button, firstChapter));
}

// Set GPRM2 to the chapter and link to the chain's post commands, button 1 highlighted.
void chapterCommand(uint32_t chapter, uint8_t out[8]) {
  const uint8_t c[8] = {0x71, 0x01, 0x00, 0x02, static_cast<uint8_t>(chapter >> 8), static_cast<uint8_t>(chapter),
                        0x04, 0x0D};
  std::memcpy(out, c, 8);
}
// "next": highlight button 1, link to menu PGC page + 2; "previous": button 6, PGC page.
void arrowCommand(bool next, uint32_t page, uint8_t out[8]) {
  const uint8_t c[8] = {0x56, 0x04, 0x00, 0x00, static_cast<uint8_t>(next ? 0x04 : 0x18), 0x00, 0x00,
                        static_cast<uint8_t>(next ? page + 2 : page)};
  std::memcpy(out, c, 8);
}

void patchClassicButtons(uint8_t* hli, DvdContext* disc, uint32_t page, uint32_t pages) {
  const uint32_t first = (page - 1) * disc->chaptersPerPage;
  const uint32_t chapters = chaptersOnPage(disc, page);
  const int arrows = menuPageArrowCount(disc, static_cast<int>(page));
  std::memset(hli + kButtons, 0, kButtonBytes * 2 * kPageButtons);
  uint32_t entry = 0;
  for (uint32_t k = 0; k < chapters && k < DVD_CHAPTER_BUTTON_SLOTS; ++k, ++entry) {
    const MenuButton& b = disc->chapterButtons[k];
    uint8_t neighbours[4], command[8];
    searchNeighbours(disc, static_cast<int>(entry + 1), static_cast<int>(first), neighbours);
    chapterCommand(first + k + 1, command);
    putEntry(hli + kButtons + kButtonBytes * entry, b.xStart - 8, b.xEnd - 7, b.yStart, b.yEnd, neighbours, command);
  }
  for (int a = 0; a < arrows; ++a, ++entry) {
    const MenuButton& b = disc->arrowButtons[a];
    uint8_t neighbours[4], command[8];
    searchNeighbours(disc, static_cast<int>(entry + 1), static_cast<int>(first), neighbours);
    arrowCommand(arrowIsNext(page, pages, a), page, command);
    putEntry(hli + kButtons + kButtonBytes * entry, b.xStart - 8, b.xEnd - 7, b.yStart, b.yEnd, neighbours, command);
  }
  // The counts are those of the entries written.
  hli[kButtonCount] = hli[kSelectableCount] = static_cast<uint8_t>(entry);
}

void patchPageRecordButtons(uint8_t* hli, DvdContext* disc, uint32_t page, uint32_t pages, int units, bool xAsStored) {
  const bool wide = disc->pageMenuAspect == 1 || disc->pageMenuAspect == 2;
  const uint32_t mode = units >= 2 ? (wide ? 0x2120 : 0x2000) : (wide ? 0x1100 : 0x1000);
  hli[kButtonMode] = static_cast<uint8_t>(mode >> 8);
  hli[kButtonMode + 1] = static_cast<uint8_t>(mode);
  hli[kButtonCount] = hli[kSelectableCount] = kPageButtons;
  const uint32_t first = (page - 1) * disc->chaptersPerPage;
  const bool hostX = xAsStored || disc->interfaceLevel >= 4;
  const uint32_t offset = disc->videoMode.standard == 1 ? 60 : 72;
  for (uint32_t i = 0; i < kPageButtons; ++i) {
    uint8_t* e = hli + kButtons + kButtonBytes * i;
    uint8_t* letterbox = e + kButtonBytes * kPageButtons;
    std::memset(e, 0, kButtonBytes);
    std::memset(letterbox, 0, kButtonBytes);
    const MenuButton& b = disc->pageButtons[page - 1][i];
    if (!b.present) {
      e[0] = 0x40;
      continue;
    }
    uint8_t neighbours[4];
    if (b.neighbours != 0) {
      for (int d = 0; d < 4; ++d) neighbours[d] = static_cast<uint8_t>(b.neighbours >> (24 - 8 * d));
    } else if (i <= 6) {
      searchNeighbours(disc, static_cast<int>(i + 1), static_cast<int>(first), neighbours);
    } else {
      std::memset(neighbours, static_cast<int>(i + 1), 4);
    }
    uint8_t command[8] = {};
    if (i <= 9) {
      chapterCommand(first + i + 1, command);
    } else if (i == 10 && page > 1) {
      arrowCommand(false, page, command);
    } else if (i == 11 && page < pages) {
      arrowCommand(true, page, command);
    } else {
      switch (b.action) {
        case 0: {
          const uint8_t c[8] = {0x30, 0x03, 0, 0, 0, 0x01, 0, 0};  // play title 1 of the title set
          std::memcpy(command, c, 8);
          break;
        }
        case 1:
        case 2: break;
        case 3:
          if (page > 1) arrowCommand(false, page, command);
          break;
        case 4:
          if (page < pages) arrowCommand(true, page, command);
          break;
        default: {
          const uint8_t c[8] = {0x30, 0x06, 0, 0x01, 0, 0xC0, 0, 0};  // the VMG title menu
          std::memcpy(command, c, 8);
        }
      }
    }
    const uint32_t x0 = hostX ? b.xStart : b.xStart - 8, x1 = hostX ? b.xEnd + 1 : b.xEnd - 7;
    putEntry(e, x0, x1, b.yStart, b.yEnd, neighbours, command);
    if (units >= 2)
      putEntry(letterbox, x0, x1, 6 * b.yStart / 8 + offset, (6 * b.yEnd + 9) / 8 + offset, neighbours, command);
  }
}

void patchPageNav(uint8_t* nav, DvdContext* disc, uint32_t page, uint32_t firstSector,
                  uint32_t dataPacks, int units) {
  const uint8_t rate = disc->videoMode.standard == 1 ? 0xC0 : 0x40;
  nav[0x48] = rate;
  std::memset(nav + 0x407, 0, 8);
  psmux::putBe32(nav + 0x40B, firstSector);
  psmux::putBe32(nav + 0x40F, dataPacks);
  psmux::putBe32(nav + 0x413, dataPacks);
  nav[0x41F] = static_cast<uint8_t>(page >> 8), nav[0x420] = static_cast<uint8_t>(page);
  nav[0x422] = 1;
  psmux::putBe32(nav + 0x423, rate);
  putChapterMenuColours(nav + kColourSet1, disc->pageSelectionColour, disc->pageActionColour);
  if (units >= 2) std::memcpy(nav + kColourSet2, nav + kColourSet1, 8);
  putChapterPageButtons(nav + psmux::PCI_HIGHLIGHT, disc, page, units, false);
}

void drawArrowHead(SpuBitmap* bitmap, int column0, int step, int y, int half, int height) {
  for (int k = 0; k < half; ++k) {
    const int column = column0 + step * k;
    spuFillRect(bitmap, column, y + k, 1, 2, 1);
    spuFillRect(bitmap, column, y + k + 2, 1, height - 2 * k - 2, 2);
    spuFillRect(bitmap, column, y + height - k, 1, 2, 1);
  }
}

}  // namespace

void putChapterMenuColours(uint8_t* out, uint32_t selectionColour, uint32_t actionColour) {
  // The contrast of both colours is the top nibble of the colour word's alpha, twice.
  const uint8_t s = static_cast<uint8_t>(selectionColour >> 28);
  const uint8_t a = static_cast<uint8_t>(actionColour >> 28);
  const uint8_t colours[8] = {0x44, 0x11, static_cast<uint8_t>(s << 4 | s), 0xF0,
                              0x55, 0x11, static_cast<uint8_t>(a << 4 | a), 0xF0};
  std::memcpy(out, colours, 8);
}

void putChapterPageButtons(uint8_t* hli, DvdContext* disc, uint32_t page, int units, bool xAsStored) {
  const uint32_t pages = std::min<uint32_t>(pageCount(disc), DVD_MENU_PAGES);
  if (disc->interfaceLevel >= kPageRecordLevel)
    patchPageRecordButtons(hli, disc, page, pages, units, xAsStored);
  else
    patchClassicButtons(hli, disc, page, pages);
}

int placeChapterArrows(DvdContext* disc, int page) {
  if (disc == nullptr) return 0;
  const uint32_t pages = pageCount(disc);
  if (page < 1 || static_cast<uint32_t>(page) > pages || pages <= 1) return 0;
  const uint32_t h = usableLines(disc);
  auto set = [&](MenuButton& b, uint32_t x0) {
    b.xStart = x0;
    b.xEnd = x0 + 39;
    b.yStart = h / 2 - 12;
    b.yEnd = h / 2 + 27;
  };
  if (page == 1) {
    set(disc->arrowButtons[0], 640);
  } else if (static_cast<uint32_t>(page) == pages) {
    set(disc->arrowButtons[0], 40);
  } else {
    set(disc->arrowButtons[0], 640);
    set(disc->arrowButtons[1], 40);
  }
  return 1;
}

void drawChapterRightArrow(SpuBitmap* bitmap, int x, int y, int width, int height) {
  const int half = width / 2;
  spuFillRect(bitmap, x + half - 2, y, 2, height, 1);
  spuFillRect(bitmap, x, y + height / 2 - 8, half, 16, 1);
  spuFillRect(bitmap, x + 2, y + height / 2 - 6, half - 2, 12, 2);
  drawArrowHead(bitmap, x + half, 1, y, half, height);
}

void drawChapterLeftArrow(SpuBitmap* bitmap, int x, int y, int width, int height) {
  const int half = width / 2;
  spuFillRect(bitmap, x + half + 1, y, 2, height, 1);
  spuFillRect(bitmap, x + half, y + height / 2 - 8, half, 16, 1);
  spuFillRect(bitmap, x + half, y + height / 2 - 6, half - 2, 12, 2);
  drawArrowHead(bitmap, x + half, -1, y, half, height);
}

uint8_t* makeChapterPageSubpicture(DvdContext* disc, int page) {
  if (disc == nullptr || page < 1 || page > DVD_MENU_PAGES) return nullptr;
  if (disc->interfaceLevel >= kPageRecordLevel && disc->pageSubPictures[page - 1] != nullptr) {
    uint8_t* chain = disc->pageSubPictures[page - 1];
    disc->pageSubPictures[page - 1] = nullptr;
    return chain;
  }
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
  const int h = static_cast<int>(usableLines(disc));
  SpuBitmap* bitmap = spuNewBitmap(720, h);
  if (bitmap == nullptr) return nullptr;
  placeChapterArrows(disc, page);
  const uint32_t chapters = std::min<uint32_t>(chaptersOnPage(disc, static_cast<uint32_t>(page)), DVD_CHAPTER_BUTTON_SLOTS);
  const int thickness = static_cast<int>(disc->pageFrameWidth);
  // The offsets are taken on the host's unsigned words, which wrap instead of
  // overflowing; the drawing clips whatever lands outside the picture.
  for (uint32_t k = 0; k < chapters; ++k) {
    const MenuButton& b = disc->chapterButtons[k];
    spuDrawFrame(bitmap, static_cast<int>(b.xStart - 8), static_cast<int>(b.yStart - 2),
                 static_cast<int>(b.xEnd - b.xStart + 1), static_cast<int>(b.yEnd - b.yStart + 1), thickness);
  }
  const int arrows = menuPageArrowCount(disc, page);
  for (int a = 0; a < arrows; ++a) {
    const MenuButton& b = disc->arrowButtons[a];
    const int x = static_cast<int>(b.xStart - 8), y = static_cast<int>(b.yStart - 2);
    const int w = static_cast<int>(b.xEnd - b.xStart + 1), hh = static_cast<int>(b.yEnd - b.yStart + 1);
    if (arrowIsNext(static_cast<uint32_t>(page), pageCount(disc), a))
      drawChapterRightArrow(bitmap, x, y, w, hh);
    else
      drawChapterLeftArrow(bitmap, x, y, w, hh);
  }
  uint8_t* unit = spuEncodeBitmap(disc, bitmap->pixels, static_cast<int>(bitmap->width), static_cast<int>(bitmap->height));
  spuFreeBitmap(bitmap);
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
  return unit;
}

uint32_t createChapterMenu(DvdContext* disc, const char* path) {
  if (disc == nullptr || path == nullptr) return 0;
  DvdNewFile menu(path);
  std::FILE* file = menu.get();
  if (file == nullptr) return 0;
  std::unique_ptr<uint8_t[]> pack(new (std::nothrow) uint8_t[MENU_PACK]);
  if (!pack) return 0;
  disc->menuAudio = 0;
  const uint32_t pages = std::min<uint32_t>(pageCount(disc), DVD_MENU_PAGES);
  // The pages' pictures carry the aspect the title set's IFO declares for its menu.
  const uint8_t aspect = psmux::mpegAspectCode(vtsMenuVideoAttributes(disc));
  uint32_t sector = 0;
  bool ok = true;
  for (uint32_t p = 1; ok && p <= pages; ++p) {
    disc->pageFirstSector[p - 1] = sector;
    disc->pageFrames[p - 1] = 0;
    uint8_t* chain = makeChapterPageSubpicture(disc, static_cast<int>(p));
    MenuUnit units[2] = {};
    int unitCount = 0;
    if (chain != nullptr) {
      for (const uint8_t* at = chain; unitCount < 2 && psmux::getBe16(at) != 0; at += psmux::getBe16(at))
        units[unitCount++] = {at, psmux::getBe16(at)};
      if (unitCount > 0 && units[0].size >= MENU_UNIT_LIMIT) {
        loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
        unitCount = 0;
      } else if (unitCount == 2 && units[1].size >= MENU_UNIT_LIMIT) {
        loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
        unitCount = 1;
      }
    }
    disc->titleMenuSpStreams = static_cast<uint32_t>(unitCount);
    const MenuStill* still = disc->pageBackgrounds[p - 1];
    const uint8_t* stillData = still != nullptr ? still->data : nullptr;
    const uint32_t stillSize = stillData != nullptr ? still->size : 0;
    uint32_t dataPacks = menuVideoPacks(stillSize);
    for (int u = 0; u < unitCount; ++u) dataPacks += menuSubPicturePacks(units[u].size);

    uint8_t* nav = pack.get();
    std::memset(nav, 0, MENU_PACK);
    std::memcpy(nav, kStillMenuNavTemplate, sizeof kStillMenuNavTemplate);
    patchPageNav(nav, disc, p, sector, dataPacks, unitCount);
    ok = std::fwrite(nav, 1, MENU_PACK, file) == MENU_PACK &&
         writeMenuDataPacks(file, nav, stillData, stillSize, units, unitCount, aspect, LOG_SOURCE) >= 0;
    sector += 1 + dataPacks;
    std::free(chain);
    std::free(disc->pageSubPictures[p - 1]);
    disc->pageSubPictures[p - 1] = nullptr;
  }
  ok = ok && menu.commit();
  return ok ? sector : 0;
}
