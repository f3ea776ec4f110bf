// The box panel, its loop and its requesters.
#include "boxpanel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "../engine/archive/archive.h"
#include "../engine/boxfmt/titlebox.h"
#include "boxdrag.h"
#include "boxinfopanel.h"
#include "../engine/boxops/boxops.h"
#include "../engine/edit/editinternal.h"
#include "../engine/layout/layout.h"
#include "../engine/layout/redraw.h"
#include "../engine/picture/boxbackground.h"
#include "editarea.h"
#include "editorutil.h"
#include "fillpanels.h"
#include "guiinput.h"
#include "logger.h"
#include "panelkit.h"
#include "qnvelmmsgq.h"
#include "textimport.h"

namespace {

constexpr const char* kSource = "src\\boxpanel";

constexpr uint32_t kBoxTitle = 2400, kMarginsText = 2401, kMarginColumn = 2406, kMarginValue = 2407;
constexpr uint32_t kAlignLabelWide = 2410, kAlignLabelNarrow = 2411;
constexpr uint32_t kAlignEntries[3] = {2412, 2413, 2414};
constexpr uint32_t kShadowText = 2415, kPositionText = 2420, kSizeText = 2421, kBackgroundText = 2422;
constexpr uint32_t kApplyText = 2424, kDuplicateText = 2441, kArchiveText = 2442;
constexpr uint32_t kPositionLabel = 2110, kPositionValue = 2112, kSizeLabel = 2113, kSizeValue = 2115;
constexpr uint32_t kFlipImage = 0x14, kCollapseImage = 0x2B, kImportImage = 31, kCloseImage = 10;

constexpr uint32_t kRedrawBoxCursor = REDRAW_CURSOR | REDRAW_SHOW;
constexpr uint32_t kRedrawCursorFrame = REDRAW_CURSOR | REDRAW_FRAME;

struct BoxGeometry {
  int W, H;
  int x, y, w, h;
};

BoxGeometry boxGeometry(const BoxPanel& panel) {
  const PanelMeasures u = panelMeasures();
  const VisibleRect v = visibleRect();
  BoxGeometry g{};
  g.W = u.wide ? 21 * u.G + 16 * u.U(2) + 12 * u.U(6) + 4 * u.U(20) + 24
               : 15 * u.G + 11 * u.U(2) + 10 * u.U(6) + 3 * u.U(20) + 20;
  g.H = 2 * (u.U(4) + 2 * (u.F + u.U(6) + u.A + 6));
  g.x = v.x0 + (v.width() - g.W) / 2;
  g.y = panel.head.placement == 1 ? v.y0 : v.y1 - 2 * (u.U(4) + 2 * (u.F + u.U(6) + u.A)) - 23;
  g.w = g.W;
  g.h = g.H;
  if (panel.head.collapsed) {
    g.w = u.G + 2 * (2 * u.U(6) + 4);
    g.h = u.U(4) + 2 * (u.A + 8 + u.F + 2 * u.U(6));
    g.y += g.H - g.h;
  }
  return g;
}

// Text id's format (two %d) with the two numbers.
void formatPair(XCHAR* out, size_t size, uint32_t formatId, int32_t a, int32_t b) {
  snxprintf(out, size, editorText(formatId), a, b);
}

// A requester of the box panel on the host's command queue; false when it
// could not be built.
bool openRequester(RequestDescriptor& request, uint32_t title, uint32_t flags, int width, int height) {
  request = RequestDescriptor{};
  request.width = uint16_t(width);
  request.height = uint16_t(height);
  request.msgQueue = msgQCommandGet();
  request.flags = flags;
  request.title = editorText(title);
  if (vreqCreateRequest(&request) == 0) return true;
  loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  return false;
}

// Full-width text buttons stacked in a requester; false when one failed.
bool addStackedButtons(const RequestDescriptor& request, const uint32_t* texts, const uint16_t* keys, int count,
                       VgHandle* out) {
  const PanelMeasures u = panelMeasures();
  const int m = u.U(6);
  for (int i = 0; i < count; ++i) {
    out[i] = textButton(request.panel, m, m + i * (u.row + u.U(4)), request.width - 2 * m, u.row, texts[i], keys[i]);
    if (!out[i]) return false;
  }
  return true;
}

int stackHeight(int rows) {
  const PanelMeasures u = panelMeasures();
  return 2 * u.U(6) + rows * u.row + (rows - 1) * u.U(4);
}

// A requester's answer: the index of the button whose gadget the message
// carries, -1 for its Cancel (or a close), or -2 while none was pressed.
int answerOf(const GuiMessage& m, const RequestDescriptor& request, const VgHandle* buttons, int count) {
  const VgHandle id = m.u.gadget.id;
  if (id == request.cancelGadget) return -1;
  for (int i = 0; i < count; ++i)
    if (buttons[i] && id == buttons[i]) return i;
  return -2;
}

int runButtonRequester(uint32_t title, const uint32_t* texts, const uint16_t* keys, int count) {
  const PanelMeasures u = panelMeasures();
  RequestDescriptor request;
  if (!openRequester(request, title, REQ_TITLE | REQ_BUTTONS | REQ_CANCEL, 6 * u.G, stackHeight(count))) return -1;
  VgHandle buttons[4] = {};
  int answer = -1;
  if (addStackedButtons(request, texts, keys, count, buttons)) {
    GuiMessage m{};
    for (answer = -2; answer == -2;) {
      if (!nextPanelMessage(m, kSource)) {
        answer = -1;
        break;
      }
      answer = answerOf(m, request, buttons, count);
    }
  }
  vreqDeleteRequest(&request);
  return answer;
}

}  // namespace

