// The keyed attributes of the disc, its title menu, the chapter-menu pages and
// the title records.
#include <cstdlib>

#include "dvdcontext.h"
#include "logger.h"
#include "menuimg_codec.h"
#include "qncommon/moderr.h"
#include "spu_codec.h"
#include "titlebuttons.h"

#define LOG_SOURCE "src\\dvdvideo"

namespace {

int fail(uint32_t n) { return qn::failWith(DVD_ERRNO_MODULE, n); }

// A YuvaColor 0xYYUUVVAA as the writers keep it: alpha, Y, Cr, Cb from the high byte.
uint32_t colourTableForm(uint32_t yuva) {
  return (yuva & 0xFF) << 24 | (yuva >> 24) << 16 | ((yuva >> 8) & 0xFF) << 8 | ((yuva >> 16) & 0xFF);
}

uint32_t aspectOf(uint32_t value) {
  uint32_t wide = value & 0x0C;
  return wide == 4 ? 1 : wide == 8 ? 2 : 0;
}

// Below interface level 4 the host places x in a 704-pixel frame.
uint32_t hostXToPicture(const DvdContext* ctx, uint32_t field, uint32_t value) {
  return (field == 0 || field == 2) && ctx->interfaceLevel < 4 ? value + 8 : value;
}

uint32_t pictureXToHost(const DvdContext* ctx, uint32_t field, uint32_t value) {
  return (field == 0 || field == 2) && ctx->interfaceLevel < 4 ? value - 8 : value;
}

void raiseLevel(DvdContext* ctx, uint32_t level) {
  if (ctx->interfaceLevel < level) ctx->interfaceLevel = level;
}

// Word f of a button record: x start, y start, x end, y end, present, neighbours, action.
uint32_t& buttonField(MenuButton& b, uint32_t f) {
  uint32_t* words[] = {&b.xStart, &b.yStart, &b.xEnd, &b.yEnd, &b.present, &b.neighbours, &b.action};
  return *words[f];
}

uint32_t& titleButtonField(TitleMenuButton& b, uint32_t f) {
  uint32_t* words[] = {&b.xStart, &b.yStart, &b.xEnd, &b.yEnd, &b.present, &b.neighbours, &b.target};
  return *words[f];
}

int setPageBackground(DvdContext* ctx, uint32_t page, const DvdImage* image) {
  if (page >= DVD_MENU_PAGES) {
    loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    return fail(20);
  }
  if (ctx->pageBackgrounds[page] != nullptr) {
    menuStillFree(ctx->pageBackgrounds[page]);
    ctx->pageBackgrounds[page] = nullptr;
    // The next title set writes its menu again.
    std::free(ctx->menuVobuMap);
    ctx->menuVobuMap = nullptr;
  }
  if (image == nullptr) {
    ctx->menuPageCount = 0;
    return fail(21);
  }
  MenuStill* still = menuStillNew();
  if (still == nullptr) {
    loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    return fail(22);
  }
  ctx->pageChanged[page] = 1;
  menuStillEncode(ctx, image, still);
  if (still->size == 0) {  // an empty still would leave the page without a picture
    menuStillFree(still);
    return fail(23);
  }
  ctx->pageBackgrounds[page] = still;
  if (ctx->menuPageCount < page + 1) ctx->menuPageCount = page + 1;
  return 0;
}

int setPageSubPicture(DvdContext* ctx, uint32_t page, const DvdSpImage* image) {
  bool narrow = ctx->page704 != 0 && ctx->interfaceLevel < 4;
  bool ntsc = ctx->videoMode.standard == 1;
  SpuBitmap* bitmap = spuNewBitmap(narrow ? 704 : 720, ntsc ? 477 : 573);
  if (bitmap == nullptr) return fail(24);
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
  uint8_t* chain = prepareImageSubPicture(ctx, bitmap, SubPictureSource{image, 0, false}, ctx->pageMenuAspect);
  spuFreeBitmap(bitmap);
  if (chain == nullptr) {  // the page keeps the sub-picture it had
    loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    return fail(25);
  }
  std::free(ctx->pageSubPictures[page]);
  ctx->pageSubPictures[page] = chain;
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
  return 0;
}

}  // namespace

int dvdvSetDiscAttr(DvdContext* ctx, uint32_t key, uint32_t value) {
  if (ctx == nullptr) return fail(10);
  raiseLevel(ctx, 1);
  switch (key) {
    case DVDV_DISC_MENU_VOB_MADE: ctx->titleMenuVobMade = value; return 0;
    case DVDV_DISC_INTRO_MODE: ctx->introMode = value; return 0;
    case DVDV_DISC_MENU_TARGETS: ctx->menuTargets = value; return 0;
    case DVDV_DISC_SELECT_COLOR: ctx->titleMenuSelectionColour = colourTableForm(value); return 0;
    case DVDV_DISC_ACTION_COLOR: ctx->titleMenuActionColour = colourTableForm(value); return 0;
    case DVDV_DISC_FRAME_WIDTH: ctx->titleMenuFrameWidth = value; return 0;
    case DVDV_DISC_ANGLE_WORD1: ctx->angleWord1 = value; return 0;
    case DVDV_DISC_ANGLE_WORD2: ctx->angleWord2 = value; return 0;
    case DVDV_DISC_MENU_ASPECT: ctx->titleMenuAspect = aspectOf(value); return 0;
    case DVDV_DISC_AUTOPLAY: ctx->autoPlay = value; return 0;
    case DVDV_DISC_INTERFACE_LEVEL: ctx->interfaceLevel = value; return 0;
    default: break;
  }
  if (key >= DVDV_DISC_BUTTON && key < DVDV_DISC_BUTTON + 16 * DVD_TITLE_BUTTON_KEYS) {
    uint32_t n = (key - DVDV_DISC_BUTTON) / 16, f = key % 16;
    if (f > 6) return fail(11);
    if (f == 4) raiseLevel(ctx, 2);
    titleButtonField(ctx->titleButtons[n], f) = f < 4 ? hostXToPicture(ctx, f, value) : value;
    return 0;
  }
  return fail(11);
}

