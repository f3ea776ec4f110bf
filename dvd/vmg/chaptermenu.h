// The chapter menu of a title set: one still page per group of chapters,
// written as VTS_nn_0.VOB with one VOBU a page.
#pragma once
#include <cstdint>

#include "dvdcontext.h"
#include "spu_codec.h"

// Sets the arrow records for page (1..pages): 1, or 0 for a page outside the
// menu or a menu of one page.
int placeChapterArrows(DvdContext* disc, int page);
void drawChapterLeftArrow(SpuBitmap* bitmap, int x, int y, int width, int height);
void drawChapterRightArrow(SpuBitmap* bitmap, int x, int y, int width, int height);
// The page's sub-picture chain (released with free()), or nullptr.
uint8_t* makeChapterPageSubpicture(DvdContext* disc, int page);
// Writes the menu VOB and records each page's first sector; the sectors
// written, 0 when the file cannot be created.
uint32_t createChapterMenu(DvdContext* disc, const char* path);
