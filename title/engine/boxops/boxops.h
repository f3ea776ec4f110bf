// Operations of the editor's GUI loops on the boxes of the current page:
// picking by point, the stacking order, editing a box background with the
// requester of its fill type, putting a box back on the screen, and the
// short text and one-line preview of a box.
#pragma once

#include <cstdint>

#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "records.h"


// applyBoxBackground flags.
constexpr uint32_t BOX_BACKGROUND_EDIT = 0x1;
constexpr uint32_t BOX_BACKGROUND_REDRAW = 0x2;

// Size of getBoxText's buffer in code units, the terminating 0 included.
constexpr size_t BOX_TEXT_SIZE = 16;

// The box under (x, y) from the top of the page down; null over an open
// panel, over no box, or when that box is currentBox.
TitleBox* pickBoxAtPoint(int16_t x, int16_t y);
void raiseBox();
void raiseBoxToTop();
void lowerBox();
void lowerBoxToBottom();
// 1 when a requester changed the background, else 0. With a page every box of
// it takes the box's background.
int32_t applyBoxBackground(TitleDocument* doc, TitleBox* box, TitlePage* page, uint32_t flags);
// The box's classic shadow: with BOX_BACKGROUND_EDIT its fill is first edited
// with the requester of its type (1 when it was confirmed, else 0); the shadow
// of every character is rendered again and, with BOX_BACKGROUND_REDRAW, the
// box redrawn with its cursor.
uint32_t applyBoxShadow(TitleBox* box, uint32_t flags);
void repaintBox(TitleBox* box, int32_t show, int32_t overlays);
void repaintScreenWithBox(TitleBox* box);
void showBoxArea(const TitleBox* box);
// Up to 15 codes after the box's paragraph marker, 0-terminated; 1.
int32_t getBoxText(const TitleBox* box, XCHAR* buffer);
// 1, or 0 when a character cannot be rendered.
int32_t renderBoxPreviewLine(TitleBox* box);
