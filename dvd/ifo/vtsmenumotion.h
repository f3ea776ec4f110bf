// A title set's menu with motion, VTS_nn_0.VOB: a chapter-menu page (or one
// menu without chapter buttons) multiplexed from the host's streams, pages
// appended one after another to the same VOB.
#pragma once
#include <cstdint>

#include "dvdcontext.h"

// Modes of the menu: one page of the chapter menu, or any other value for a
// single menu without chapter buttons.
constexpr int VTS_MENU_CHAPTER_PAGE = 1;
// Flags: bit 0 pieces of 2,097,151 sectors as the file's limit and PCM audio
// even for a ".mp2" name; bit 1 the page is appended to the VOB.
constexpr uint32_t VTS_MENU_LARGE_AND_PCM = 1;
constexpr uint32_t VTS_MENU_APPEND = 2;

// Writes the menu (page counted from 0) and leaves in the disc what the
// title set's IFO needs of it: the menu VOBU map, the VOB's size, and for a
// page its first sector, picture count and the menu's audio word. 0, or -1.
int createVtsMenuVob(DvdContext* disc, const char* videoPath, const char* audioPath, const char* vobPath,
                     const uint8_t* subpicture, int mode, int page, uint32_t flags, const DvdIoCallbacksEx* io);
