#include "titlemenuvob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "dvdio.h"
#include "logger.h"
#include "psmux.h"
#include "menunav.h"
#include "menupacks.h"
#include "stillmenu.h"
#include "vmgifo.h"

#define LOG_SOURCE "src\\dvdvideo"

namespace {

// Offsets in the PCI's highlight information.
constexpr size_t kButtonMode = 14;
constexpr size_t kButtonCount = 17;
constexpr size_t kSelectableCount = 18;
constexpr size_t kForcedSelect = 20;
constexpr size_t kButtons = 46;
constexpr size_t kColourSet1 = 0xA3;  // in the pack
constexpr size_t kButtonBytes = 18;
constexpr uint32_t kLevelButtons = 18;

using Direction = MenuDirection;


uint32_t firstButtonSlot(const DvdContext* ctx) { return ctx->introMode == 1 ? 1 : 0; }

// The same weighted search as the chapter-menu pages, over the title buttons.
int nearestTitleButton(const DvdContext* ctx, int k, Direction dir) {
  const int s = static_cast<int>(firstButtonSlot(ctx));
  const int n = static_cast<int>(std::min<uint32_t>(ctx->titleCount, DVD_TITLE_BUTTON_SLOTS));
  // Button k reads slot k + s - 1, which must be one of the context's slots.
  if (s >= n || k < 1 || static_cast<uint32_t>(k) > ctx->titleCount || k + s > DVD_TITLE_BUTTON_SLOTS) return k;
  const TitleMenuButton& current = ctx->titleButtons[k + s - 1];
  uint32_t best = 10000;
  int answer = k;
  for (int c = 1; c <= n - s; ++c) {
    if (c == k) continue;
    const TitleMenuButton& cand = ctx->titleButtons[c + s - 1];
    const uint32_t distance = menuMoveDistance({current.xStart, current.xEnd, current.yStart},
                                               {cand.xStart, cand.xEnd, cand.yStart}, dir);
    if (distance < best) {
      best = distance;
      answer = c;
    }
  }
  return answer;
}

// One 18-byte button entry: colour 1, the rectangle, neighbours and command.
void putButton(uint8_t* e, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, const uint8_t neighbours[4],
               uint8_t target) {
  x0 &= 0x3FF, x1 &= 0x3FF, y0 &= 0x3FF, y1 &= 0x3FF;
  e[0] = static_cast<uint8_t>(1 << 6 | x0 >> 4);
  e[1] = static_cast<uint8_t>((x0 & 0x0F) << 4 | x1 >> 8);
  e[2] = static_cast<uint8_t>(x1);
  e[3] = static_cast<uint8_t>(y0 >> 4);
  e[4] = static_cast<uint8_t>((y0 & 0x0F) << 4 | y1 >> 8);
  e[5] = static_cast<uint8_t>(y1);
  std::memcpy(e + 6, neighbours, 4);
  // Jump to VMG menu program chain `target`.
  const uint8_t jump[8] = {0x30, 0x06, 0x00, target, 0x00, 0xC0, 0x00, 0x00};
  std::memcpy(e + 10, jump, 8);
}

void searchNeighbours(const DvdContext* ctx, int k, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(titleButtonUp(ctx, k));
  out[1] = static_cast<uint8_t>(titleButtonDown(ctx, k));
  out[2] = static_cast<uint8_t>(titleButtonLeft(ctx, k));
  out[3] = static_cast<uint8_t>(titleButtonRight(ctx, k));
}

void patchNav(uint8_t* nav, const DvdContext* ctx, uint32_t dataPacks, int units) {
  const bool pal = ctx->videoMode.standard == 0;
  std::memset(nav + 0x407, 0, 8);
  psmux::putBe32(nav + 0x40F, dataPacks);
  psmux::putBe32(nav + 0x413, dataPacks);
  nav[0x41F] = 0, nav[0x420] = 1;
  nav[0x422] = 1;
  psmux::putBe32(nav + 0x423, pal ? 0x40 : 0xC0);

  uint8_t* colours = nav + kColourSet1;
  if (ctx->interfaceLevel == 0) {
    static const uint8_t kPlain[8] = {0x02, 0x11, 0xFF, 0xF7, 0x02, 0x11, 0xFF, 0xF7};
    std::memcpy(colours, kPlain, 8);
  } else {
    const uint8_t s = static_cast<uint8_t>(ctx->titleMenuSelectionColour >> 28);
    const uint8_t a = static_cast<uint8_t>(ctx->titleMenuActionColour >> 28);
    const uint8_t set[8] = {0x42, 0x11, static_cast<uint8_t>(s << 4 | 0x0F), 0xF0,
                            0x52, 0x11, static_cast<uint8_t>(a << 4 | 0x0F), 0xF0};
    std::memcpy(colours, set, 8);
  }

  putTitleMenuButtons(nav + psmux::PCI_HIGHLIGHT, ctx, units, 9);
}

}  // namespace

