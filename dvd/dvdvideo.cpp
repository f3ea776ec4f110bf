// The disc model and the exports that build and query it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvdcontext.h"
#include "logger.h"
#include "memdbg.h"
#include "menuimg_codec.h"
#include "qncommon/moderr.h"

#define LOG_SOURCE "src\\dvdvideo"

const char DVD_PROVIDER_ID[] = "QNSYSTEM DVDVIDEO AUTHOR 8.3";
static_assert(sizeof DVD_PROVIDER_ID == 29, "the provider id is 28 characters and a terminator");

namespace {

constexpr char kInitialImagePath[] = "/programs/burnova/data";
// Directory paths of the clean-up walk stay below this length.
constexpr size_t kCleanPathMax = 4096;

struct LibraryState {
  char imagePath[DVD_LIBRARY_PATH_BYTES];
  DvdDefaultStandard standard;
};

LibraryState& library() {
  static LibraryState state = [] {
    LibraryState s{};
    std::snprintf(s.imagePath, sizeof s.imagePath, "%s", kInitialImagePath);
    s.standard = {0, 25, 12};
    return s;
  }();
  return state;
}

void setErrno(uint32_t n) { errno = qn::moduleError(DVD_ERRNO_MODULE, n); }

bool wideFits(const XCHAR* s, size_t units) {
  for (size_t i = 0; i < units; ++i)
    if (s[i] == 0) return true;
  return false;
}

void setPal(DvdVideoMode& m) {
  m.standard = 0;
  m.framesPerSecond = 25;
  m.gopLength = 12;
  m.frameDuration = 3600;
  m.frameRate100 = 2500;
  m.divisor = 100;
}

bool isRootOrEmpty(const char* path) {
  if (path[0] == '\0') return true;
  for (const char* p = path; *p; ++p)
    if (*p != '/') return false;
  return true;
}

// Empties the directory at path, depth first. Entries are examined with lstat
// so that a symbolic link is removed itself and never followed; the directory
// is opened with O_NOFOLLOW so that one swapped for a link meanwhile is not
// entered either.
void cleanDirectory(const std::string& path, int depth) {
  // A tree deeper than any path we would build cannot be below the bound anyway.
  if (depth > 256) return;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    std::string child = path;
    if (child.back() != '/') child += '/';
    child += entry->d_name;
    if (child.size() >= kCleanPathMax) {
      loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
      continue;
    }
    struct stat st;
    if (lstat(child.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      cleanDirectory(child, depth + 1);
      rmdir(child.c_str());
    } else {
      unlink(child.c_str());
    }
  }
  closedir(dir);
}

}  // namespace

const char* dvdLibraryImagePath() { return library().imagePath; }
DvdDefaultStandard dvdDefaultStandard() { return library().standard; }

void dvdResetLibraryState() {
  LibraryState& s = library();
  std::snprintf(s.imagePath, sizeof s.imagePath, "%s", kInitialImagePath);
  s.standard = {0, 25, 12};
}

void dvdReleaseOwned(DvdContext* ctx) {
  std::free(ctx->titleMenuStillData);
  ctx->titleMenuStillData = nullptr;
  ctx->titleMenuStillSize = 0;
  std::free(ctx->titleMenuVobuMap);
  ctx->titleMenuVobuMap = nullptr;
  for (int p = 0; p < DVD_MENU_PAGES; ++p) {
    if (ctx->pageBackgrounds[p] != nullptr) menuStillFree(ctx->pageBackgrounds[p]);
    ctx->pageBackgrounds[p] = nullptr;
    std::free(ctx->pageSubPictures[p]);
    ctx->pageSubPictures[p] = nullptr;
  }
  std::free(ctx->menuVobuMap);
  ctx->menuVobuMap = nullptr;
}

void dvdInitContext(DvdContext* ctx) {
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  std::memcpy(ctx->providerId, DVD_PROVIDER_ID, sizeof DVD_PROVIDER_ID);
  setPal(ctx->videoMode);
  ctx->videoMode.aspect = 0;
  ctx->chapters[0] = 0;
  for (int i = 1; i < DVD_CHAPTER_ENTRIES; ++i) ctx->chapters[i] = DVD_CHAPTER_EMPTY;
  ctx->chapterCount = 1;
  ctx->chaptersPerPage = 6;
  ctx->titleMenuLength = 12;
  ctx->titleMenuActionColour = DVD_INITIAL_ACTION_COLOUR;
  ctx->titleMenuSelectionColour = DVD_INITIAL_SELECTION_COLOUR;
  ctx->pageActionColour = DVD_INITIAL_ACTION_COLOUR;
  ctx->pageSelectionColour = DVD_INITIAL_SELECTION_COLOUR;
  ctx->titleMenuFrameWidth = 8;
  ctx->pageFrameWidth = 8;
  ctx->angleWord1 = 1;
  ctx->angleWord2 = 24;
}