int dvdvGetDiscAttr(DvdContext* ctx, uint32_t key, uint32_t* out) {
  if (ctx == nullptr || out == nullptr) return fail(10);
  switch (key) {
    case DVDV_DISC_MENU_VOB_MADE: *out = ctx->titleMenuVobMade; return 0;
    case DVDV_DISC_INTRO_MODE: *out = ctx->introMode; return 0;
    case DVDV_DISC_MENU_TARGETS: *out = ctx->menuTargets; return 0;
    case DVDV_DISC_FRAME_WIDTH: *out = ctx->titleMenuFrameWidth; return 0;
    // The title multiplexers stop at 40,000 VOBUs of one GOP each.
    case DVDV_DISC_MAX_TITLE_FRAMES: *out = ctx->videoMode.gopLength * 40000; return 0;
    case DVDV_DISC_INPUT_WARNINGS: *out = ctx->inputWarnings; return 0;
    default: break;
  }
  if (key >= DVDV_DISC_BUTTON && key < DVDV_DISC_BUTTON + 16 * 6 && key % 16 < 4) {
    uint32_t n = (key - DVDV_DISC_BUTTON) / 16, f = key % 16;
    *out = pictureXToHost(ctx, f, titleButtonField(ctx->titleButtons[n], f));
    return 0;
  }
  return fail(11);
}

int dvdvSetTitleAttr(DvdContext* ctx, uint32_t /*reserved*/, uint32_t key, uintptr_t value) {
  if (ctx == nullptr) return fail(10);
  raiseLevel(ctx, 1);
  auto word = static_cast<uint32_t>(value);
  switch (key) {
    case DVDV_PAGE_SELECT_COLOR: ctx->pageSelectionColour = colourTableForm(word); return 0;
    case DVDV_PAGE_ACTION_COLOR: ctx->pageActionColour = colourTableForm(word); return 0;
    case DVDV_PAGE_FRAME_WIDTH: ctx->pageFrameWidth = word; return 0;
    case DVDV_PAGE_CHAPTERS_PER_PAGE:
      if (value < 4 || value > 9) return fail(12);
      ctx->chaptersPerPage = word;
      return 0;
    case DVDV_PAGE_MENU_ASPECT: ctx->pageMenuAspect = aspectOf(word); return 0;
    case DVDV_PAGE_704: ctx->page704 = value != 0 ? 1 : 0; return 0;
    default: break;
  }
  if (key >= DVDV_PAGE_CHAPTER_BUTTON && key < DVDV_PAGE_CHAPTER_BUTTON + 16 * 6 && key % 16 < 4) {
    uint32_t n = (key - DVDV_PAGE_CHAPTER_BUTTON) / 16, f = key % 16;
    buttonField(ctx->chapterButtons[n], f) = hostXToPicture(ctx, f, word);
    return 0;
  }
  if (key >= DVDV_PAGE_BACKGROUND && key <= DVDV_PAGE_BACKGROUND + 0xFF)
    return setPageBackground(ctx, key - DVDV_PAGE_BACKGROUND, reinterpret_cast<const DvdImage*>(value));
  if (key < DVDV_PAGE_BUTTON || key >= DVDV_PAGE_BUTTON + 4096u * DVD_MENU_PAGES) return fail(11);
  uint32_t page = (key - DVDV_PAGE_BUTTON) / 4096, low = key % 4096;
  if (low == 0x200) {
    raiseLevel(ctx, 3);
    return setPageSubPicture(ctx, page, reinterpret_cast<const DvdSpImage*>(value));
  }
  uint32_t b = low / 16, f = low % 16;
  if (b >= DVD_PAGE_BUTTONS || f > 6) return fail(11);
  raiseLevel(ctx, 3);
  buttonField(ctx->pageButtons[page][b], f) = f < 4 ? hostXToPicture(ctx, f, word) : word;
  return 0;
}

intptr_t dvdvGetTitleAttr(const DvdTitleRecord* record, uint32_t key) {
  if (record == nullptr) return -1;
  switch (key) {
    case DVDV_TITLE_ADDRESS: return reinterpret_cast<intptr_t>(record);
    case DVDV_TITLE_LENGTH: return record->lengthFrames;
    case DVDV_TITLE_ANGLES: return record->angleCount;
    case DVDV_TITLE_REREAD_WORD: return record->rereadWord;
    case DVDV_TITLE_VIDEO_FLAGS: return record->videoFlags;
    default: return -1;
  }
}