void putTitleMenuButtons(uint8_t* hli, const DvdContext* ctx, int units, uint32_t classicLimit) {
  const bool pal = ctx->videoMode.standard == 0;
  const uint32_t n = ctx->titleCount;
  if (ctx->interfaceLevel < 2) {
    const uint32_t s = firstButtonSlot(ctx);
    if (n >= 1 && n <= classicLimit) {
      // Entries past the count stay empty, as players and readers expect.
      std::memset(hli + kButtons, 0, kButtonBytes * DVD_TITLE_BUTTON_SLOTS);
      for (uint32_t k = 1; k + s <= n && k <= DVD_TITLE_BUTTON_SLOTS; ++k) {
        const TitleMenuButton& b = ctx->titleButtons[k + s - 1];
        uint8_t neighbours[4];
        searchNeighbours(ctx, static_cast<int>(k), neighbours);
        putButton(hli + kButtons + kButtonBytes * (k - 1), b.xStart, b.xEnd + 1, b.yStart, b.yEnd, neighbours,
                  static_cast<uint8_t>(s + k + 1));
      }
      // A count past the entries written would offer buttons with no place.
      hli[kButtonCount] = hli[kSelectableCount] = static_cast<uint8_t>(std::min<uint32_t>(n - s, DVD_TITLE_BUTTON_SLOTS));
    }
    return;
  }

  const bool wide = ctx->titleMenuAspect == 1 || ctx->titleMenuAspect == 2;
  const uint32_t mode = units >= 2 ? (wide ? 0x2120 : 0x2000) : (wide ? 0x1100 : 0x1000);
  hli[kButtonMode] = static_cast<uint8_t>(mode >> 8);
  hli[kButtonMode + 1] = static_cast<uint8_t>(mode);
  hli[kButtonCount] = hli[kSelectableCount] = kLevelButtons;
  if (ctx->introMode == 1) hli[kForcedSelect] = 2;
  const uint32_t offset = pal ? 72 : 60;
  for (uint32_t slot = 0; slot < kLevelButtons; ++slot) {
    uint8_t* e = hli + kButtons + kButtonBytes * slot;
    uint8_t* letterbox = e + kButtonBytes * kLevelButtons;
    const TitleMenuButton& b = ctx->titleButtons[slot];
    if (!b.present) {
      std::memset(e, 0, kButtonBytes);
      e[0] = 0x40;
      if (units >= 2) std::memcpy(letterbox, e, kButtonBytes);
      continue;
    }
    uint8_t neighbours[4];
    if (b.neighbours != 0) {
      for (int i = 0; i < 4; ++i) neighbours[i] = static_cast<uint8_t>(b.neighbours >> (24 - 8 * i));
    } else {
      searchNeighbours(ctx, static_cast<int>(slot + 1), neighbours);
    }
    const uint8_t target = static_cast<uint8_t>(slot + 2);
    putButton(e, b.xStart, b.xEnd + 1, b.yStart, b.yEnd, neighbours, target);
    if (units >= 2)
      putButton(letterbox, b.xStart, b.xEnd + 1, 6 * b.yStart / 8 + offset, (6 * b.yEnd + 9) / 8 + offset, neighbours,
                target);
  }
}

int titleButtonUp(const DvdContext* ctx, int k) { return nearestTitleButton(ctx, k, Direction::Up); }
int titleButtonDown(const DvdContext* ctx, int k) { return nearestTitleButton(ctx, k, Direction::Down); }
int titleButtonLeft(const DvdContext* ctx, int k) { return nearestTitleButton(ctx, k, Direction::Left); }
int titleButtonRight(const DvdContext* ctx, int k) { return nearestTitleButton(ctx, k, Direction::Right); }

uint32_t writeTitleMenuVob(DvdContext* ctx, const char* path, const uint8_t* chain) {
  if (ctx == nullptr || path == nullptr) return 0;
  MenuUnit units[2] = {};
  int unitCount = 0;
  if (chain != nullptr) {
    for (const uint8_t* at = chain; unitCount < 2 && psmux::getBe16(at) != 0; at += psmux::getBe16(at))
      units[unitCount++] = {at, psmux::getBe16(at)};
  }
  ctx->titleMenuSpStreams = static_cast<uint32_t>(unitCount);
  ctx->titleMenuAudio = 0;
  if (unitCount > 0 && units[0].size >= MENU_UNIT_LIMIT) {
    loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    return 0;
  }
  // A second unit too large to write is not offered as a stream either.
  if (unitCount == 2 && units[1].size >= MENU_UNIT_LIMIT) {
    loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    unitCount = 1;
    ctx->titleMenuSpStreams = 1;
  }
  const uint8_t* still = ctx->titleMenuStillData;
  const uint32_t stillSize = still != nullptr ? ctx->titleMenuStillSize : 0;
  uint32_t dataPacks = menuVideoPacks(stillSize);
  for (int u = 0; u < unitCount; ++u) dataPacks += menuSubPicturePacks(units[u].size);

  DvdNewFile menu(path);
  std::FILE* file = menu.get();
  if (file == nullptr) return 0;
  std::unique_ptr<uint8_t[]> pack(new (std::nothrow) uint8_t[MENU_PACK]);
  if (!pack) return 0;
  uint8_t* nav = pack.get();
  std::memset(nav, 0, MENU_PACK);
  std::memcpy(nav, kStillMenuNavTemplate, sizeof kStillMenuNavTemplate);
  patchNav(nav, ctx, dataPacks, unitCount);
  bool ok = std::fwrite(nav, 1, MENU_PACK, file) == MENU_PACK;
  if (ok)
    ok = writeMenuDataPacks(file, nav, still, stillSize, units, unitCount,
                            psmux::mpegAspectCode(vmgMenuVideoAttributes(ctx)), LOG_SOURCE) >= 0;
  ok = ok && menu.commit();
  return ok ? 1 + dataPacks : 0;
}
