// dvdvCreateVTS: one title set from the disc model. It names the files,
// chooses the menu, runs the title multiplexer with the VTS IFO writer, and
// either copies the IFO to the BUP or removes every file the call wrote.
#include "createvts.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "chaptermenu.h"
#include "dvdio.h"
#include "stepfiles.h"
#include "stillmenu.h"
#include "vtsifo.h"

#define LOG_SOURCE "src\\createvts"

namespace {

constexpr uint32_t kErrorArguments = 10;
constexpr uint32_t kErrorMenu = 11;
constexpr uint32_t kErrorTitle = 12;
constexpr uint32_t kErrorBackup = 13;
constexpr uint32_t kErrorChapterMenu = 14;
constexpr uint32_t kErrorPlace = 15;
constexpr int kMaxPieces = 9;

std::string titleSetName(const char* dir, int vtsn, int part, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02d_%d.%s", vtsn, part, extension);
  return std::string(dir) + name;
}

// Copies the IFO to the BUP in 2,048-byte blocks; false on any short read,
// short write or failed close.
bool copyToBackup(const std::string& ifo, const std::string& bup) {
  // The IFO of this step may still wait beside its final name.
  FILE* in = std::fopen(dvdstep::currentName(ifo).c_str(), "rb");
  if (in == nullptr) return false;
  DvdNewFile backup(bup.c_str());
  FILE* out = backup.get();
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  bool ok = true;
  std::vector<unsigned char> block(DVD_SECTOR);
  size_t copied = 0;
  for (;;) {
    size_t got = std::fread(block.data(), 1, block.size(), in);
    if (got > 0 && std::fwrite(block.data(), 1, got, out) != got) ok = false;
    copied += got;
    if (!ok || got < block.size()) break;
  }
  if (std::ferror(in) || copied == 0 || copied % DVD_SECTOR != 0) ok = false;
  std::fclose(in);
  return ok && backup.commit();
}

void removeFile(const std::string& path) {
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "cannot remove %s", path.c_str());
  }
}

void removePieces(const char* dir, int vtsn) {
  for (int piece = 1; piece <= kMaxPieces; ++piece) removeFile(titleSetName(dir, vtsn, piece, "VOB"));
}

// A menu with motion belongs to the title set whose IFO now describes it;
// the next title set writes or brings its own.
void forgetMotionMenu(DvdContext* ctx) {
  std::free(ctx->menuVobuMap);
  ctx->menuVobuMap = nullptr;
  ctx->menuVobSectors = 0;
  ctx->menuPageCount = 0;
  ctx->menuAudio = 0;
  std::fill(std::begin(ctx->pageFrames), std::end(ctx->pageFrames), 0u);
}

}  // namespace

int writeTitleSetIfo(const TitleIfoJob& job) {
  if (job.tables == nullptr) return qn::failWith(DVD_ERRNO_MODULE, kErrorTitle);
  VtsTitleTables title{};
  title.menuSectors = job.menuSectors;
  title.titleSectors = job.tables->totalSectors;
  title.pictures = job.tables->pictures;
  title.vobuSector = job.tables->navSectors;
  title.vobuFirstPicture = job.tables->vobuFirstPicture;
  // An audio file the second pass could not open leaves the title without a stream.
  if (job.tables->audio && job.audio != psmux::AudioKind::None) {
    title.audioWord = job.audio == psmux::AudioKind::Lpcm ? 0x8001 : 0x4001;
    title.audioStreams = job.tables->audioStreams;
  }
  if (job.angles > 0) {
    // An angle block lasts as long as one angle: every angle holds the same
    // whole units of pictures.
    title.pictures = job.tables->pictures / job.angles;
    std::vector<uint8_t> image;
    if (buildAngleVtsIfo(job.disc, title, job.angles, image) != 0) return -1;
    return writeIfoImage(image, job.ifo);
  }
  return writeVtsIfoFile(job.disc, title, job.ifo);
}

