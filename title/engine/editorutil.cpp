#include "editorutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "records.h"
#include "logger.h"
#include "qncommon/homepath.h"

namespace {

// The path below the root, or false (errno set) when QNHOME is unset or the
// joined path does not fit.
bool homePathOf(const char* path, char (&out)[PATH_MAX]) {
  if (!path) {
    errno = EINVAL;
    return false;
  }
  return qn::homePath(path, out, sizeof out) == 0;
}

}  // namespace

FILE* openHomeFile(const char* path, const char* mode) {
  char full[PATH_MAX];
  if (!mode || !homePathOf(path, full)) return nullptr;
  return std::fopen(full, mode);
}

int32_t makeHomeDir(const char* path) {
  char full[PATH_MAX];
  if (!homePathOf(path, full)) return -1;
  if (mkdir(full, 0777) == 0 || errno == EEXIST) return 0;
  return -1;
}

int32_t removeHomeDir(const char* path) {
  char full[PATH_MAX];
  if (!homePathOf(path, full)) return -1;
  return rmdir(full);
}

int32_t removeHomeFile(const char* path) {
  char full[PATH_MAX];
  if (!homePathOf(path, full)) return -1;
  return std::remove(full);
}

int32_t roundToInt(double d) {
  // Out-of-range and NaN values saturate rather than overflow the conversion.
  double r = d >= 0 ? d + 0.5 : d - 0.5;
  if (!(r > double(INT32_MIN) - 1.0)) return d != d ? 0 : INT32_MIN;
  if (!(r < double(INT32_MAX) + 1.0)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

uint32_t getNodePosition(const NodeList* list, const Node* node) {
  if (!list || !node) return 0;
  return findNodePosition(list, node);
}

void fitDocumentToArea(TitleDocument* doc, uint16_t width, uint16_t height, int32_t a, int32_t b, int32_t c,
                       int32_t d, int16_t areaWidth, int16_t areaHeight) {
  if (!doc) {
    loggerMessage(3, __LINE__, "src\\util", TITLE_MODULE, " ");
    return;
  }
  int32_t w = width;
  int32_t h = height;
  opCalcDims(&w, &h, a, b, c, d, 0);
  // A zero frame size would make the scales infinite; the document keeps its
  // scales then and takes only the placement.
  if (width) doc->scaleX = double(w) / width;
  if (height) doc->scaleY = double(h) / height;
  doc->offsetX = (areaWidth - w) / 2;
  doc->offsetY = (areaHeight - h) / 2;
  doc->displayedWidth = w;
  doc->displayedHeight = h;
}
