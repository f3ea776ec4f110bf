#include "lettrino.h"
#include "qncommon/version.h"

extern const char titleVersionLine[];
const char titleVersionLine[] = "$Id: lettrino.cc,v 2.4006 2016/09/14 11:03:22 qn Exp $";

long titleVersion(long which) { return qn::versionOf(titleVersionLine, which); }
