/*
 * Reads major and minor from the version line at each call, so that line is the one place to
 * change them; vmVersion returns either number, or logs both and returns major.
 */
#include <cerrno>

#include "enginecontext.h"
#include "logger.h"
#include "qncommon/version.h"
#include "vmotion.h"

static const char vmVersionLine[] = "$Id: vmotion 42.18 2016/10/19 17:19:07 qn Exp $";

// The version goes into the log through errno: (major - 256) x 256 + minor.
void logEngineVersion() {
  long major = 0, minor = 0;
  if (!qn::parseVersionLine(vmVersionLine, &major, &minor)) return;
  // 42.18 gives (42 - 256) x 256 + 18 = -54766.
  errno = static_cast<int>((major - 256) * 256 + minor);
  loggerMessage(6, __LINE__, "src\\vmotion", VM_MODULE, " ");
  errno = 0;
}

long vmVersion(long which) {
  long major = 0, minor = 0;
  if (!qn::parseVersionLine(vmVersionLine, &major, &minor)) return -1;
  if (which == 0) return major;
  if (which == 1) return minor;
  logEngineVersion();
  return major;
}