// ---- Requesters ----

uint32_t runBoxPositionRequester() {
  static constexpr uint32_t texts[2] = {2501, 2502};
  static constexpr uint16_t keys[2] = {u'c', u'p'};
  const int answer = runButtonRequester(kPositionText, texts, keys, 2);
  if (answer == 0 && currentBox) {
    currentBox->x = (vgGetScreenWidth() - currentBox->width) / 2;
    currentBox->y = (vgGetScreenHeight() - currentBox->height) / 2;
    return 1;
  }
  return answer == 1 ? 2 : 0;
}

uint32_t runBoxSizeRequester() {
  TitleBox* box = currentBox;
  if (!box) return 0;
  const int32_t screenW = vgGetScreenWidth(), screenH = vgGetScreenHeight();
  // The text's own size, laid out in a box of the whole screen.
  const int32_t width = box->width, height = box->height;
  box->width = screenW;
  box->height = screenH;
  loadBoxTextures(currentDocument, box);
  layoutBox(currentDocument, box, 0);
  const int64_t tw = std::min(box->widestLine, screenW), th = std::min(box->textHeight, screenH);
  box->width = width;
  box->height = height;
  loadBoxTextures(currentDocument, box);
  const int32_t fitW = int32_t(tw + box->marginLeft * tw / 75 + box->marginRight * tw / 75);
  const int32_t fitH = int32_t(th + box->marginTop * th / 75 + box->marginBottom * th / 75);

  static constexpr uint32_t texts[4] = {2601, 2602, 2603, 2604};
  static constexpr uint16_t keys[4] = {u'e', u'f', u'v', u'd'};
  const int answer = runButtonRequester(kSizeText, texts, keys, 4);
  const TitleDocument* doc = currentDocument;
  switch (answer) {
    case 0:
      box->width = std::max(fitW, BOX_MIN_WIDTH);
      box->height = std::max(fitH, BOX_MIN_HEIGHT);
      if (int64_t(box->x) + box->width > screenW) box->x = screenW - box->width;
      if (int64_t(box->y) + box->height > screenH) box->y = screenH - box->height;
      break;
    case 1:
      box->width = int32_t(doc->frameWidth * doc->scaleX);
      box->height = int32_t(doc->frameHeight * doc->scaleY);
      box->x = doc->offsetX;
      box->y = doc->offsetY;
      break;
    case 2:
      box->width = int32_t(doc->frameWidth * 0.8 * doc->scaleX);
      box->height = int32_t(doc->frameHeight * 0.8 * doc->scaleY);
      box->x = (screenW - box->width) / 2;
      box->y = (screenH - box->height) / 2;
      break;
    case 3:
      return 2;
    default:
      return 0;
  }
  loadBoxTextures(currentDocument, box);
  return 1;
}

