// The video manager step of the disc API: the title menu's still and
// sub-picture, VIDEO_TS.VOB, VIDEO_TS.IFO and its backup copy.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dvdio.h"
#include "logger.h"
#include "psmux.h"
#include "qncommon/moderr.h"
#include "titlemenumotion.h"
#include "menuimg_codec.h"
#include "spu_codec.h"
#include "stepfiles.h"
#include "titlebuttons.h"
#include "titlemenuvob.h"
#include "vmgifo.h"

#define LOG_SOURCE "src\\dvdvideo"

namespace {

void warn() { loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " "); }

constexpr uint32_t kErrorWrite = 20;
constexpr uint32_t kErrorMenuMissing = 21;

// The menu VOB's size in sectors as it stands on disc, 0 when it cannot be opened.
uint32_t measuredSectors(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : 0;
  std::fclose(f);
  return size > 0 ? static_cast<uint32_t>(size / 2048) : 0;
}

bool copyFile(const std::string& from, const std::string& to) {
  // The file of this step may still wait beside its final name.
  std::FILE* in = std::fopen(dvdstep::currentName(from).c_str(), "rb");
  if (in == nullptr) return false;
  DvdNewFile copy(to.c_str());
  std::FILE* out = copy.get();
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  bool ok = true;
  char block[2048];
  size_t n;
  while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, n, out) == n;
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  return ok && copy.commit();
}

void encodeBackground(DvdContext* ctx) {
  if (ctx->titleMenuImage != nullptr) {
    menuStillEncodeTitleMenu(ctx, ctx->titleMenuImage);
    if (ctx->titleMenuStillSize == 0) warn();
    return;
  }
  warn();
  menuStillEncodeTitleMenu(ctx, nullptr);
  if (ctx->titleMenuStillSize == 0)
    warn();
  else
    loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
}

}  // namespace

int dvdvCreateVMG(DvdContext* ctx, const char* dir) {
  if (ctx == nullptr || dir == nullptr) return -1;
  const std::string base = std::string(dir) + "/VIDEO_TS/";
  const std::string vobPath = base + "VIDEO_TS.VOB", ifoPath = base + "VIDEO_TS.IFO", bupPath = base + "VIDEO_TS.BUP";
  const bool ntsc = ctx->videoMode.standard == 1;
  const int width = ctx->titleMenuSpImage != nullptr ? ctx->titleMenuSpImage->width : 704;
  const int height = ntsc ? 477 : 573;

  // A title menu with motion is kept as dvdvCreateMenuVOB wrote it: without
  // its VOBU map (never made, or the last try refused) or its VOB, or with
  // a VOB shorter than the map, the disc would have a menu cell that leads
  // nowhere.
  if (ctx->titleMenuVobMade) {
    const uint32_t entries = motionMenuMapEntries(ctx->titleMenuVobuMap);
    const uint32_t sectors = measuredSectors(vobPath);
    if (entries == 0 || sectors == 0 ||
        psmux::getBe32(ctx->titleMenuVobuMap + 4 * entries) >= sectors) {
      loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE,
                    "the title menu with motion is flagged as made, but %s", entries == 0 ? "none was made"
                    : sectors == 0 ? "its VOB is missing" : "its VOB is not the one made");
      return qn::failWith(DVD_ERRNO_MODULE, kErrorMenuMissing);
    }
  }
  // VIDEO_TS.VOB, .IFO and .BUP are put in place together, or none of them.
  dvdstep::Step step;

  bool vobWritten = true;
  uint32_t vobSectors = 0;
  SpuBitmap* bitmap = spuNewBitmap(width, height);
  if (bitmap == nullptr) {
    warn();
    vobSectors = writeTitleMenuVob(ctx, vobPath.c_str(), nullptr);
    vobWritten = vobSectors != 0;
  } else {
    if (!ctx->titleMenuVobMade) encodeBackground(ctx);
    uint8_t* chain = nullptr;
    if (ctx->titleMenuSpImage != nullptr) {
      SubPictureSource source{ctx->titleMenuSpImage, 0, false};
      chain = prepareImageSubPicture(ctx, bitmap, source, ctx->titleMenuAspect);
    } else {
      chain = prepareButtonSubPicture(ctx, bitmap, ButtonFrameMenu::VideoManager);
    }
    if (ctx->titleMenuVobMade) {
      vobSectors = measuredSectors(vobPath);
    } else {
      vobSectors = writeTitleMenuVob(ctx, vobPath.c_str(), chain);
      vobWritten = vobSectors != 0;
    }
    std::free(chain);
    spuFreeBitmap(bitmap);
  }

  // An IFO that names no menu, or the menu of an earlier run, is no disc.
  if (!vobWritten) {
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "cannot write %s", vobPath.c_str());
    return qn::failWith(DVD_ERRNO_MODULE, kErrorWrite);
  }
  // Only an IFO written now goes to the backup, never one of an earlier run.
  const bool ifoWritten = writeVmgIfo(ctx, ifoPath.c_str(), vobSectors);
  const bool bupWritten = ifoWritten && copyFile(ifoPath, bupPath);
  if (!ifoWritten || !bupWritten || !step.commit()) {
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "cannot write %s or its backup", ifoPath.c_str());
    return qn::failWith(DVD_ERRNO_MODULE, kErrorWrite);
  }
  return 0;
}
