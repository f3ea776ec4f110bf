// The RCS-style version line every library carries ("$Id: name major.minor date ...")
// and the parse its version export does.
#pragma once

namespace qn {

// Parses "$Id: %*s %lu.%lu". which 0 gives the major number, 1 the minor number,
// any other value 0; -1 when the line does not yield both numbers.
long versionOf(const char* idLine, long which);

// Reads major and minor; false when the line does not yield both.
bool parseVersionLine(const char* idLine, long* major, long* minor);

}  // namespace qn