uint32_t runBoxMarginsRequester() {
  TitleBox* box = currentBox;
  if (!box) return 0;
  int16_t* margins[4] = {&box->marginLeft, &box->marginTop, &box->marginRight, &box->marginBottom};
  const int16_t saved[4] = {*margins[0], *margins[1], *margins[2], *margins[3]};
  const PanelMeasures u = panelMeasures();
  const int m = u.U(6), step = u.row + u.U(4);
  RequestDescriptor request;
  if (!openRequester(request, kMarginsText, REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL, 9 * u.G,
                     2 * m + 5 * u.row + 4 * u.U(4)))
    return 0;
  GadgetExtension* ext = vgAllocGadExt();
  bool ok =
      ext && vgAddTextGadget(request.panel, m, m, request.width - 2 * m, u.row, editorText(kMarginsText), 0, nullptr);
  static constexpr uint32_t labels[4] = {2405, 2402, 2404, 2403};
  VgHandle sliders[4] = {};
  for (int i = 0; ok && i < 4; ++i) {
    std::memset(ext, 0, sizeof *ext);
    ext->label = editorText(labels[i]);
    ext->labelWidth = uint16_t(labelColumn(kMarginColumn));
    sliders[i] =
        vgAddSlider(request.panel, m + ext->labelWidth, m + (i + 1) * step, request.width - 2 * m - ext->labelWidth,
                    u.row, 0, BOX_MARGIN_MAX, *margins[i], ext->label, editorText(kMarginValue), SLIDER_FLAGS, ext);
    ok = sliders[i] != 0;
    setShortcut(request.panel, sliders[i], u'1' + i);
  }
  if (ext) vgFreeGadExt(ext);
  uint32_t result = 0;
  GuiMessage msg{};
  bool cancelled = !ok;
  while (ok && nextPanelMessage(msg, kSource)) {
    const VgHandle id = msg.u.gadget.id;
    if (id == request.okGadget) break;
    if (id == request.cancelGadget) {
      cancelled = true;
      break;
    }
    for (int i = 0; i < 4; ++i)
      if (id == sliders[i]) {
        *margins[i] = int16_t(std::clamp<int32_t>(msg.u.gadget.value, 0, BOX_MARGIN_MAX));
        result = 1;
      }
  }
  if (cancelled) {
    for (int i = 0; i < 4; ++i) *margins[i] = saved[i];
    result = 0;
  }
  vreqDeleteRequest(&request);
  return result;
}

// ---- Box-wide attributes ----

void applyCharAttributesToBox() {
  TitleBox* box = currentBox;
  TitleChar* cursor = box ? box->cursor : nullptr;
  if (!cursor) return;
  TitleChar* marker = cursor;
  for (Node* n = &cursor->link; n; n = getPreviousNode(n))
    if (charOf(n)->code == PARAGRAPH_MARKER) {
      marker = charOf(n);
      break;
    }
  // The metrics part runs from the font size up to the layout caches.
  constexpr size_t metricsBegin = offsetof(TitleChar, size), metricsEnd = offsetof(TitleChar, layoutX);
  TitleChar style = *cursor;
  TitleChar metrics = *marker;
  vgBusyPointer();
  for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) {
    TitleChar* c = charOf(n);
    copyStylePart(c, &style);
    std::memcpy(reinterpret_cast<char*>(c) + metricsBegin, reinterpret_cast<const char*>(&metrics) + metricsBegin,
                metricsEnd - metricsBegin);
    if (c->charImage) opFreeImage(c->charImage);
    c->charImage = nullptr;
  }
  renderBoxPreviewLine(box);
  redrawBox(currentDocument, box, box->cursor, REDRAW_SHOW);
  redrawPageForBox(currentDocument, nullptr, box, kRedrawCursorFrame);
  copyToCurrentAttributes(box->cursor);
  vgStandardPointer();
}

