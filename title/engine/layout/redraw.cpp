// Box and page redraw: the screen image of the page being edited, the page
// picture without the edited box, and the re-drawing of one box over it.
#include "redraw.h"

#include <algorithm>

#include "editorstate.h"
#include "boxbackground.h"
#include "layout.h"
#include "layoututil.h"
#include "logger.h"
#include "picture.h"
#include "qnvelmgui.h"

namespace {

constexpr const char* kSource = "src\\redraw";
constexpr uint32_t kFrameColour = 0x408080FF;
constexpr uint32_t kFrameGreen = 0x56A066FF;

struct Rect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  int64_t right() const { return x + width; }
  int64_t bottom() const { return y + height; }
  bool empty() const { return width < 1 || height < 1; }
};

Rect rectOf(const TitleBox* box) { return {box->x, box->y, box->width, box->height}; }

Rect intersect(const Rect& a, const Rect& b) {
  Rect r;
  r.x = std::max(a.x, b.x);
  r.y = std::max(a.y, b.y);
  r.width = std::min(a.right(), b.right()) - r.x;
  r.height = std::min(a.bottom(), b.bottom()) - r.y;
  return r;
}

// Composes the part (x, y, width, height) of the screen that box's image covers.
void composeBoxPart(const TitleBox* box, const Rect& part) {
  const OpImage* image = box->boxImage;
  if (!image || !screenImage) return;
  // The box image is the box's size; a smaller one is composed only where it has pixels.
  const Rect covered = intersect(part, {box->x, box->y, image->width, image->height});
  if (covered.empty()) return;
  blendImageRect(image, screenImage, saturate(covered.x), saturate(covered.y), saturate(covered.x - box->x),
                 saturate(covered.y - box->y), saturate(covered.width), saturate(covered.height), 0);
}

void restoreFromPagePicture(const Rect& r) {
  if (!composeImage || !screenImage) return;
  copyImageRect(composeImage, screenImage, 0, 0, saturate(r.x), saturate(r.y), saturate(r.width),
                saturate(r.height));
}

void keepInPagePicture(const Rect& r) {
  if (!composeImage || !screenImage) return;
  copyImageRect(screenImage, composeImage, 0, 0, saturate(r.x), saturate(r.y), saturate(r.width),
                saturate(r.height));
}

// screen image = frame image; page picture = screen image.
void startFromFrame() {
  if (!screenImage) return;
  if (backgroundFrameImage) copyImageRect(backgroundFrameImage, screenImage, 0, 0, 0, 0, backgroundFrameImage->width, backgroundFrameImage->height);
  keepInPagePicture({0, 0, screenImage->width, screenImage->height});
}

TitleBox* nextBox(const TitleBox* box) {
  Node* n = getNextNode(&box->link);
  return n ? boxOf(n) : nullptr;
}

// The whole screen image, its width made even, outside the open panels.
void showWholeScreen() {
  if (!screenImage) return;
  const int32_t width = screenImage->width + (screenImage->width & 1);
  showImageRectClipped(screenImage, 0, 0, width, screenImage->height,
                       reinterpret_cast<const PanelRegion*>(getFirstNode(&openPanelRegions)));
}

void renderBox(const TitleDocument* doc, TitleBox* box) {
  layoutBox(doc, box, 0);
  renderBoxBackground(box);
  drawBoxText(doc, box);
}

// Puts the box over the page picture under its rectangle and the boxes above it over both.
void composeOverPagePicture(const TitleBox* box) {
  if (!box->boxImage) return;
  const Rect r = rectOf(box);
  restoreFromPagePicture(r);
  composeBoxPart(box, r);
  composeBoxesAbove(box, saturate(r.x), saturate(r.y), saturate(r.width), saturate(r.height));
}

// A box without a cursor gets its last character as cursor, shown from the
// first, and the attributes of new characters from it.
void giveDefaultCursor(TitleBox* box) {
  if (box->cursor) return;
  Node* last = getLastNode(&box->characters);
  Node* first = getFirstNode(&box->characters);
  if (!last || !first) return;
  box->cursor = charOf(last);
  box->firstVisible = charOf(first);
  copyToCurrentAttributes(box->cursor);
}

}  // namespace

void composeBoxesAbove(const TitleBox* box, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!box) return;
  const Rect area{x, y, width, height};
  for (const TitleBox* above = nextBox(box); above; above = nextBox(above)) {
    const Rect part = intersect(area, rectOf(above));
    if (!part.empty()) composeBoxPart(above, part);
  }
}

void composeBoxOutsideRect(const TitleBox* other, const TitleBox* box) {
  if (!other || !box || !other->boxImage) return;
  const Rect b = rectOf(other);
  const Rect hole = rectOf(box);
  if (intersect(b, hole).empty()) {
    composeBoxPart(other, b);
    return;
  }
  const int64_t top = std::max(b.y, hole.y);
  const int64_t bottom = std::min(b.bottom(), hole.bottom());
  if (b.y < hole.y) composeBoxPart(other, {b.x, b.y, b.width, hole.y - b.y});
  if (b.bottom() > hole.bottom()) composeBoxPart(other, {b.x, hole.bottom(), b.width, b.bottom() - hole.bottom()});
  if (b.x < hole.x) composeBoxPart(other, {b.x, top, hole.x - b.x, bottom - top});
  if (b.right() > hole.right()) composeBoxPart(other, {hole.right(), top, b.right() - hole.right(), bottom - top});
}

