// The box info panel, the editor's pointer shapes and the shape for a pointer
// position.
#include "boxinfopanel.h"

#include <cmath>
#include <cstdlib>

#include "editorutil.h"
#include "logger.h"
#include "panelkit.h"
#include "picture.h"
#include "qnzxtoollib.h"
#include "records.h"

uint32_t boxInfoAtTop = 0;
const XCHAR* boxInfoTitle = nullptr;
VgHandle boxInfoPanel = 0;
PointerShape* pointerShapes[POINTER_SHAPE_COUNT + 1] = {};

namespace {

constexpr const char* kSource = "src\\boxinfo";

// The rest of the single info panel.
struct InfoPanelState {
  VgHandle inner = 0;
  int16_t x = 0, y = 0, width = 0, height = 0;
  PanelRegion* region = nullptr;
  VgHandle positionText = 0;
  VgHandle sizeText = 0;
};
InfoPanelState info;

int unitWidth(int n) { return vgConvertWidth(n); }
int fontHeight() { return vgGetFontHeightMonitor(vgGetDefaultMonitor()); }

// Text id's format (two %d) with the two numbers, into out.
void formatPair(XCHAR* out, size_t size, uint32_t formatId, int32_t a, int32_t b) {
  const XCHAR* format = editorStrings ? resGetString(editorStrings, formatId) : nullptr;
  snxprintf(out, int(size), format ? format : u"%d, %d", a, b);
}

}  // namespace

int16_t evenFrameCoord(double v) {
  const int32_t rounded = roundToInt(v);
  // Truncation toward zero to an even number keeps the sign.
  const int32_t even = rounded - rounded % 2;
  if (even > INT16_MAX) return INT16_MAX - 1;
  if (even < INT16_MIN) return INT16_MIN;
  return int16_t(even);
}

void boxRectToFrameCoords(const TitleBox* box, int16_t out[4]) {
  if (!box || !out) return;
  const TitleDocument* doc = currentDocument;
  const double scaleX = doc && doc->scaleX != 0 ? doc->scaleX : 1.0;
  const double scaleY = doc && doc->scaleY != 0 ? doc->scaleY : 1.0;
  const int32_t offsetX = doc ? doc->offsetX : 0;
  const int32_t offsetY = doc ? doc->offsetY : 0;
  out[0] = evenFrameCoord((double(box->x) - offsetX) / scaleX);
  out[1] = evenFrameCoord((double(box->y) - offsetY) / scaleY);
  out[2] = evenFrameCoord(box->width / scaleX);
  out[3] = evenFrameCoord(box->height / scaleY);
}

