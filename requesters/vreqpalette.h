// The palette requester's colour files, "<path>.col": one little-endian u32,
// Y U V in bits 31-8 and the opacity byte in bits 7-0.
#pragma once
#include <cstdint>

#include "qnvelmgui.h"

namespace vreq {

// 0, or -1 with errno 0x1350009 when the file does not open for reading. The
// bytes a short file holds go over the low bytes of *colourOut.
int readColourFile(const char* path, YuvaColor* colourOut);
// 0, or -1; a file not written whole is removed.
int writeColourFile(const char* path, YuvaColor colour, uint8_t opacity);
// The result of removing the file.
int deleteColourFile(const char* path);

}  // namespace vreq
