#include <cerrno>

#include "logger.h"
#include "qncommon/version.h"
#include "vmotion.h"

static const char vmVersionLine[] = "$Id: vmotion 42.18 2016/10/19 17:19:07 qn Exp $";

long vmVersion(long which) {
  long major = 0, minor = 0;
  if (!qn::parseVersionLine(vmVersionLine, &major, &minor)) return -1;
  if (which == 0) return major;
  if (which == 1) return minor;
  errno = static_cast<int>((major - 256) * 256 + minor);
  loggerMessage(6, __LINE__, "src\\vmotion", 0x1460000, " ");
  errno = 0;
  return major;
}
