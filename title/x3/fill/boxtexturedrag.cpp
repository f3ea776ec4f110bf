// Sliding the current box's background texture inside the box: the texture
// follows the pointer, the box is rendered again after every move, a left
// press (or the release of a held button) keeps the new offsets and the right
// button or a quit puts back those of the start.
#include "guiinput.h"
#include "boxinfopanel.h"
#include "boxops.h"
#include "filleditor.h"
#include "logger.h"
#include "records.h"
#include "redraw.h"

namespace {

constexpr int kLineShortReceive = 7078;
constexpr uint32_t kPageRedraw = REDRAW_CURSOR | REDRAW_FRAME | REDRAW_SHOW;

}  // namespace

void dragBoxBackgroundTexture(uint32_t hold) {
  TitleBox* box = currentBox;
  if (!box || !box->extension) return;
  TitleBoxExt* ext = box->extension;
  redrawBox(currentDocument, box, box->cursor, REDRAW_FRAME_GREEN | REDRAW_SHOW);
  const int32_t startX = ext->backgroundOffsetX, startY = ext->backgroundOffsetY;
  int16_t pointerX = 0, pointerY = 0;
  vgGetPointerPos(&pointerX, &pointerY);
  const int16_t cx = int16_t(vgGetScreenWidth() / 2), cy = int16_t(vgGetScreenHeight() / 2);
  if (hold) {
    const GuiImage* image = editorImage(150);
    vgSetPointerAttrs(7, image ? image->data : nullptr, 8, 18, 9, 18, 3, 3, 0);
  } else {
    vgVirtualPointerOn(0);
    vgMoveVirtualPointer(cx, cy);
  }
  bool moved = false;
  GuiMessage m{};
  while (!quitRequested) {
    const int32_t n = receiveGuiMessage(&m);
    if (n != GUI_MESSAGE_SIZE) loggerMessage(3, kLineShortReceive, "src\\x3gui", TITLE_MODULE, " ");
    if (n <= 0 || m.type == GUI_MSG_WINDOW_CLOSED) {
      // The window closed, or the toolkit's queue is gone and nothing more
      // will arrive: the drag is given up as the editor ends.
      ext->backgroundOffsetX = startX;
      ext->backgroundOffsetY = startY;
      redrawPageForBox(currentDocument, nullptr, box, kPageRedraw);
      quitRequested = 1;
      break;
    }
    if (n != GUI_MESSAGE_SIZE) continue;
    if (m.type == GUI_MSG_BUTTON) {
      const uint16_t code = m.u.button.code;
      const bool accept = hold ? (code == 0x81 || code == 0x84) : (code == 1 || code == 4);
      if (accept) {
        redrawPageForBox(currentDocument, nullptr, box, kPageRedraw);
        if (moved) documentModified = 1;
        break;
      }
      if (code == 2 || code == 5) {
        ext->backgroundOffsetX = startX;
        ext->backgroundOffsetY = startY;
        redrawPageForBox(currentDocument, nullptr, box, kPageRedraw);
        break;
      }
    } else if (m.type == GUI_MSG_QUIT) {
      ext->backgroundOffsetX = startX;
      ext->backgroundOffsetY = startY;
      redrawPageForBox(currentDocument, nullptr, box, kPageRedraw);
      break;
    } else if (m.type == GUI_MSG_POINTER_MOVE) {
      const int16_t x = m.u.pointer.x, y = m.u.pointer.y;
      if (hold) {
        // The pointer is not held at the centre: the offset follows the
        // pointer's distance from where the drag began.
        ext->backgroundOffsetX = startX + (pointerX - x);
        ext->backgroundOffsetY = startY + (pointerY - y);
      } else {
        // Putting the pointer back at the centre announces itself as a move
        // to the centre, which carries no displacement.
        if (x == cx && y == cy) continue;
        vgMoveVirtualPointer(cx, cy);
        ext->backgroundOffsetX += cx - x;
        ext->backgroundOffsetY += cy - y;
      }
      applyBoxBackground(currentDocument, box, nullptr, BOX_BACKGROUND_REDRAW);
      moved = true;
    }
  }
  if (hold) {
    vgSetPointerAttrs(3, 1, 0);
    int16_t x = 0, y = 0;
    vgGetPointerPos(&x, &y);
    updatePointerShape(x, y, box);
  } else {
    vgMoveVirtualPointer(pointerX, pointerY);
    vgVirtualPointerOff(0);
  }
}
