#include "qncommon/homepath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qn {

const char* homeRoot() {
  const char* root = std::getenv("QNHOME");
  return (root != nullptr && root[0] != '\0') ? root : nullptr;
}

static bool startsWithRoot(const char* path, const char* root) {
  size_t n = std::strlen(root);
  if (std::strncmp(path, root, n) != 0) return false;
  // A root given with its trailing '/' counts as well as one without.
  return path[n] == '/' || (n > 0 && root[n - 1] == '/');
}

int homePath(const char* path, char* out, size_t outSize) {
  if (path == nullptr || out == nullptr || outSize == 0) {
    errno = EINVAL;
    return -1;
  }
  const char* root = homeRoot();
  if (root == nullptr) {
    out[0] = '\0';
    errno = ENOENT;
    return -1;
  }
  size_t need;
  if (startsWithRoot(path, root)) {
    need = std::strlen(path);
    if (need + 1 > outSize) { out[0] = '\0'; errno = ENAMETOOLONG; return -1; }
    std::memcpy(out, path, need + 1);
  } else {
    size_t rootLen = std::strlen(root), pathLen = std::strlen(path);
    need = rootLen + pathLen;
    if (need + 1 > outSize) { out[0] = '\0'; errno = ENAMETOOLONG; return -1; }
    std::memcpy(out, root, rootLen);
    std::memcpy(out + rootLen, path, pathLen + 1);
  }
  return 0;
}

std::string homePath(const std::string& path) {
  const char* root = homeRoot();
  if (root == nullptr) return std::string();
  if (startsWithRoot(path.c_str(), root)) return path;
  return std::string(root) + path;
}

}  // namespace qn
