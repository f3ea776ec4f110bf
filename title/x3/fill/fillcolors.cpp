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

#include "../../../requesters/vreqcolormaths.h"
#include "filleditor.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "qncommon/homepath.h"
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
  FILE* file = qn::homePath(kDefaultsFile, full, sizeof full) == 0 ? std::fopen(full, "r+b") : nullptr;
  if (!file) {
    warn(4, 782);
    return;
  }
  for (int i = 0; i < 5; ++i) {
    uint8_t word[4];
    qn::putLe32(word, panel->defaultColors[i]);
    if (std::fwrite(word, 1, 4, file) != 4) {
      warn(4, kSaveWriteLine[i]);
      break;
    }
  }
  std::fclose(file);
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
  FILE* file = full.empty() ? nullptr : std::fopen(full.c_str(), "wb");
  if (!file) return -1;
  uint8_t word[4];
  qn::putLe32(word, (color & 0xFFFFFF00u) | alpha);
  const bool whole = std::fwrite(word, 1, 4, file) == 4;
  // A short write often shows only when the buffer is flushed.
  const bool closed = std::fclose(file) == 0;
  if (!whole || !closed) {
    std::remove(full.c_str());
    return -1;
  }
  return 0;
}

int32_t deleteColorFile(const char* path) {
  const std::string full = archivePath(path);
  if (full.empty()) return -1;
  return std::remove(full.c_str()) == 0 ? 0 : -1;
}
