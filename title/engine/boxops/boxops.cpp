// Box picking, stacking order, background editing and box repaint.
#include "boxops.h"

#include <algorithm>
#include <cstring>

#include "editorstate.h"
#include "boxbackground.h"
#include "glyph.h"
#include "guientries.h"
#include "logger.h"
#include "picture.h"
#include "redraw.h"
#include "surfacerequest.h"
#include "texturecache.h"
#include "txlib.h"

namespace {

constexpr const char* kSource = "src\\boxops";

// Redraw of the page after a change of the stacking order: cursor and frame.
constexpr uint32_t kOrderRedraw = REDRAW_CURSOR | REDRAW_FRAME;

TitleBox* boxOf(Node* n) { return reinterpret_cast<TitleBox*>(n); }
TitleChar* charOf(Node* n) { return reinterpret_cast<TitleChar*>(n); }

bool insidePanel(int32_t x, int32_t y) {
  for (Node* n = getFirstNode(&openPanelRegions); n; n = getNextNode(n)) {
    const auto* r = reinterpret_cast<const PanelRegion*>(n);
    if (x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height) return true;
  }
  return false;
}

// currentBox changes places with the box after it; false at the top.
bool swapWithNext() {
  NodeList* list = &currentPage->boxes;
  Node* next = getNextNode(&currentBox->link);
  if (!next) return false;
  TitleBox* above = boxOf(next);
  removeNode(list, &currentBox->link);
  currentBox->z = above->z;
  above->z += 1;
  insertNodeAfter(list, next, &currentBox->link);
  return true;
}

// currentBox changes places with the box before it; false at the bottom.
bool swapWithPrevious() {
  NodeList* list = &currentPage->boxes;
  Node* previous = getPreviousNode(&currentBox->link);
  if (!previous) return false;
  TitleBox* below = boxOf(previous);
  Node* anchor = getPreviousNode(previous);
  removeNode(list, &currentBox->link);
  currentBox->z = below->z;
  below->z -= 1;
  insertNodeAfter(list, anchor, &currentBox->link);
  return true;
}

bool haveCurrentBox() { return currentBox && currentPage; }

void redrawAfterOrderChange() { redrawPageForBox(currentDocument, nullptr, currentBox, kOrderRedraw); }

int32_t editColour(TitleBox* box) { return editFillColour(box->background); }

// The box keeps the picture of its library texture beside the fill.
int32_t editLibraryTexture(TitleDocument* doc, TitleBox* box) {
  if (editFillLibraryTexture(box->background) != 1) return 0;
  OpImage* texture = getLibraryTextureImage(doc, &box->background.textureSettings, box->background.textureScale);
  if (!texture) return 0;
  if (box->backgroundTexture) opFreeImage(box->backgroundTexture);
  box->backgroundTexture = texture;
  return 1;
}

}  // namespace

TitleBox* pickBoxAtPoint(int16_t x, int16_t y) {
  if (insidePanel(x, y) || !currentPage) return nullptr;
  for (Node* n = getLastNode(&currentPage->boxes); n; n = getPreviousNode(n)) {
    TitleBox* box = boxOf(n);
    // The left edge belongs to the box, the top edge does not.
    const int64_t right = int64_t(box->x) + box->width - 1, bottom = int64_t(box->y) + box->height - 1;
    if (box->x <= x && x < right && box->y < y && y < bottom) return box == currentBox ? nullptr : box;
  }
  return nullptr;
}

void raiseBox() {
  if (haveCurrentBox() && swapWithNext()) redrawAfterOrderChange();
}

void raiseBoxToTop() {
  if (!haveCurrentBox()) return;
  while (swapWithNext()) {
  }
  redrawAfterOrderChange();
}

void lowerBox() {
  if (haveCurrentBox() && swapWithPrevious()) redrawAfterOrderChange();
}

void lowerBoxToBottom() {
  if (!haveCurrentBox()) return;
  while (swapWithPrevious()) {
  }
  redrawAfterOrderChange();
}

