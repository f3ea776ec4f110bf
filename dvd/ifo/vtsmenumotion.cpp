#include "vtsmenumotion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chaptermenu.h"
#include "dvdio.h"
#include "logger.h"
#include "spu_codec.h"
#include "titlebuttons.h"
#include "titlemenumotion.h"
#include "titlevts.h"

#define LOG_SOURCE "src\\vtsmenuvob"

namespace {

// Offsets in the PCI's highlight information.
constexpr size_t kButtonMode = 14;
constexpr size_t kColours = psmux::HIGHLIGHT_GENERAL_BYTES;
// No title set's menu map holds more VOBUs than a title's.
constexpr uint32_t kMapEntryLimit = 40000;

void putHighlight(uint8_t* hli, DvdContext* disc, int mode, int page, int units) {
  // One button group, normal display; the page records may change it.
  psmux::putBe16(hli + kButtonMode, 0x1000);
  if (mode != VTS_MENU_CHAPTER_PAGE) {
    putChapterMenuColours(hli + kColours, disc->titleMenuSelectionColour, disc->titleMenuActionColour);
    return;
  }
  putChapterMenuColours(hli + kColours, disc->pageSelectionColour, disc->pageActionColour);
  const uint32_t chapterPage = static_cast<uint32_t>(page) + 1;
  placeChapterArrows(disc, static_cast<int>(chapterPage));
  putChapterPageButtons(hli, disc, chapterPage, units, true);
}

psmux::AudioKind audioKindOf(const DvdContext* disc, const char* audioPath, uint32_t flags) {
  if (audioPath == nullptr) return psmux::AudioKind::None;
  if ((flags & VTS_MENU_LARGE_AND_PCM) == 0 && endsInMp2(audioPath)) return psmux::AudioKind::MpegFile;
  return disc->audioMode == 1 ? psmux::AudioKind::MpegFromPcm : psmux::AudioKind::Lpcm;
}

}  // namespace

int createVtsMenuVob(DvdContext* disc, const char* videoPath, const char* audioPath, const char* vobPath,
                     const uint8_t* subpicture, int mode, int page, uint32_t flags, const DvdIoCallbacksEx* io) {
  if (disc == nullptr || videoPath == nullptr || vobPath == nullptr) return -1;
  const bool chapterPage = mode == VTS_MENU_CHAPTER_PAGE;
  if (chapterPage && (page < 0 || page >= DVD_MENU_PAGES)) {
    loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "menu page %d outside the 25 pages", page);
    return -1;
  }
  MotionMenuUnits units;
  const bool unitsFit = motionMenuUnits(subpicture, &units, LOG_SOURCE);
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "menu sub-picture of %d units", units.count);
  // The pages' unit count and the title menu's share one word of the disc.
  disc->titleMenuSpStreams = static_cast<uint32_t>(units.count);
  if (!unitsFit) return -1;

  const bool append = (flags & VTS_MENU_APPEND) != 0;
  const uint32_t kept = append ? motionMenuMapEntries(disc->menuVobuMap) : 0;
  if (kept >= kMapEntryLimit) {
    loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "the menu's VOBU map is full");
    return -1;
  }

  MotionMenuAdditions additions(units, LOG_SOURCE);
  putHighlight(additions.highlightImage(), disc, mode, page, units.count);
  psmux::TitleMuxJob job = motionMenuJob(disc, videoPath, audioPath, vobPath, audioKindOf(disc, audioPath, flags),
                                         flags, &additions, LOG_SOURCE);
  DvdIoCallbacksEx scratch;
  const DvdIoCallbacksEx* files = dvdIoOrDefaultEx(io, &scratch);
  job.io = psmux::FileOps{files->open, files->read, files->write, files->close, files->seek, files->user};
  job.tell = files->tell;
  job.append = append;
  job.newFiles = io == nullptr;
  job.vobuLimit = std::min(MOTION_MENU_VOBU_LIMIT, kMapEntryLimit - kept);
  // Page p of a chapter menu is VOB p + 1 of the menu's cell table.
  if (chapterPage) job.vobId = static_cast<uint16_t>(page + 1);
  psmux::TitleVobTables tables;
  const int muxed = psmux::muxTitleVob(job, &tables);
  disc->inputWarnings += tables.inputWarnings;
  if (muxed != 0) return -1;

  if (append && disc->menuVobuMap != nullptr)
    loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "menu VOBU map of %u entries extended", kept);
  else
    loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "menu VOBU map replaced");
  uint8_t* map = motionMenuVobuMap(append ? disc->menuVobuMap : nullptr, tables.navSectors);
  if (map == nullptr) {
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "no memory for the menu's VOBU map");
    return -1;
  }
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "menu VOBU map of %u entries", motionMenuMapEntries(map));
  std::free(disc->menuVobuMap);
  disc->menuVobuMap = map;
  disc->menuVobSectors = tables.totalSectors;

  const uint32_t audioWord = motionMenuAudioWord(job.audio);
  if (chapterPage) {
    disc->pageFirstSector[page] = tables.firstSector;
    disc->pageFrames[page] = tables.pictures;
    // One audio stream serves every page of the menu: a page without sound
    // does not take it from the pages before.
    if (!append || audioWord != 0) disc->menuAudio = audioWord;
  } else {
    disc->titleMenuAudio = audioWord;
  }
  return 0;
}

int dvdvCreateVTSMVOB(DvdContext* ctx, const char* videoPath, const char* audioPath, const char* dir, int vtsn,
                      int reserved, int mode, int page, uint32_t flags, const DvdIoCallbacksEx* io) {
  (void)reserved;
  if (ctx == nullptr || dir == nullptr || vtsn < 1 || vtsn > DVD_MAX_TITLES) return -1;
  if (mode == VTS_MENU_CHAPTER_PAGE && (page < 0 || page >= DVD_MENU_PAGES)) return -1;
  char name[32];
  std::snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02d_0.VOB", vtsn);
  const std::string vob = std::string(dir) + name;

  const uint8_t* chain = nullptr;
  uint8_t* made = nullptr;
  SpuBitmap* bitmap = nullptr;
  if (mode == VTS_MENU_CHAPTER_PAGE) {
    chain = ctx->pageSubPictures[page];
  } else {
    loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "menu sub-picture: start");
    bitmap = spuNewBitmap(720, ctx->videoMode.standard == 1 ? 477 : 573);
    if (bitmap != nullptr && ctx->titleMenuSpImage != nullptr) {
      SubPictureSource source{ctx->titleMenuSpImage, ctx->titleMenuSpImage->width == 704 ? 8 : 0, false};
      made = prepareImageSubPicture(ctx, bitmap, source, ctx->titleMenuAspect);
    } else if (bitmap != nullptr) {
      made = prepareButtonSubPicture(ctx, bitmap, ButtonFrameMenu::TitleSetMenuWithMotion);
    }
    chain = made;
    loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "menu sub-picture: %s", made ? "done" : "none");
  }
  const uint32_t pcm = ctx->audioMode == 0 ? VTS_MENU_LARGE_AND_PCM : 0;
  const int result = createVtsMenuVob(ctx, videoPath, audioPath, vob.c_str(), chain, mode, page, flags | pcm, io);
  if (result == 0 && mode == VTS_MENU_CHAPTER_PAGE) {
    ctx->menuPageCount = std::max<uint32_t>(ctx->menuPageCount, static_cast<uint32_t>(page) + 1);
    loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "menu pages: %u", ctx->menuPageCount);
  }
  std::free(made);
  spuFreeBitmap(bitmap);
  return result;
}
