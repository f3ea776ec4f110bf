// Menu stills: a host picture encoded as one MPEG-2 intra frame.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "qndvdvideo.h"

// An encoded still: an MPEG-2 elementary stream of one intra picture followed
// by the sequence end code 00 00 01 B7, which the size counts.
struct MenuStill {
  uint32_t size;
  uint32_t reserved;  // stays zero
  uint8_t* data;
};

MenuStill* menuStillNew();
int menuStillFree(MenuStill* still);
// Always 0; on failure the still stays empty (size 0, no data). With no image
// a default picture of the disc's standard is encoded.
int menuStillEncode(const DvdContext* disc, const DvdImage* image, MenuStill* still);
// Replaces the disc's encoded title-menu still; -1 when the copy cannot be allocated.
int menuStillEncodeTitleMenu(DvdContext* disc, const DvdImage* image);
// Forwards FFmpeg's log lines to the system log while an encoding runs.
void ffmpegLogCallback(void* context, int level, const char* format, va_list args);
// Forgets the last forwarded format and the repeat count (test hook).
void ffmpegLogReset();