DvdContext* dvdvNewDVD(void) {
  // Only the release build of the memory-debug library answers 16 here.
  if (memdbgInfo(MEMDBG_INFO_BUILD) / 4 != 4) {
    loggerMessage(0, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    setErrno(1);
    return nullptr;
  }
  auto* ctx = static_cast<DvdContext*>(std::malloc(sizeof(DvdContext)));
  if (ctx == nullptr) {
    setErrno(2);
    return nullptr;
  }
  dvdInitContext(ctx);
  return ctx;
}

void dvdvDeleteDVD(DvdContext* ctx) {
  if (ctx == nullptr) return;
  dvdReleaseOwned(ctx);
  std::free(ctx);
}

int dvdvCleanPath(const char* path) {
  if (path == nullptr || isRootOrEmpty(path) || std::strlen(path) >= kCleanPathMax) {
    setErrno(3);
    return -1;
  }
  struct stat st;
  // The path itself is only walked when it is a real directory, not a link to one.
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  cleanDirectory(path, 0);
  return 0;
}

int dvdvCleanDVD(DvdContext* ctx) {
  if (ctx == nullptr) return 0;
  dvdReleaseOwned(ctx);
  dvdInitContext(ctx);
  const char* root = library().imagePath;
  dvdvCleanPath(root);
  char dir[DVD_LIBRARY_PATH_BYTES + 16];
  std::snprintf(dir, sizeof dir, "%s/AUDIO_TS", root);
  mkdir(dir, 0777);
  std::snprintf(dir, sizeof dir, "%s/VIDEO_TS", root);
  mkdir(dir, 0777);
  return 0;
}

int dvdvSetImagePath(DvdContext* ctx, const char* path) {
  if (path == nullptr || std::strlen(path) >= DVD_LIBRARY_PATH_BYTES) {
    setErrno(4);
    return -1;
  }
  std::memcpy(library().imagePath, path, std::strlen(path) + 1);
  if (ctx != nullptr) std::memcpy(ctx->imagePath, path, std::strlen(path) + 1);
  return 0;
}

int dvdvIsCustomDVD(DvdContext* ctx) {
  if (ctx == nullptr) return 1;
  return std::memcmp(ctx->providerId, DVD_PROVIDER_ID, sizeof DVD_PROVIDER_ID) == 0 ? 0 : 1;
}

int dvdvSetDiscName(DvdContext* ctx, const XCHAR* name) {
  if (ctx == nullptr || name == nullptr || !wideFits(name, DVD_NAME_UNITS)) {
    setErrno(4);
    return -1;
  }
  xcsncpy(ctx->discName, name, DVD_NAME_UNITS);
  return 0;
}

int dvdvSetTitleCount(DvdContext* ctx, int n) {
  if (ctx == nullptr || n < 0 || n > DVD_MAX_TITLES) {
    setErrno(5);
    return -1;
  }
  ctx->titleCount = static_cast<uint32_t>(n);
  return 0;
}

DvdTitleRecord* dvdvGetTitleObject(DvdContext* ctx, int n) {
  if (ctx == nullptr) return nullptr;
  if (n == -1) return &ctx->titles[0];
  if (n < 1 || n > DVD_MAX_TITLES) return nullptr;
  return &ctx->titles[n];
}

int dvdvSetTitleName(DvdContext* ctx, int n, const XCHAR* name) {
  if (ctx == nullptr || n < 1 || n > DVD_MAX_TITLES || name == nullptr || !wideFits(name, DVD_NAME_UNITS)) {
    setErrno(5);
    return -1;
  }
  xcsncpy(ctx->titles[n].name, name, DVD_NAME_UNITS);
  return 0;
}

int dvdvInsertTitle(DvdContext* ctx, int n, const XCHAR* name) {
  if (ctx == nullptr || n < 1 || n > DVD_MAX_TITLES || static_cast<uint32_t>(n) > ctx->titleCount + 1 ||
      ctx->titleCount >= DVD_MAX_TITLES || name == nullptr || !wideFits(name, DVD_NAME_UNITS)) {
    setErrno(5);
    return -1;
  }
  for (int i = DVD_MAX_TITLES - 1; i >= n; --i) ctx->titles[i + 1] = ctx->titles[i];
  xcsncpy(ctx->titles[n].name, name, DVD_NAME_UNITS);
  ctx->titleCount += 1;
  layoutTitleButtons(ctx);
  return 0;
}

int dvdvRemoveTitle(DvdContext* ctx, int n) {
  if (ctx == nullptr || n < 1 || n > DVD_MAX_TITLES || static_cast<uint32_t>(n) > ctx->titleCount) {
    setErrno(5);
    return -1;
  }
  for (int i = n; i < DVD_MAX_TITLES; ++i) ctx->titles[i] = ctx->titles[i + 1];
  ctx->titleCount -= 1;
  layoutTitleButtons(ctx);
  return 0;
}

int dvdvResetChapters(DvdContext* ctx) {
  if (ctx == nullptr) {
    setErrno(6);
    return -1;
  }
  ctx->chapterCount = 1;
  ctx->menuPageCount = 0;
  ctx->chapters[0] = 0;
  for (int i = 1; i < DVD_CHAPTER_ENTRIES; ++i) ctx->chapters[i] = DVD_CHAPTER_EMPTY;
  return 0;
}

int dvdvAddChapter(DvdContext* ctx, uint32_t frame) {
  if (ctx == nullptr || ctx->chapters[DVD_CHAPTER_ENTRIES - 1] != DVD_CHAPTER_EMPTY) {
    setErrno(6);
    return -1;
  }
  uint64_t gop = ctx->videoMode.gopLength ? ctx->videoMode.gopLength : 1;
  uint64_t rounded = (frame + gop - 1) / gop * gop;
  // A start that would round onto the empty-entry mark cannot be stored.
  if (rounded >= DVD_CHAPTER_EMPTY) {
    setErrno(7);
    return -1;
  }
  auto value = static_cast<uint32_t>(rounded);
  int at = 1;
  while (at < DVD_CHAPTER_ENTRIES - 1 && ctx->chapters[at] < value) ++at;
  for (int i = DVD_CHAPTER_ENTRIES - 1; i > at; --i) ctx->chapters[i] = ctx->chapters[i - 1];
  ctx->chapters[at] = value;
  ctx->chapterCount += 1;
  return 0;
}

int dvdvSetTitleDimension(DvdContext* ctx, int width, int height) {
  if (ctx == nullptr) {
    setErrno(6);
    return -1;
  }
  ctx->titleWidth = static_cast<uint32_t>(width);
  ctx->titleHeight = static_cast<uint32_t>(height);
  return 0;
}

int dvdvSetVideoMode(DvdContext* ctx, uint32_t mode) {
  if (ctx == nullptr) {
    library().standard = mode == 1 ? DvdDefaultStandard{1, 30, 15} : DvdDefaultStandard{0, 25, 12};
    return 0;
  }
  DvdVideoMode& m = ctx->videoMode;
  if ((mode & 3) == 1) {
    m.standard = 1;
    m.framesPerSecond = 30;
    m.gopLength = 15;
    m.frameDuration = 3003;
    m.frameRate100 = 2997;
    m.divisor = 100;
    ctx->angleWord2 = 30;
  } else {
    setPal(m);
    ctx->angleWord2 = 24;
  }
  uint32_t wide = mode & 0x0C;
  m.aspect = wide == 4 ? 1 : wide == 8 ? 2 : 0;
  ctx->film = mode & 0x80;
  return 0;
}

int dvdvSetAudioMode(DvdContext* ctx, uint32_t mode) {
  if (ctx == nullptr) {
    setErrno(6);
    return -1;
  }
  ctx->audioMode = mode != 0 ? 1 : 0;
  return 0;
}

uint32_t dvdvGetVolumeSize(DvdContext* ctx) { return ctx == nullptr ? 0 : ctx->volumeSize; }

int dvdvSetTitleMenuImage(DvdContext* ctx, const DvdImage* image) {
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
  if (ctx == nullptr) {
    setErrno(6);
    return -1;
  }
  ctx->titleMenuImage = image;
  if (image == nullptr) {
    std::free(ctx->titleMenuStillData);
    ctx->titleMenuStillData = nullptr;
    ctx->titleMenuStillSize = 0;
  }
  return 0;
}

int dvdvSetTitleMenuSPImage(DvdContext* ctx, const DvdSpImage* spImage) {
  if (ctx == nullptr) {
    setErrno(6);
    return -1;
  }
  ctx->titleMenuSpImage = spImage;
  return 0;
}
