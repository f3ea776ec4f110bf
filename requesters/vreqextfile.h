// Helpers of the system file dialogs, shared with the user font installation.
#pragma once
#include <cstddef>
#include <string>

#include "xchar.h"

namespace vreq {

// The 8-bit paths of the dialogs: 259 bytes and a terminator.
constexpr size_t kExtFilePathBytes = 260;

// A wide text of the library as the platform's wide string.
std::wstring toPlatformText(const XCHAR* text);
// The platform's wide path in the process code page into out (size bytes):
// its length, or -1 (out empty) when the code page cannot express it or it
// does not fit whole.
int platformPathTo8Bit(const wchar_t* wide, char* out, size_t size);
void backslashesToSlashes(char* s);
// The directory of a request: as it stands with the absolute option or when it
// holds QNHOME, else below QNHOME; without a trailing '/'.
std::string resolveExtFileDirectory(const char* directory, bool absolute);

}  // namespace vreq
