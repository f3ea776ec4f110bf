/*
 * Answers version queries by handing a fixed identification line to the shared helper.
 */
#include "qnftsupport.h"
#include "qncommon/version.h"

static const char ftspVersionLine[] = "$Id: qnftsupport 5.6 2014/03/20 15:08:44 qn Exp $";

long ftspVersion(long which) { return qn::versionOf(ftspVersionLine, which); }
