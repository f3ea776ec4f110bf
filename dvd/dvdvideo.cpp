// The disc model and the exports that build and query it.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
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
// A path to be cleaned is shorter than this.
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

// Directories deeper than this below the cleaned one are left as they are:
// each level holds a descriptor open while its entries are removed.
constexpr int kCleanDepthMax = 256;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the directory `target` is the root, or the user's home, the working
// directory or a folder that holds either: emptying it would take what the
// user keeps. Each is climbed through ".." from the folder itself, so that
// links on the way are seen as the system resolves them.
bool isProtectedFolder(const struct stat& target) {
  struct stat root;
  if (stat("/", &root) != 0 || sameFile(root, target)) return true;
  const char* starts[3] = {std::getenv("HOME"), nullptr, "."};
  passwd entry;
  passwd* found = nullptr;
  char names[4096];
  if (getpwuid_r(getuid(), &entry, names, sizeof names, &found) == 0 && found != nullptr) starts[1] = found->pw_dir;
  for (const char* start : starts) {
    if (start == nullptr || start[0] == '\0') continue;
    int fd = open(start, O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < 4096; ++level) {
      struct stat here;
      if (fstat(fd, &here) != 0) break;
      if (sameFile(here, target)) {
        close(fd);
        return true;
      }
      const int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = up;
      struct stat above;
      // The root is its own parent: the climb ends there.
      if (fd >= 0 && fstat(fd, &above) == 0 && sameFile(above, here)) break;
    }
    if (fd >= 0) close(fd);
  }
  return false;
}

// Whether path names an existing folder that must never be emptied; a path
// that does not resolve names nothing to remove yet.
bool namesProtectedFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && isProtectedFolder(st);
}

// Empties the directory open at dirFd (which it takes over), depth first.
// Every entry is reached relative to its own folder's descriptor and examined
// without following links, so a symbolic link is removed itself, and a folder
// swapped for a link meanwhile is never entered: nothing outside the tree is
// reached.
void cleanDirectory(int dirFd, int depth) {
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return;
  }
  const int here = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(here, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      unlinkat(here, entry->d_name, 0);
      continue;
    }
    if (depth >= kCleanDepthMax) {
      loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
      continue;
    }
    const int child = openat(here, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    struct stat opened;
    // Only the folder that was examined is emptied, not one put in its place.
    if (fstat(child, &opened) == 0 && sameFile(opened, st)) {
      cleanDirectory(child, depth + 1);
      unlinkat(here, entry->d_name, AT_REMOVEDIR);
    } else {
      close(child);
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
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= kCleanPathMax) {
    setErrno(3);
    return -1;
  }
  // The path itself is only walked when it is a real directory, not a link to one.
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (namesProtectedFolder(path)) {
      setErrno(3);
      return -1;
    }
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || isProtectedFolder(st)) {
    close(fd);
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
    setErrno(3);
    return -1;
  }
  cleanDirectory(fd, 0);
  return 0;
}

int dvdvCleanDVD(DvdContext* ctx) {
  if (ctx == nullptr) return 0;
  dvdReleaseOwned(ctx);
  dvdInitContext(ctx);
  const char* root = library().imagePath;
  // An image path that came to name the root, the home or a folder above
  // them is neither emptied nor given the disc's folders.
  if (dvdvCleanPath(root) != 0) return -1;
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
  // The image path is emptied by every disc job: one that resolves to the
  // root, the home or a folder above them is refused here already.
  if (namesProtectedFolder(path)) {
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " ");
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
