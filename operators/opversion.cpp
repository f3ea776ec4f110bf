#include <cerrno>

#include "logger.h"
#include "opbridge.h"
#include "qncommon/version.h"

namespace opb {
extern const char opVersionLine[];
const char opVersionLine[] = "$Id: opbridge 20.9 2016/08/30 09:12:51 qn Exp $";
}  // namespace opb

long opVersion(long which) {
  long major = 0, minor = 0;
  if (!qn::parseVersionLine(opb::opVersionLine, &major, &minor)) return -1;
  if (which == 0) return major;
  if (which == 1) return minor;
  // The log event carries the version in errno for the length of the call.
  errno = static_cast<int>(major * 256 + minor - 65536);
  loggerMessage(6, __LINE__, "src\\opbridge", 0x1480000, " ");
  errno = 0;
  return major;
}
