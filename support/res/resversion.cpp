#include "qnvelmres.h"
#include "qncommon/version.h"

static const char resVersionLine[] = "$Id: qnvelmres 8.2 2015/06/11 10:42:17 qn Exp $";

long resVersion(long which) { return qn::versionOf(resVersionLine, which); }
