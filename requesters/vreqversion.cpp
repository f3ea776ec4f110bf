#include "qncommon/version.h"
#include "qnvelmreq.h"

static const char vreqVersionLine[] = "$Id: velmreq.cc 117.137 2016/11/02 13:25:09 qn Exp $";

long vreqVersion(long which) { return qn::versionOf(vreqVersionLine, which); }