// ---- The panel ----

void closeBoxPanel(BoxPanel* panel) {
  if (panel) closeEditorPanel(panel->head, panel->panel);
}

void flipBoxPanelPlacement(BoxPanel* panel) {
  if (!panel) return;
  const PanelMeasures u = panelMeasures();
  flipPlacement(&panel->head.placement, 2 * u.U(4) + 4 * (u.F + u.A + u.U(6)) + 24, true);
}

void refreshBoxPanel(BoxPanel* panel, TitleBox* box) {
  if (!panel || !box || panel->head.collapsed) return;
  if (panelMeasures().wide) {
    if (panel->marginSlider)
      vgChangeElement(panel->boxGroup, panel->marginSlider, ATTR_SLIDER_VALUE, uintptr_t(intptr_t(box->marginLeft)), 0);
    int16_t frame[4] = {};
    boxRectToFrameCoords(box, frame);
    XCHAR line[100];
    formatPair(line, 100, kPositionValue, frame[0], frame[1]);
    vgChangeElement(panel->positionGroup, panel->positionText, ATTR_TEXT, reinterpret_cast<uintptr_t>(line), 0);
    formatPair(line, 100, kSizeValue, frame[2], frame[3]);
    vgChangeElement(panel->positionGroup, panel->sizeText, ATTR_TEXT, reinterpret_cast<uintptr_t>(line), 0);
  }
  if (editorStartupFlags & STARTUP_IGNORE_VERTICAL_ALIGN) {
    vgChangeElement(panel->boxGroup, panel->alignGadget, ATTR_POPUP_ENTRY, 0, 0);
    setEnabled(panel->boxGroup, panel->alignGadget, false);
  } else {
    vgChangeElement(panel->boxGroup, panel->alignGadget, ATTR_POPUP_ENTRY,
                    uintptr_t(std::clamp<int32_t>(box->verticalAlignment, 0, 2)), 0);
  }
}