void redrawBox(const TitleDocument* doc, TitleBox* box, TitleChar* cursorChar, uint32_t flags) {
  if (!box) return;
  vgBusyPointer();
  renderBox(doc, box);
  if (flags & REDRAW_CURSOR) drawTextCursor(box, cursorChar);
  const int32_t x1 = saturate(int64_t(box->x) + box->width - 1);
  const int32_t y1 = saturate(int64_t(box->y) + box->height - 1);
  // The frame passes behind the boxes above this one.
  if (flags & REDRAW_FRAME_GREEN) drawBoxFrame(box->x, box->y, x1, y1, kFrameGreen, nextBox(box));
  if (flags & REDRAW_FRAME) drawBoxFrame(box->x, box->y, x1, y1, kFrameColour, nextBox(box));
  composeOverPagePicture(box);
  if ((flags & REDRAW_SHOW) && screenImage) showImageRect(screenImage, box->x, box->y, box->width, box->height);
  vgStandardPointer();
}

void rebuildPagePicture(const TitleDocument* doc, const TitleBox* box) {
  if (!box || !currentPage) return;
  vgBusyPointer();
  startFromFrame();
  for (Node* n = getFirstNode(&currentPage->boxes); n; n = getNextNode(n)) {
    TitleBox* b = boxOf(n);
    // Every box keeps its last layout here; only its pictures are made again.
    renderBoxBackground(b);
    drawBoxText(doc, b);
    if (b->z > box->z) {
      if (b->boxImage) {
        restoreFromPagePicture(rectOf(b));
        composeBoxPart(b, rectOf(b));
      }
    } else if (b->z < box->z) {
      composeBoxOutsideRect(b, box);
    }
    keepInPagePicture(rectOf(b));
  }
  vgStandardPointer();
}

void rebuildPagePictureBelow(const TitleBox* box) {
  if (!box || !currentPage) return;
  startFromFrame();
  for (Node* n = getFirstNode(&currentPage->boxes); n; n = getNextNode(n)) {
    const TitleBox* b = boxOf(n);
    if (b->z > box->z && b->boxImage) {
      restoreFromPagePicture(rectOf(b));
      composeBoxPart(b, rectOf(b));
    }
    keepInPagePicture(rectOf(b));
  }
}

void redrawAllBoxes() {
  if (!currentPage) return;
  for (Node* n = getFirstNode(&currentPage->boxes); n; n = getNextNode(n)) {
    TitleBox* b = boxOf(n);
    vgBusyPointer();
    renderBox(currentDocument, b);
    composeOverPagePicture(b);
    vgStandardPointer();
  }
}

int32_t redrawPageForBox(const TitleDocument* doc, TitleBox* previous, TitleBox* box, uint32_t flags) {
  if (!box) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  if (previous) {
    markAnchor = nullptr;
    markActive = 0;
    layoutBox(doc, previous, 0);
  }
  layoutBox(doc, box, 0);
  rebuildPagePicture(doc, box);
  giveDefaultCursor(box);
  redrawBox(doc, box, box->cursor, flags);
  showWholeScreen();
  currentPointerShape = POINTER_SHAPE_NONE;
  return 1;
}

int32_t showPageScaled(const TitleDocument* doc, int32_t x, int32_t y, int32_t width, int32_t height) {
  TitleBox* box = currentBox;
  if (!box) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  layoutBox(doc, box, 0);
  rebuildPagePicture(doc, box);
  giveDefaultCursor(box);
  redrawPageWithBoxScaled(doc, box, x, y, width, height);
  return 1;
}

void redrawPageWithBoxScaled(const TitleDocument* doc, TitleBox* box, int32_t x, int32_t y, int32_t width,
                             int32_t height) {
  if (!box) return;
  redrawBox(doc, box, nullptr, 0);
  // opAllocImage reads 0 x 0 as the project's video size: an empty target shows nothing.
  if (!screenImage || width < 1 || height < 1) return;
  OpImage* scaled = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
  if (!scaled) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  if (opScaleImage(screenImage, scaled, 0) == 0)
    vgmxYUVAtoOvl(scaled->data, 0, int(scaled->bytesPerRow), x, y, width, height);
  opFreeImage(scaled);
}

void refreshCurrentBox() {
  TitleBox* box = currentBox;
  if (!box) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  renderBox(currentDocument, box);
  if (screenImage && composeImage)
    copyImageRect(composeImage, screenImage, 0, 0, 0, 0, composeImage->width, composeImage->height);
  if (box->boxImage) {
    composeBoxPart(box, rectOf(box));
    composeBoxesAbove(box, box->x, box->y, box->width, box->height);
  }
  showWholeScreen();
}
