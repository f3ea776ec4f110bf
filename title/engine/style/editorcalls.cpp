// Stand-ins for the editor's calls while the engine is linked without the
// editor's GUI or the box and page stage: their own definitions take the
// place of these when linked in.
#include "editorcalls.h"

#include <cstdio>
#include <cstring>
#include <string>

// Without a requester no one can agree to a question: it counts as declined,
// so nothing is replaced unasked.
__attribute__((weak)) int32_t showMessageRequester(uint32_t, uint32_t, uint32_t) { return 0; }

namespace {

// The stock folder of an old category: its name without the "_0000" number.
std::string stockFolder(const char* category) {
  std::string folder = category ? category : "";
  const size_t number = folder.rfind('_');
  if (number != std::string::npos && folder.size() - number == 5) folder.resize(number);
  return folder;
}

}  // namespace

__attribute__((weak)) void mapLegacyTexturePath(char* out, const char* category, const char* file) {
  if (!out) return;
  std::snprintf(out, LEGACY_PATH_SIZE_MIN, "/imagepool/color/vexlin3ip/%s/%s", stockFolder(category).c_str(),
                file ? file : "");
}

__attribute__((weak)) void mapLegacyMaskPath(char* out, const char* category, const char* file) {
  if (!out) return;
  std::snprintf(out, LEGACY_PATH_SIZE_MIN, "/imagepool/alpha/vexlin3ip/%s/%s", stockFolder(category).c_str(),
                file ? file : "");
}