uint32_t createBoxPanel(BoxPanel* panel, VgHandle parentPanel, TitleBox* box) {
  if (!panel) return 0;
  const PanelMeasures u = panelMeasures();
  const BoxGeometry g = boxGeometry(*panel);
  if (!panel->head.collapsed && g.W > visibleRect().width()) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  panel->head.x = int16_t(g.x);
  panel->head.y = int16_t(g.y);
  panel->head.width = int16_t(g.w);
  panel->head.height = int16_t(g.h);
  panel->panel = vgCreatePanel(parentPanel, g.x, g.y, g.w, g.h, 0x100, 0x900, 0);
  if (!panel->panel) return 0;
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  std::memset(ext, 0, sizeof *ext);
  const int m = u.U(6), gap = u.U(4), u2 = u.U(2), row = u.row, step = row + gap;
  const bool lite = liteMode != 0;

  // Header: the flip and collapse buttons, in both forms.
  const int headerX = panel->head.collapsed ? (g.w - u.G) / 2 : m;
  panel->headerPanel = vgCreatePanel(panel->panel, headerX, m, u.G, 2 * row + gap, 0, 0, 0);
  bool ok = panel->headerPanel != 0;
  if (ok) {
    panel->flipGadget = imageButton(panel->headerPanel, 0, 0, u.G, row, toolkitImage(kFlipImage), 0x20079, 2100);
    // No Ctrl+X: in this panel it is the edit area's cut.
    panel->collapseGadget =
        imageButton(panel->headerPanel, 0, step, u.G, row, toolkitImage(kCollapseImage), 0, 2101);
    ok = panel->flipGadget && panel->collapseGadget;
  }
  if (!ok || panel->head.collapsed) {
    vgFreeGadExt(ext);
    if (!ok) return 0;
    const int16_t rect[4] = {panel->head.x, panel->head.y, panel->head.width, panel->head.height};
    panel->head.region = registerPanelRegion(rect);
    return 1;
  }

  // Columns: box group, position group (wide), commands, tools.
  const int innerH = g.H - 2 * m;
  const int commandW = 5 * u.G, toolW = 5 * u.G, positionW = u.wide ? 7 * u.G : 0;
  int x = m + u.G + m;
  const int columns = u.wide ? 4 : 3;
  const int boxW = g.W - x - m - commandW - toolW - positionW - (columns - 1) * m;
  panel->boxGroup = vgCreatePanel(panel->panel, x, m, boxW, innerH, 0, 0, 0);
  x += boxW + m;
  if (u.wide) {
    panel->positionGroup = vgCreatePanel(panel->panel, x, m, positionW, innerH, 0, 0, 0);
    x += positionW + m;
  }
  panel->commandGroup = vgCreatePanel(panel->panel, x, m, commandW, innerH, 0, 0, 0);
  x += commandW + m;
  panel->toolGroup = vgCreatePanel(panel->panel, x, m, toolW, innerH, 0, 0, 0);
  ok = panel->boxGroup && panel->commandGroup && panel->toolGroup && (!u.wide || panel->positionGroup);

  // The box group: title, position and size (narrow), alignment, margins.
  const VgHandle boxGroup = panel->boxGroup;
  if (ok) ok = vgAddTextGadget(boxGroup, 0, 0, boxW, row, editorText(kBoxTitle), 0x10000, nullptr) != 0;
  int boxRow = step;
  const VgHandle positionParent = u.wide ? panel->positionGroup : boxGroup;
  const int positionRow = u.wide ? 3 * step : step;
  const int buttonsW = u.wide ? positionW : boxW;
  if (ok) {
    const int half = (buttonsW - u2) / 2;
    panel->positionGadget = textButton(positionParent, 0, positionRow, half, row, kPositionText, 0x2006D);
    panel->sizeGadget = textButton(positionParent, half + u2, positionRow, half, row, kSizeText, 0x20064);
    ok = panel->positionGadget && panel->sizeGadget;
    if (!u.wide) boxRow += step;
  }
  if (ok && u.wide) {
    const int labelW = std::max(labelColumn(kPositionLabel), labelColumn(kSizeLabel));
    ok = vgAddTextGadget(positionParent, 0, step, labelW, row, editorText(kPositionLabel), 0x20000, nullptr) &&
         vgAddTextGadget(positionParent, 0, 2 * step, labelW, row, editorText(kSizeLabel), 0x20000, nullptr);
    panel->positionText = vgAddTextGadget(positionParent, labelW, step, positionW - labelW, row, u"", 0, nullptr);
    panel->sizeText = vgAddTextGadget(positionParent, labelW, 2 * step, positionW - labelW, row, u"", 0, nullptr);
    ok = ok && panel->positionText && panel->sizeText;
  }
  if (ok) {
    int popupX = 0;
    if (u.wide) {
      const int labelW = labelColumn(kAlignLabelWide);
      ok = vgAddTextGadget(boxGroup, 0, boxRow, labelW, row, editorText(kAlignLabelWide), 0x20000, nullptr) != 0;
      popupX = labelW;
    } else {
      ext->label = editorText(kAlignLabelNarrow);
      ext->labelWidth = uint16_t(labelColumn(kAlignLabelNarrow));
      popupX = ext->labelWidth;
    }
    panel->alignGadget =
        addTextPopup(boxGroup, popupX, boxRow, boxW - popupX, row, 0x201, kAlignEntries, 3,
                     std::clamp<int32_t>(box ? box->verticalAlignment : 0, 0, 2), u.wide ? nullptr : ext);
    std::memset(ext, 0, sizeof *ext);
    ok = ok && panel->alignGadget;
    setShortcut(boxGroup, panel->alignGadget, 0x20074);
    boxRow += step;
  }
  if (ok && !lite) {
    panel->marginsGadget = textButton(boxGroup, 0, boxRow, boxW, row, kMarginsText, 0x20062);
    ok = panel->marginsGadget != 0;
  } else if (ok) {
    ext->label = editorText(kMarginsText);
    ext->labelWidth = uint16_t(labelColumn(kMarginColumn));
    panel->marginSlider =
        vgAddSlider(boxGroup, ext->labelWidth, boxRow, boxW - ext->labelWidth, row, 0, BOX_MARGIN_MAX,
                    box ? box->marginLeft : 0, ext->label, editorText(kMarginValue), SLIDER_FLAGS, ext);
    std::memset(ext, 0, sizeof *ext);
    ok = panel->marginSlider != 0;
    setShortcut(boxGroup, panel->marginSlider, 0x20062);
  }

  // Commands: apply, shadow (classic), background.
  const VgHandle commands = panel->commandGroup;
  if (ok) {
    panel->applyGadget = textButton(commands, 0, step, commandW, row, kApplyText, 0x30073);
    if (!lite) panel->shadowGadget = textButton(commands, 0, 2 * step, commandW, row, kShadowText, 0x20073);
    panel->backgroundGadget = textButton(commands, 0, 3 * step, commandW, row, kBackgroundText, 0x20070);
    ok = panel->applyGadget && panel->backgroundGadget && (lite || panel->shadowGadget);
    setEnabled(commands, panel->backgroundGadget, !(editorStartupFlags & STARTUP_TRANSPARENT_BOXES));
  }

  // Tools: duplicate and archive (classic), import and close.
  const VgHandle tools = panel->toolGroup;
  if (ok && !lite) {
    panel->duplicateGadget = textButton(tools, 0, step, toolW, row, kDuplicateText, 0x20063);
    panel->archiveGadget = textButton(tools, 0, 2 * step, toolW, row, kArchiveText, 0x20061);
    ok = panel->duplicateGadget && panel->archiveGadget;
  }
  if (ok) {
    const int half = (toolW - u2) / 2;
    panel->importGadget = imageButton(tools, 0, 3 * step, half, row, editorImage(kImportImage), 0x20069, 1574);
    panel->closeGadget = imageButton(tools, half + u2, 3 * step, half, row, editorImage(kCloseImage), 0x20030, 5);
    ok = panel->importGadget && panel->closeGadget;
  }
  vgFreeGadExt(ext);
  if (!ok) return 0;
  refreshBoxPanel(panel, box);
  const int16_t rect[4] = {panel->head.x, panel->head.y, panel->head.width, panel->head.height};
  panel->head.region = registerPanelRegion(rect);
  return 1;
}

