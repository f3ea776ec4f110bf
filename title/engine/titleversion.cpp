#include "lettrino.h"
#include "qncommon/version.h"

// The module's RCS-style line; the operator tag list hands it out too.
extern const char titleVersionLine[];

long titleVersion(long which) { return qn::versionOf(titleVersionLine, which); }
