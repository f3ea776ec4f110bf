// What the full and the lite main loops share (mainloopparts.h), and the
// receive of their loops and of the keyboard loop (x3gui.h).
#include "mainloopparts.h"

#include "boxinfopanel.h"
#include "boxops.h"
#include "guiinput.h"
#include "x3gui.h"

namespace mainloop {

void redraw(TitleBox* box, uint32_t flags) {
  if (box) redrawBox(currentDocument, box, box->cursor, flags);
}

int32_t redrawPage(TitleBox* previous, TitleBox* box) {
  return redrawPageForBox(currentDocument, previous, box, REDRAW_EDITED_PAGE);
}

int32_t screenWidth() { return static_cast<int16_t>(vgGetScreenWidth()); }
int32_t screenHeight() { return static_cast<int16_t>(vgGetScreenHeight()); }

int32_t defaultBoxWidth() {
  return static_cast<int32_t>(currentDocument->frameWidth * 0.8 * currentDocument->scaleX);
}
int32_t defaultBoxHeight() {
  return static_cast<int32_t>(currentDocument->frameHeight * 0.8 * currentDocument->scaleY);
}

void centreOnScreen(TitleBox* box) {
  box->x = (screenWidth() - box->width) / 2;
  box->y = (screenHeight() - box->height) / 2;
}

void keepInsideScreen(TitleBox* box) {
  if (box->x + box->width > screenWidth()) box->x = screenWidth() - box->width;
  if (box->y + box->height > screenHeight()) box->y = screenHeight() - box->height;
}

void fitBoxToFrame(TitleBox* box) {
  box->width = static_cast<int32_t>(currentDocument->scaleX * currentDocument->frameWidth);
  box->height = static_cast<int32_t>(currentDocument->scaleY * currentDocument->frameHeight);
  box->x = currentDocument->offsetX;
  box->y = currentDocument->offsetY;
}

void giveBackgroundToAllBoxes(TitleBox* box, TitlePage* page) {
  applyBoxBackground(currentDocument, box, page, BOX_BACKGROUND_REDRAW);
  documentModified = 1;
  redrawPage(nullptr, box);
}

TitleBox* allocDefaultBox(TitlePage* page) {
  TitleBox* box =
      allocTitleBox(currentDocument, page, nullptr, &currentAttributes, 0, 0, defaultBoxWidth(), defaultBoxHeight());
  if (box) centreOnScreen(box);
  return box;
}

}  // namespace mainloop

bool receiveLoopMessage(GuiMessage* message) {
  int16_t px = 0, py = 0;
  vgGetPointerPos(&px, &py);
  updatePointerShape(px, py, currentBox);
  if (receiveGuiMessage(message) >= 0) return true;
  // The toolkit's queue is gone: nothing more will arrive.
  quitRequested = 1;
  return false;
}