void setBoxPanelVisible(BoxPanel* panel, uint32_t show) {
  if (!panel) return;
  if (show == 0)
    closeBoxPanel(panel);
  else
    createBoxPanel(panel, basePanel, currentBox);
}

namespace {

void showBoxPanel(void* record, uint32_t show) { setBoxPanelVisible(static_cast<BoxPanel*>(record), show); }

// A copy of the current box 50 pixels right and down, kept on the screen, on
// top of the page; it becomes the current box. false when none was made.
bool duplicateCurrentBox() {
  TitleBox* original = currentBox;
  if (!original || !currentPage) return false;
  TitleBox* copy = duplicateTitleBox(currentDocument, original);
  if (!copy) return false;
  const int32_t screenW = vgGetScreenWidth(), screenH = vgGetScreenHeight();
  copy->x += BOX_DUPLICATE_OFFSET;
  copy->y += BOX_DUPLICATE_OFFSET;
  if (int64_t(copy->x) + copy->width > screenW) copy->x = screenW - copy->width;
  if (int64_t(copy->y) + copy->height > screenH) copy->y = screenH - copy->height;
  appendNodeWithData(&currentPage->boxes, &copy->link, reinterpret_cast<uintptr_t>(copy));
  copy->z = -int32_t(countNodes(&currentPage->boxes));
  if (!redrawPageForBox(currentDocument, original, copy, kRedrawCursorFrame)) {
    removeNode(&currentPage->boxes, &copy->link);
    freeTitleBox(copy);
    return false;
  }
  currentBox = copy;
  return true;
}

}  // namespace