void openBoxInfoPanel(VgHandle parentPanel, const TitleBox* box) {
  closeBoxInfoPanel();
  const int u2 = unitWidth(2), u4 = unitWidth(4), u6 = unitWidth(6);
  const int f = fontHeight(), a = vgGetAddHeight();
  int w, h;
  if (useNewGui) {
    w = unitWidth(130) + 2 * (unitWidth(20) + u6 + 4);
    h = u4 + 2 * (a + 8 + f + vgConvertHeight(10) + u6);
  } else {
    const int g = vgConvertGadgetWidth(32);
    w = 6 * g + 6 * u2 + 4 * u6 + 8;
    h = u4 + 4 * (u6 + 5) + 3 * (f + a);
  }
  const int x = visibleArea.x0 + (visibleArea.x1 - visibleArea.x0 - w + 1) / 2;
  const int y = boxInfoAtTop ? visibleArea.y0 : visibleArea.y1 - h - 1;
  boxInfoPanel = vgCreatePanel(parentPanel, x, y, w, h, 0x100, 0, 0);
  if (!boxInfoPanel) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  info = InfoPanelState{};
  info.x = int16_t(x);
  info.y = int16_t(y);
  info.width = int16_t(w);
  info.height = int16_t(h);
  const int row = f + a;
  info.inner = vgCreatePanel(boxInfoPanel, u6, u6, w - 2 * u6, h - 2 * u6, 0x40, 0, 0);
  const VgHandle inner = info.inner ? info.inner : boxInfoPanel;
  const int innerWidth = w - 2 * u6;
  if (useNewGui) {
    info.positionText = vgAddTextGadget(inner, u6, u4, innerWidth - 2 * u6, row, u"", 0, nullptr);
    info.sizeText = vgAddTextGadget(inner, u6, u4 + row + u6 + 8, innerWidth - 2 * u6, row, u"", 0, nullptr);
  } else {
    if (boxInfoTitle) vgDrawPanelTitle(inner, boxInfoTitle, 0);
    const int labelWidth = innerWidth / 2;
    const int y1 = u4 + row + u6 + 5, y2 = y1 + row + u6 + 5;
    vgAddTextGadget(inner, u6, y1, labelWidth - u6, row, editorText(STRING_BOX_POSITION_LABEL), 0, nullptr);
    info.positionText = vgAddTextGadget(inner, labelWidth, y1, innerWidth - labelWidth - u6, row, u"", 0, nullptr);
    vgAddTextGadget(inner, u6, y2, labelWidth - u6, row, editorText(STRING_BOX_SIZE_LABEL), 0, nullptr);
    info.sizeText = vgAddTextGadget(inner, labelWidth, y2, innerWidth - labelWidth - u6, row, u"", 0, nullptr);
  }
  const int16_t rect[4] = {info.x, info.y, info.width, info.height};
  info.region = registerPanelRegion(rect);
  vgShowPanel(boxInfoPanel);
  updateBoxInfoPanel(box);
}

void updateBoxInfoPanel(const TitleBox* box) {
  if (!boxInfoPanel || !box) return;
  int16_t frame[4];
  boxRectToFrameCoords(box, frame);
  XCHAR line[100];
  const VgHandle inner = info.inner ? info.inner : boxInfoPanel;
  formatPair(line, 100, STRING_BOX_POSITION, frame[0], frame[1]);
  vgChangeElement(inner, info.positionText, 0x2B, reinterpret_cast<uintptr_t>(line), 0);
  formatPair(line, 100, STRING_BOX_SIZE, frame[2], frame[3]);
  vgChangeElement(inner, info.sizeText, 0x2B, reinterpret_cast<uintptr_t>(line), 0);
}

uint32_t moveBoxInfoPanelFromPointer(VgHandle parentPanel, int32_t y, const TitleBox* box) {
  const int32_t screenHeight = vgGetScreenHeight();
  const bool intoPanel = boxInfoAtTop ? y <= screenHeight / 3 : y >= 2 * screenHeight / 3;
  if (!intoPanel) return 0;
  closeBoxInfoPanel();
  boxInfoAtTop = boxInfoAtTop ? 0 : 1;
  openBoxInfoPanel(parentPanel, box);
  return 1;
}

void closeBoxInfoPanel() {
  if (!boxInfoPanel) return;
  if (info.region) {
    removeNode(&openPanelRegions, &info.region->link);
    std::free(info.region);
    info.region = nullptr;
  }
  vgRemovePanel(boxInfoPanel);
  boxInfoPanel = 0;
  if (screenImage) showImageRect(screenImage, info.x, info.y, info.width, info.height);
  info = InfoPanelState{};
}

// ---- Pointer shapes ----