int32_t applyBoxBackground(TitleDocument* doc, TitleBox* box, TitlePage* page, uint32_t flags) {
  if (!box) return 0;
  int32_t result = 0;
  if (flags & BOX_BACKGROUND_EDIT) {
    switch (box->background.fillType) {
      case FILL_COLOR:
        result = editColour(box);
        break;
      case FILL_LIBRARY_TEXTURE:
        result = editLibraryTexture(doc, box);
        break;
      case FILL_TEXTURE_FILE:
        if (const auto browse = guiEntryPoints().runBoxTextureBrowser)
          result = browse(box, page);
        else
          loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
        break;
      default:
        break;
    }
  }
  const bool redraw = flags & BOX_BACKGROUND_REDRAW;
  if (!page) {
    loadBoxTextures(doc, box);
    if (redraw) redrawBox(currentDocument, box, box->cursor, REDRAW_SHOW);
    return result;
  }
  vgBusyPointer();
  for (Node* n = getFirstNode(&page->boxes); n; n = getNextNode(n)) {
    TitleBox* other = boxOf(n);
    if (other != box) other->background = box->background;
    loadBoxTextures(doc, other);
    if (redraw) {
      redrawPageForBox(doc, nullptr, other, 0);
      redrawBox(currentDocument, other, other->cursor, REDRAW_SHOW);
    }
  }
  redrawPageForBox(doc, nullptr, box, 0);
  if (redraw) redrawBox(currentDocument, box, box->cursor, REDRAW_SHOW);
  vgStandardPointer();
  return result;
}

void repaintBox(TitleBox* box, int32_t show, int32_t overlays) {
  if (!box || !box->boxImage) return;
  copyImageRect(composeImage, screenImage, 0, 0, box->x, box->y, box->width, box->height);
  blendImageRect(box->boxImage, screenImage, box->x, box->y, 0, 0, box->width, box->height, BLEND_OVER);
  if (overlays) composeBoxesAbove(box, box->x, box->y, box->width, box->height);
  if (show) showBoxArea(box);
}

void repaintScreenWithBox(TitleBox* box) {
  if (!box || !box->boxImage || !composeImage) return;
  copyImageRect(composeImage, screenImage, 0, 0, 0, 0, composeImage->width, composeImage->height);
  blendImageRect(box->boxImage, screenImage, box->x, box->y, 0, 0, box->width, box->height, BLEND_OVER);
  composeBoxesAbove(box, box->x, box->y, box->width, box->height);
}

void showBoxArea(const TitleBox* box) {
  if (!box || !screenImage) return;
  int64_t x = box->x, width = box->width;
  // The overlay takes pixel pairs: an even start and an even width.
  if (x & 1) {
    x -= 1;
    width += 1;
  }
  if (width & 1) width += 1;
  if (width <= 0 || box->height <= 0 || width > INT32_MAX) return;
  showImageRectClipped(screenImage, int32_t(x), box->y, int32_t(width), box->height,
                       reinterpret_cast<const PanelRegion*>(getFirstNode(&openPanelRegions)));
}

int32_t getBoxText(const TitleBox* box, XCHAR* buffer) {
  if (!buffer) return 1;
  size_t n = 0;
  if (box) {
    Node* first = getFirstNode(&box->characters);
    for (Node* c = first ? getNextNode(first) : nullptr; c && n + 1 < BOX_TEXT_SIZE; c = getNextNode(c))
      buffer[n++] = charOf(c)->code;
  }
  buffer[n] = 0;
  return 1;
}

int32_t renderBoxPreviewLine(TitleBox* box) {
  if (!box) return 0;
  vgBusyPointer();
  Node* first = getFirstNode(&box->characters);
  int64_t totalWidth = 0, greatestHeight = 0;
  for (Node* n = first ? getNextNode(first) : nullptr; n; n = getNextNode(n)) {
    TitleChar* ch = charOf(n);
    if (!renderCharImage(currentDocument, box, ch)) {
      vgStandardPointer();
      return 0;
    }
    totalWidth += int64_t(sideExtentX(currentDocument, ch)) * 64 + ch->glyphAdvance;
    greatestHeight = std::max<int64_t>(greatestHeight, int64_t(sideExtentY(currentDocument, ch)) * 64 + ch->faceLineHeight);
  }
  if (box->boxImage) clearImage(box->boxImage, box->boxImage->width, box->boxImage->height);
  const int64_t startX = vgGetScreenWidth() / 2 - totalWidth / 128;
  const int64_t top = (vgGetScreenHeight() - greatestHeight / 64) / 2;
  int64_t before = 0;
  for (Node* n = first ? getNextNode(first) : nullptr; n; n = getNextNode(n)) {
    const TitleChar* ch = charOf(n);
    const int64_t x = (ch->glyphBearingX + before) / 64 + startX;
    const int64_t y = top + (int64_t(ch->faceAscender) - ch->glyphBearingY) / 64;
    before += int64_t(sideExtentX(currentDocument, ch)) * 64 + ch->glyphAdvance;
    const OpImage* image = ch->charImage;
    if (!image || !box->boxImage) continue;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
    blendImageRect(image, box->boxImage, int32_t(x), int32_t(y), 0, 0, image->width, image->height, BLEND_OVER);
  }
  vgStandardPointer();
  return 1;
}