uint32_t runBoxPanel(VgHandle parentPanel) {
  auto* panel = new (std::nothrow) BoxPanel{};
  if (!panel) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  panel->head.placement = panelPlacement;
  uint32_t result = 0;
  if (createBoxPanel(panel, parentPanel, currentBox) != 1) {
    closeBoxPanel(panel);
    delete panel;
    return 0;
  }
  auto rebuild = [&] { createBoxPanel(panel, parentPanel, currentBox); };
  // A drag of the current box needs the screen: the panel goes meanwhile.
  auto drag = [&](auto&& dragging) {
    closeBoxPanel(panel);
    dragging();
    rebuild();
    result = 1;
  };
  GuiMessage m{};
  for (bool done = false; !done && !quitRequested;) {
    int16_t px = 0, py = 0;
    vgGetPointerPos(&px, &py);
    updatePointerShape(px, py, currentBox);
    if (!nextPanelMessage(m, kSource)) break;
    if (handleEditAreaInput(m, showBoxPanel, panel)) {
      refreshBoxPanel(panel, currentBox);
      continue;
    }
    if (m.type == GUI_MSG_BUTTON && m.u.button.code == 2) {
      if (!panel->head.collapsed) break;
      closeBoxPanel(panel);
      panel->head.collapsed = 0;
      rebuild();
      continue;
    }
    if (m.type != GUI_MSG_GADGET || !m.u.gadget.id) continue;
    const VgHandle id = m.u.gadget.id;
    TitleBox* box = currentBox;
    const bool hold = m.state == BUTTON_HELD;
    if (id == panel->flipGadget) {
      closeBoxPanel(panel);
      flipBoxPanelPlacement(panel);
      rebuild();
    } else if (id == panel->collapseGadget) {
      closeBoxPanel(panel);
      panel->head.collapsed = panel->head.collapsed ? 0 : 1;
      rebuild();
    } else if (id == panel->closeGadget) {
      done = true;
    } else if (!box) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    } else if (id == panel->positionGadget) {
      const uint32_t r = liteMode ? 2 : runBoxPositionRequester();
      if (r == 1) {
        redrawPageForBox(currentDocument, nullptr, box, kRedrawCursorFrame);
        refreshBoxPanel(panel, box);
        result = 1;
      } else if (r == 2) {
        drag([&] { dragBox(box, 1, hold ? 1 : 0); });
      }
    } else if (id == panel->sizeGadget) {
      const uint32_t r = runBoxSizeRequester();
      if (r == 1) {
        redrawPageForBox(currentDocument, nullptr, box, kRedrawCursorFrame);
        refreshBoxPanel(panel, box);
        result = 1;
      } else if (r == 2) {
        drag([] { dragBoxBottomRightCorner(0); });
      }
    } else if (id == panel->alignGadget) {
      box->verticalAlignment = std::clamp<int32_t>(m.u.gadget.value, 0, 2);
      redrawBox(currentDocument, box, box->cursor, kRedrawBoxCursor);
      result = 1;
    } else if (id == panel->marginsGadget) {
      if (runBoxMarginsRequester() == 1) {
        redrawBox(currentDocument, box, box->cursor, kRedrawBoxCursor);
        result = 1;
      }
    } else if (id == panel->marginSlider) {
      const int16_t v = int16_t(std::clamp<int32_t>(m.u.gadget.value, 0, BOX_MARGIN_MAX));
      box->marginLeft = box->marginRight = box->marginTop = box->marginBottom = v;
      redrawBox(currentDocument, box, box->cursor, kRedrawBoxCursor);
      result = 1;
    } else if (id == panel->shadowGadget) {
      closeBoxPanel(panel);
      if (runBoxShadowPanel(parentPanel) == 1) result = 1;
      rebuild();
    } else if (id == panel->backgroundGadget) {
      closeBoxPanel(panel);
      if (runBoxBackgroundPanel(parentPanel, nullptr) == 1) result = 1;
      rebuild();
    } else if (id == panel->applyGadget) {
      applyCharAttributesToBox();
    } else if (id == panel->duplicateGadget) {
      if (duplicateCurrentBox()) result = 1;
      refreshBoxPanel(panel, currentBox);
    } else if (id == panel->archiveGadget) {
      if (runBoxArchiveRequest() == 1) result = 1;
      refreshBoxPanel(panel, currentBox);
    } else if (id == panel->importGadget) {
      importTextFileIntoBox();
    }
  }
  closeBoxPanel(panel);
  delete panel;
  return result;
}
