#include <cstdio>

#include "qndvdvideo.h"

static const char dvdvVersionLine[] =
    "$Id: dvdvideo.cc,v 8.3 2016/05/24 14:31:07 qn Exp qn $";

long dvdvVersion(long which) {
  unsigned long major = 0, minor = 0, hour = 0;
  // The third number is the hour of the line's time stamp.
  if (std::sscanf(dvdvVersionLine, "$Id: %*s %lu.%lu %*s %lu", &major, &minor, &hour) != 3) return -1;
  if (which == 0) return static_cast<long>(major);
  if (which == 1) return static_cast<long>(minor);
  if (which == -1) return static_cast<long>(hour);
  return 0;
}
