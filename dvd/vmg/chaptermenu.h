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
// Button colour 1 of the chapter menus (selection, then action; 8 bytes)
// from two highlight colour words.
void putChapterMenuColours(uint8_t* out, uint32_t selectionColour, uint32_t actionColour);
// The buttons of page (1..pages) in the PCI highlight information at hli:
// below interface level 3 the page's chapter buttons and arrows (the arrow
// records as placeChapterArrows leaves them), from level 3 the page's 18
// records with the button mode and, for two units, the letterbox group. With
// xAsStored the records' x is taken as held (x start to x end + 1) at every level.
void putChapterPageButtons(uint8_t* hli, DvdContext* disc, uint32_t page, int units, bool xAsStored);
// The page's sub-picture chain (released with free()), or nullptr.
uint8_t* makeChapterPageSubpicture(DvdContext* disc, int page);
// Writes the menu VOB and records each page's first sector; the sectors
// written, 0 when the file cannot be created.
uint32_t createChapterMenu(DvdContext* disc, const char* path);
