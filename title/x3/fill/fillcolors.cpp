// The colour model of the colour page and its two kinds of colour files: the
// default-colours file that keeps the five palette buttons from one use of
// the editor to the next, and the 4-byte colour archives. The chroma maths is
// the requester library's, so a hue shown here and one stored through the
// palette requester agree to the unit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../../requesters/vreqcolormaths.h"
#include "filleditor.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "qncommon/homepath.h"
#include "qncommon/safefile.h"
#include "records.h"

namespace {

constexpr const char* kSource = "src\\x3PatternPanel";
constexpr const char* kDefaultsFile = "/programs/lettrino/vexlin3/colors/defcolors.dat";
constexpr int kColorFileMissing = int((0x135u << 16) | 9);

struct Folder {
  const char* path;
  int line;
};
constexpr Folder kDefaultsFolders[] = {
    {"/programs/lettrino", 615},
    {"/programs/lettrino/vexlin3", 636},
    {"/programs/lettrino/vexlin3/colors", 657},
};

constexpr int kCreateWriteLine[5] = {697, 703, 709, 715, 721};
constexpr int kReadLine[5] = {730, 736, 742, 748, 754};
constexpr int kSaveWriteLine[5] = {788, 794, 800, 806, 812};

void warn(int level, int line) { loggerMessage(level, line, kSource, TITLE_MODULE, " "); }

// Writes the five colours as stored words; the index of the first colour not
// written whole, or 5.
int writeColors(int fd, const uint32_t colors[5]) {
  for (int i = 0; i < 5; ++i) {
    uint8_t word[4];
    qn::putLe32(word, colors[i]);
    if (::write(fd, word, 4) != 4) return i;
  }
  return 5;
}

// An existing directory counts as made; a file of that name does not.
bool makeDirectory(const char* path) {
  char full[PATH_MAX];
  if (qn::homePath(path, full, sizeof full) != 0) return false;
  if (::mkdir(full, 0777) == 0) return true;
  struct stat st;
  return errno == EEXIST && ::stat(full, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string archivePath(const char* path) {
  // The requester hands over at most 300 bytes; the name buffer holds 500.
  std::string full = path ? path : "";
  full += ".col";
  return full.size() < 500 ? full : std::string();
}

}  // namespace

const uint32_t kBuiltInDefaultColors[5] = {0x108080FF, 0xEB8080FF, 0x3E80D6FF, 0x3E2A36FF, 0x3ED659FF};

uint16_t hueFromChroma(int8_t u, int8_t v) { return vreq::uvToHue(u, v); }
uint32_t chromaAtHue(uint16_t hue) { return vreq::hueToEdgeUV(hue); }
uint32_t saturationFromChroma(int8_t u, int8_t v, uint16_t hue) { return vreq::uvToSaturation(u, v, hue); }
void chromaFromSaturation(int8_t saturation, uint16_t hue, int8_t* u, int8_t* v) {
  vreq::hueSaturationToUV(saturation, hue, u, v);
}

int32_t alphaPercent(uint8_t alpha) {
  const int32_t q = alpha * 100 / 255, r = alpha * 100 % 255;
  return r >= 127 ? q + 1 : q;
}

uint8_t alphaFromPercent(int32_t percent) {
  const int32_t q = percent * 255 / 100, r = percent * 255 % 100;
  const int32_t a = r >= 50 ? q + 1 : q;
  return static_cast<uint8_t>(a);
}

void loadDefaultColors(FillEditorPanel* panel) {
  std::memcpy(panel->defaultColors, kBuiltInDefaultColors, sizeof panel->defaultColors);
  for (const Folder& folder : kDefaultsFolders) {
    if (!makeDirectory(folder.path)) {
      warn(3, folder.line);
      return;
    }
  }
  char full[PATH_MAX];
  if (qn::homePath(kDefaultsFile, full, sizeof full) != 0) {
    warn(4, 686);
    return;
  }
  FILE* file = std::fopen(full, "r+b");
  if (!file) {
    const int fd = ::open(full, O_WRONLY | O_CREAT, 0600);
    if (fd < 0) {
      warn(4, 686);
      return;
    }
    const int written = writeColors(fd, kBuiltInDefaultColors);
    if (written < 5) warn(4, kCreateWriteLine[written]);
    ::close(fd);
    return;
  }
  for (int i = 0; i < 5; ++i) {
    uint8_t word[4];
    qn::putLe32(word, panel->defaultColors[i]);
    const size_t got = std::fread(word, 1, 4, file);
    // A colour cut short keeps its default in the bytes the file lacks.
    panel->defaultColors[i] = qn::le32At(word);
    if (got != 4) {
      warn(4, kReadLine[i]);
      break;
    }
  }
  std::fclose(file);
}

void saveDefaultColors(FillEditorPanel* panel) {
  char full[PATH_MAX];
  // The file is only ever replaced, never made here: one that is missing or
  // that may not be written stays as it is.
  FILE* file = qn::homePath(kDefaultsFile, full, sizeof full) == 0 ? std::fopen(full, "r+b") : nullptr;
  if (!file) {
    warn(4, 782);
    return;
  }
  // The colours take the first twenty bytes; whatever follows them is kept.
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool read = !std::ferror(file);
  std::fclose(file);
  if (!read) {
    warn(4, kSaveWriteLine[0]);
    return;
  }
  if (bytes.size() < 20) bytes.resize(20);
  for (int i = 0; i < 5; ++i) qn::putLe32(bytes.data() + 4 * i, panel->defaultColors[i]);
  // Written whole or not at all: a failure leaves the old colours, so none is
  // stored but the first.
  if (!qn::replaceFileSafely(full, bytes.data(), bytes.size())) warn(4, kSaveWriteLine[0]);
}

int32_t loadColorFile(const char* path, uint32_t* color) {
  const std::string full = archivePath(path);
  FILE* file = full.empty() || !color ? nullptr : std::fopen(full.c_str(), "rb");
  if (!file) {
    errno = kColorFileMissing;
    return -1;
  }
  uint8_t word[4];
  qn::putLe32(word, *color);
  std::fread(word, 1, 4, file);
  std::fclose(file);
  *color = qn::le32At(word);
  return 0;
}

int32_t saveColorFile(const char* path, uint32_t color, uint8_t alpha) {
  const std::string full = archivePath(path);
  if (full.empty()) return -1;
  uint8_t word[4];
  qn::putLe32(word, (color & 0xFFFFFF00u) | alpha);
  // An archive saved over an older one replaces it whole or not at all.
  return qn::replaceFileSafely(full, word, sizeof word) ? 0 : -1;
}

int32_t deleteColorFile(const char* path) {
  const std::string full = archivePath(path);
  if (full.empty()) return -1;
  return std::remove(full.c_str()) == 0 ? 0 : -1;
}
