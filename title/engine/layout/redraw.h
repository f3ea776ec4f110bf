// Box and page redraw of the editor. The screen image shows the page being
// edited: the video frame, every box of the current page over it in z order
// and the edited box on top. The page picture holds the page without the
// edited box, so that a change to that box re-lays and re-draws only the box,
// restores the page picture under it and composes the boxes above it again.
#pragma once

#include <cstdint>

#include "records.h"

// redrawBox flags.
constexpr uint32_t REDRAW_CURSOR = 0x1;
constexpr uint32_t REDRAW_FRAME = 0x2;         // the edited box's frame, 0x408080FF
constexpr uint32_t REDRAW_FRAME_GREEN = 0x4;   // a frame in 0x56A066FF
constexpr uint32_t REDRAW_SHOW = 0x8;          // show the box's rectangle of the screen

void redrawBox(const TitleDocument* doc, TitleBox* box, TitleChar* cursorChar, uint32_t flags);
void refreshCurrentBox();
void redrawPageWithBoxScaled(const TitleDocument* doc, TitleBox* box, int32_t x, int32_t y, int32_t width,
                             int32_t height);
// 1, or 0 for a null box.
int32_t redrawPageForBox(const TitleDocument* doc, TitleBox* previous, TitleBox* box, uint32_t flags);
// 1, or 0 without a current box.
int32_t showPageScaled(const TitleDocument* doc, int32_t x, int32_t y, int32_t width, int32_t height);
void rebuildPagePicture(const TitleDocument* doc, const TitleBox* box);
void rebuildPagePictureBelow(const TitleBox* box);
void redrawAllBoxes();
void composeBoxOutsideRect(const TitleBox* other, const TitleBox* box);
void composeBoxesAbove(const TitleBox* box, int32_t x, int32_t y, int32_t width, int32_t height);
