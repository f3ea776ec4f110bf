#include "qncommon/version.h"

#include <cstdio>

namespace qn {

bool parseVersionLine(const char* idLine, long* major, long* minor) {
  if (idLine == nullptr) return false;
  long a = 0, b = 0;
  if (std::sscanf(idLine, "$Id: %*s %ld.%ld", &a, &b) != 2) return false;
  *major = a;
  *minor = b;
  return true;
}

long versionOf(const char* idLine, long which) {
  long major = 0, minor = 0;
  if (!parseVersionLine(idLine, &major, &minor)) return -1;
  if (which == 0) return major;
  if (which == 1) return minor;
  return 0;
}

}  // namespace qn
