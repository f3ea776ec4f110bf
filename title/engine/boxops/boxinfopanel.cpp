// The box info panel, the editor's pointer images and the pointer image for a
// pointer position.
#include "boxinfopanel.h"

#include <cstdio>
#include <cstdlib>

#include "../../classic/editorutil.h"
#include "logger.h"
#include "picture.h"
#include "qnvelmres.h"
#include "records.h"

BoxInfoPanel boxInfoPanel;
uint32_t boxInfoAtTop = 0;
PointerImage editorPointerImages[6];

namespace {

constexpr const char* kSource = "src\\boxinfo";
constexpr int32_t kPanelWidth = 240;
constexpr int32_t kLineHeight = 20;
constexpr int32_t kPanelHeight = 2 * kLineHeight + 8;

// "<label> a, b" as a wide string; the label is left out when the table has none.
void formatLine(XCHAR* out, size_t size, uint32_t labelId, int32_t a, int32_t b) {
  char numbers[40];
  std::snprintf(numbers, sizeof numbers, "%d, %d", a, b);
  size_t n = 0;
  if (const XCHAR* label = editorStrings ? resGetString(editorStrings, labelId) : nullptr) {
    for (; label[n] && n + 2 < size; ++n) out[n] = label[n];
    if (n + 2 < size) out[n++] = u' ';
  }
  for (const char* c = numbers; *c && n + 1 < size; ++c) out[n++] = XCHAR(*c);
  out[n] = 0;
}

}  // namespace

void openBoxInfoPanel(BoxInfoPanel* panel, const TitleBox* box) {
  if (!panel || panel->root) return;
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  vgGetVisibleArea(&x0, &y0, &x1, &y1);
  panel->x = x0;
  panel->y = boxInfoAtTop ? y0 : int16_t(y1 + 1 - kPanelHeight);
  panel->width = kPanelWidth;
  panel->height = kPanelHeight;
  panel->root = vgCreateRootPanelNew(panel->x, panel->y, panel->width, panel->height, 0, 0, 0);
  if (!panel->root) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  if (panel->title) vgDrawPanelTitle(panel->root, panel->title, 0);
  panel->positionText = vgAddTextGadget(panel->root, 4, 4, kPanelWidth - 8, kLineHeight, u"", 0, nullptr);
  panel->sizeText = vgAddTextGadget(panel->root, 4, 4 + kLineHeight, kPanelWidth - 8, kLineHeight, u"", 0, nullptr);
  const int16_t rect[4] = {panel->x, panel->y, panel->width, panel->height};
  panel->region = registerPanelRegion(rect);
  vgShowPanel(panel->root);
  updateBoxInfoPanel(box);
}

void updateBoxInfoPanel(const TitleBox* box) {
  BoxInfoPanel& panel = boxInfoPanel;
  if (!panel.root || !box) return;
  XCHAR line[96];
  formatLine(line, 96, STRING_BOX_POSITION, box->x, box->y);
  vgChangeElement(panel.root, panel.positionText, 0x2A, reinterpret_cast<uintptr_t>(line), 0);
  formatLine(line, 96, STRING_BOX_SIZE, box->width, box->height);
  vgChangeElement(panel.root, panel.sizeText, 0x2A, reinterpret_cast<uintptr_t>(line), 0);
}

int32_t moveBoxInfoPanelFromPointer(BoxInfoPanel* panel, int32_t y, const TitleBox* box) {
  if (!panel) return 0;
  const int32_t screenHeight = vgGetScreenHeight();
  const bool intoPanel = boxInfoAtTop ? y <= screenHeight / 3 : y >= 2 * screenHeight / 3;
  if (!intoPanel) return 0;
  closeBoxInfoPanel();
  boxInfoAtTop = !boxInfoAtTop;
  openBoxInfoPanel(panel, box);
  return 1;
}

void closeBoxInfoPanel() {
  BoxInfoPanel& panel = boxInfoPanel;
  if (!panel.root) return;
  if (panel.region) {
    removeNode(&openPanelRegions, &panel.region->link);
    std::free(panel.region);
    panel.region = nullptr;
  }
  vgRemoveRootPanel(panel.root);
  panel.root = 0;
  panel.positionText = 0;
  panel.sizeText = 0;
  if (screenImage) showImageRect(screenImage, panel.x, panel.y, panel.width, panel.height);
}

void setPointerImage(uint32_t kind) {
  const PointerImage* image = kind < 6 ? &editorPointerImages[kind] : nullptr;
  if (kind && image && image->pixels)
    vgSetPointerAttrs(7, image->pixels, 8, image->width, 9, image->height, 3, 3, 0);
  else
    vgSetPointerAttrs(3, 1, 0);
  currentPointerShape = kind;
}

uint32_t pointerShapeAt(int32_t x, int32_t y, const TitleBox* box) {
  for (Node* n = getFirstNode(&openPanelRegions); n; n = getNextNode(n)) {
    const auto* r = reinterpret_cast<const PanelRegion*>(n);
    if (x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height) return 0;
  }
  if (!box) return 0;
  const int64_t left = box->x, top = box->y;
  const int64_t right = int64_t(box->x) + box->width - 1, bottom = int64_t(box->y) + box->height - 1;
  if (x < left - BOX_HANDLE_REACH || x > right + BOX_HANDLE_REACH || y < top - BOX_HANDLE_REACH ||
      y > bottom + BOX_HANDLE_REACH)
    return 0;
  auto near = [](int64_t a, int64_t b) { return a - b <= BOX_HANDLE_REACH && b - a <= BOX_HANDLE_REACH; };
  const bool atTop = near(y, top), atBottom = near(y, bottom), atLeft = near(x, left), atRight = near(x, right);
  // The top-left corner is the move area: it has no resize handle.
  if (atTop && atLeft) return POINTER_MOVE;
  if ((atTop && atRight) || (atBottom && atLeft)) return POINTER_DIAGONAL_RISING;
  if (atBottom && atRight) return POINTER_DIAGONAL_FALLING;
  if (atTop || atBottom) return POINTER_RESIZE_VERTICAL;
  if (atLeft || atRight) return POINTER_RESIZE_HORIZONTAL;
  return 0;
}

void updatePointerShape(int32_t x, int32_t y, const TitleBox* box) {
  const uint32_t kind = pointerShapeAt(x, y, box);
  if (kind == currentPointerShape) return;
  setPointerImage(kind);
}