int produceTitleSet(DvdContext* ctx, const char* dir, int vtsn, bool stillMenu, bool hostFiles,
                    const TitleStep& title) {
  if (ctx == nullptr || dir == nullptr || vtsn < 1 || vtsn > DVD_MAX_TITLES) {
    return qn::failWith(DVD_ERRNO_MODULE, kErrorArguments);
  }
  const std::string menuVob = titleSetName(dir, vtsn, 0, "VOB");
  const std::string ifo = titleSetName(dir, vtsn, 0, "IFO");
  const std::string bup = titleSetName(dir, vtsn, 0, "BUP");
  const std::string titleVob = titleSetName(dir, vtsn, 1, "VOB");

  // Every file of the set is written new and put in place when the whole
  // set is done; a set that fails leaves the one before it as it was.
  dvdstep::Step step;
  // Pieces of an earlier, longer title set must not stay beside this one.
  // Written in place, they go now; new pieces remove them once renamed in.
  if (hostFiles) removePieces(dir, vtsn);

  uint32_t menuSectors = 0;
  bool menuWritten = false;
  uint32_t failure = 0;
  if (ctx->menuVobuMap != nullptr && !stillMenu) {
    menuSectors = ctx->menuVobSectors;
  } else if (ctx->pageBackgrounds[0] != nullptr && !stillMenu) {
    // Chapter-menu pages: one VOBU a page; the menu tables take the pages'
    // first sectors from the disc.
    menuSectors = createChapterMenu(ctx, menuVob.c_str());
    menuWritten = true;
    if (menuSectors == 0) {
      loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "cannot write the chapter menu %s", menuVob.c_str());
      failure = kErrorChapterMenu;
    }
  } else {
    // The angle block is the title set that always takes the still menu; its
    // IFO has menu attributes of its own.
    const uint16_t menuAttributes = stillMenu ? angleMenuVideoAttributes(ctx) : vtsMenuVideoAttributes(ctx);
    menuSectors = createStillVtsMenu(ctx, menuVob.c_str(), psmux::mpegAspectCode(menuAttributes));
    menuWritten = true;
  }
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "title set %d: menu of %u sectors", vtsn, menuSectors);

  if (menuSectors == 0) {
    if (failure == 0) failure = kErrorMenu;
  } else {
    setTitleIfoWriter(writeTitleSetIfo);
    if (title(menuSectors, titleVob.c_str(), ifo.c_str()) != 0) {
      failure = kErrorTitle;
    } else if (!copyToBackup(ifo, bup)) {
      loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "cannot copy %s to the backup", ifo.c_str());
      failure = kErrorBackup;
    }
  }
  if (failure == 0 && !step.commit()) {
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "cannot put title set %d in place", vtsn);
    failure = kErrorPlace;
  }
  if (failure != 0) {
    // Through the host's file table the pieces were written in place over
    // the set before, which is gone: none of its files may stay. With the
    // library's own functions the new files go with the step, and the set
    // before stays whole.
    if (hostFiles) {
      removeFile(ifo);
      removeFile(bup);
      removePieces(dir, vtsn);
      if (menuWritten) removeFile(menuVob);
    }
    return qn::failWith(DVD_ERRNO_MODULE, failure);
  }
  ctx->titles[0].lengthFrames = ctx->lastTitleSetFrames;
  if (ctx->menuVobuMap != nullptr) forgetMotionMenu(ctx);
  return 0;
}

int dvdvCreateVTS(DvdContext* ctx, const char* videoPath, const char* audioPath, const char* dir, int vtsn,
                  const DvdIoCallbacks* io) {
  if (videoPath == nullptr) return qn::failWith(DVD_ERRNO_MODULE, kErrorArguments);
  return produceTitleSet(ctx, dir, vtsn, false, io != nullptr, [&](uint32_t menuSectors, const char* vob, const char* ifo) {
    return createTitleVts(ctx, videoPath, audioPath, vob, ifo, menuSectors, io);
  });
}