uint32_t loadPointerShapes() {
  struct ShapeImage {
    uint32_t kind;
    uint32_t image;
    int16_t hotX, hotY;
  };
  // In the order the images are taken from the pool.
  static const ShapeImage kShapes[] = {
      {POINTER_MOVE, 100, 22, 22},
      {POINTER_MOVE + POINTER_SMALL, 150, 18, 18},
      {POINTER_RESIZE_VERTICAL, 102, 16, 25},
      {POINTER_RESIZE_VERTICAL + POINTER_SMALL, 152, 12, 21},
      {POINTER_RESIZE_HORIZONTAL, 101, 25, 17},
      {POINTER_RESIZE_HORIZONTAL + POINTER_SMALL, 151, 21, 13},
      {POINTER_DIAGONAL_FALLING, 104, 20, 20},
      {POINTER_DIAGONAL_FALLING + POINTER_SMALL, 154, 16, 16},
      {POINTER_DIAGONAL_RISING, 103, 20, 20},
      {POINTER_DIAGONAL_RISING + POINTER_SMALL, 153, 16, 16},
  };
  for (const ShapeImage& s : kShapes) {
    auto* shape = static_cast<PointerShape*>(std::calloc(1, sizeof(PointerShape)));
    if (!shape) return 0;
    shape->image = resGetImage(editorImages, s.image);
    shape->hotX = s.hotX;
    shape->hotY = s.hotY;
    pointerShapes[s.kind] = shape;
  }
  return 1;
}

void freePointerShapes() {
  for (PointerShape*& shape : pointerShapes) {
    std::free(shape);
    shape = nullptr;
  }
}

void setPointerImage(uint32_t kind) {
  const PointerShape* shape = kind <= POINTER_SHAPE_COUNT ? pointerShapes[kind] : nullptr;
  if (kind == 0) {
    vgSetPointerAttrs(3, 1, 0);
  } else if (useNewGui) {
    // The toolkit's own pointers of the five handles, for both sizes.
    static const int kToolkitPointer[] = {0, 0x12, 0x14, 0x13, 0x15, 0x16};
    vgSetNewMousePointer(3, kToolkitPointer[(kind - 1) % POINTER_SMALL + 1]);
    vgSetPointerAttrs(1, 1, 3, 3, 0);
  } else if (shape && shape->image) {
    vgSetPointerAttrs(7, shape->image, 8, int(shape->hotX), 9, int(shape->hotY), 3, 3, 0);
  } else {
    // Without the editor's images the standard pointer stands in.
    vgSetPointerAttrs(3, 1, 0);
  }
  currentPointerShape = kind;
}

uint32_t pointerShapeAt(int32_t x, int32_t y, const TitleBox* box) {
  for (Node* n = getFirstNode(&openPanelRegions); n; n = getNextNode(n)) {
    const auto* r = reinterpret_cast<const PanelRegion*>(n);
    if (x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height) return 0;
  }
  if (!box) return 0;
  // A box above the current one (a smaller z number) hides its handles.
  if (currentPage) {
    for (Node* n = getFirstNode(&currentPage->boxes); n; n = getNextNode(n)) {
      const auto* other = reinterpret_cast<const TitleBox*>(n);
      if (other == box || other->z >= box->z) continue;
      if (x >= other->x && x < int64_t(other->x) + other->width && y >= other->y &&
          y < int64_t(other->y) + other->height)
        return 0;
    }
  }
  const int64_t x0 = box->x, y0 = box->y;
  const int64_t x1 = x0 + box->width - 1, y1 = y0 + box->height - 1;
  auto near = [](int64_t a, int64_t b) { return std::llabs(a - b) < BOX_HANDLE_REACH; };
  if (near(x, x0) && near(y, y0)) return POINTER_MOVE;
  if (near(x, x0) && near(y, y1)) return POINTER_DIAGONAL_RISING;
  if (near(x, x1) && near(y, y0)) return POINTER_DIAGONAL_RISING;
  if (near(x, x1) && near(y, y1)) return POINTER_DIAGONAL_FALLING;
  if ((near(x, x0) || near(x, x1)) && y0 < y && y < y1) return POINTER_RESIZE_HORIZONTAL;
  if ((near(y, y0) || near(y, y1)) && x0 < x && x < x1) return POINTER_RESIZE_VERTICAL;
  return 0;
}

void updatePointerShape(int32_t x, int32_t y, const TitleBox* box) {
  const uint32_t kind = pointerShapeAt(x, y, box);
  if (kind == currentPointerShape) return;
  setPointerImage(kind);
}
