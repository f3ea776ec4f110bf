// Keeps the full main panel in step with the cursor character, the current
// box and the current page.
#include <cstdint>

#include "editorutil.h"
#include "edit.h"
#include "fullmainpanel.h"
#include "panelunits.h"
#include "records.h"
#include "styletab.h"

namespace {

void showOn(VgHandle P, VgHandle g, bool on) {
  if (on)
    vgActivateElement(P, g);
  else
    vgInactivateElement(P, g);
}
void enable(VgHandle P, VgHandle g, bool on) {
  if (on)
    vgEnableElement(P, g);
  else
    vgDisableElement(P, g);
}
void setText(VgHandle P, VgHandle g, const XCHAR* text) {
  vgChangeElement(P, g, 0x2B, reinterpret_cast<uintptr_t>(text), 1);
}
void setFill(VgHandle P, VgHandle g, const SurfaceFill& fill, bool withColor = true) {
  if (withColor) vgChangeElement(P, g, 0xA6, fill.color, 0);
  vgChangeElement(P, g, 0xA7, reinterpret_cast<uintptr_t>(&fill.textureSettings), 0);
  vgChangeElement(P, g, fill.fillType == FILL_COLOR ? 0xA8 : 0xA9, 0, 0);
}

TitleChar* cursorOf(TitleBox* box) { return box ? box->cursor : nullptr; }

void refreshTextTab(FullMainPanel* panel, VgHandle P, TitleBox* box, TitlePage* page) {
  TitleChar* c = cursorOf(box);
  setText(P, panel->fontNameText, currentAttributes.fontName);
  if (!box) return;
  vgChangeElement(P, panel->sizeSlider, 0x28, getCursorFontSize(box), 1);
  const uint32_t flags = c && c->extension ? c->extension->textFlags : 0;
  showOn(P, panel->boldToggle, flags & TEXT_BOLD);
  showOn(P, panel->superscriptToggle, flags & TEXT_SUPERSCRIPT);
  showOn(P, panel->subscriptToggle, flags & TEXT_SUBSCRIPT);
  showOn(P, panel->smallCapsToggle, flags & TEXT_SMALL_CAPS);
  showOn(P, panel->italicToggle, c && c->italic != 0);
  showOn(P, panel->softEdgeToggle, c && c->softEdge != 0);
  const VgHandle align[4] = {panel->alignLeftButton, panel->alignCentreButton, panel->alignRightButton,
                             panel->alignJustifyButton};
  if (editorStartupFlags & STARTUP_IGNORE_HORIZONTAL_ALIGN) {
    for (VgHandle g : align) vgDisableElement(P, g);
    vgDisableElement(P, panel->alignWholeBoxButton);
  } else {
    const int32_t a = box ? getParagraphAlignment(box) : 0;
    for (int k = 0; k < 4; ++k) showOn(P, align[k], k == a);
  }
  const uint32_t boxes = page ? countNodes(&page->boxes) : 0;
  if (boxes <= 1)
    vgDisableElement(P, panel->vAlignAllBoxesButton);
  else if (!(editorStartupFlags & STARTUP_IGNORE_VERTICAL_ALIGN))
    vgEnableElement(P, panel->vAlignAllBoxesButton);
  const VgHandle valign[3] = {panel->vAlignTopButton, panel->vAlignMiddleButton, panel->vAlignBottomButton};
  if (editorStartupFlags & STARTUP_IGNORE_VERTICAL_ALIGN)
    for (VgHandle g : valign) vgDisableElement(P, g);
  const int32_t v = box ? box->verticalAlignment : 0;
  for (int k = 0; k < 3; ++k) showOn(P, valign[k], k == v);
}

void refreshFaceTab(FullMainPanel* panel, VgHandle P, TitleBox* box) {
  TitleChar* c = cursorOf(box);
  if (!c) return;
  TitleCharExt* e = c->extension;
  setFill(P, panel->faceFill, c->face);
  setFill(P, panel->borderFill, c->border);
  if (e) setFill(P, panel->shadowFill, e->shadowFill);
  vgChangeElement(P, panel->borderWidthSlider, 0x28, static_cast<uintptr_t>(c->borderWidth), 1);
  // Without an extension the check boxes stay as built: on and disabled.
  if (!e) return;
  vgChangeElement(P, panel->borderCheck, 0x3C, (e->effectFlags & EFFECT_BORDER) ? 1 : 0, 1);
  vgChangeElement(P, panel->shadowCheck, 0x3C, (e->effectFlags & EFFECT_DROP_SHADOW) ? 1 : 0, 1);
  vgChangeElement(P, panel->borderModePopup, 0x1B, static_cast<uintptr_t>(e->borderMode), 1);
  vgChangeElement(P, panel->shadowDirectionPopup, 0x1B, static_cast<uint16_t>(e->shadowDirection - 1), 1);
  vgChangeElement(P, panel->shadowDistanceSlider, 0x28, static_cast<uintptr_t>(e->shadowDistance), 1);
  vgChangeElement(P, panel->shadowBlurSlider, 0x28, static_cast<uintptr_t>(e->shadowBlur), 1);
}

void refreshEffectsTab(FullMainPanel* panel, VgHandle P, TitleBox* box) {
  TitleChar* c = cursorOf(box);
  if (!c) return;
  TitleCharExt* e = c->extension;
  const uint32_t effects = e ? e->effectFlags : 0;
  auto check = [&](VgHandle g, uint32_t bit) {
    if (e) vgChangeElement(P, g, 0x3C, (effects & bit) ? 1 : 0, 1);
  };
  check(panel->extrusionCheck, EFFECT_3D);
  setFill(P, panel->sideFill, c->side);
  vgChangeElement(P, panel->extrusionDirectionPopup, 0x1B, static_cast<uintptr_t>(c->direction3D), 1);
  vgChangeElement(P, panel->extrusionDepthSlider, 0x28, static_cast<uintptr_t>(c->depth3D), 1);
  vgChangeElement(P, panel->bevelSlider, 0x28, static_cast<uintptr_t>(c->bevelWidth), 1);
  check(panel->distortionCheck, EFFECT_DISTORTION);
  vgChangeElement(P, panel->distortionModePopup, 0x1B,
                  static_cast<uintptr_t>(c->distortionStyle + (c->distortionScope != 0 ? 4 : 0)), 1);
  vgChangeElement(P, panel->distortionAmountSlider, 0x28, static_cast<uintptr_t>(c->distortionAmount), 1);
  vgChangeElement(P, panel->distortionDetailSlider, 0x28, static_cast<uintptr_t>(c->distortionSubdivision), 1);
  check(panel->maskCheck, EFFECT_MASK);
  if (e) setFill(P, panel->maskFill, e->maskFill, false);
  vgChangeElement(P, panel->maskSpacingSlider, 0x28, static_cast<uintptr_t>(c->maskSpacing), 1);
}

void refreshBoxesTab(FullMainPanel* panel, VgHandle P, TitleBox* box, TitlePage* page) {
  const VgHandle order[7] = {panel->deleteBoxButton, panel->previousBoxButton, panel->nextBoxButton,
                             panel->raiseBoxButton,  panel->boxToTopButton,   panel->lowerBoxButton,
                             panel->boxToBottomButton};
  const int32_t count = page ? static_cast<int32_t>(countNodes(&page->boxes)) : 0;
  if (count > 1 && box) {
    vgEnableElement(P, panel->deleteBoxButton);
    enable(P, panel->previousBoxButton, getPreviousNode(&box->link) != nullptr);
    enable(P, panel->nextBoxButton, getNextNode(&box->link) != nullptr);
    const bool topmost = box->z == -count;
    enable(P, panel->raiseBoxButton, !topmost);
    enable(P, panel->boxToTopButton, !topmost);
    const bool lowest = box->z == -1;
    enable(P, panel->lowerBoxButton, !lowest);
    enable(P, panel->boxToBottomButton, !lowest);
  } else {
    for (VgHandle g : order) vgDisableElement(P, g);
  }
  if (box) {
    int16_t frame[4] = {0, 0, 0, 0};
    boxRectToFrameCoords(box, frame);
    XCHAR text[XCHAR_FORMAT_MAX];
    snxprintf(text, XCHAR_FORMAT_MAX, editorString(2112), static_cast<long>(frame[0]), static_cast<long>(frame[1]));
    setText(P, panel->boxPositionText, text);
    snxprintf(text, XCHAR_FORMAT_MAX, editorString(2115), static_cast<long>(frame[2]), static_cast<long>(frame[3]));
    setText(P, panel->boxSizeText, text);
  }
  if (!currentBox) return;
  setFill(P, panel->boxBackgroundFill, currentBox->background);
  if (TitleBoxExt* x = currentBox->extension) {
    setFill(P, panel->boxMaskFill, x->maskFill);
    const bool keep = (editorStartupFlags & STARTUP_TRANSPARENT_BOXES) != 0;
    if (!(keep && (x->flags & BOX_EXT_BACKGROUND_ON)))
      vgChangeElement(P, panel->boxBackgroundCheck, 0x3C, (x->flags & BOX_EXT_BACKGROUND_ON) ? 1 : 0, 1);
    if (!(keep && (x->flags & BOX_EXT_MASK_ON)))
      vgChangeElement(P, panel->boxMaskCheck, 0x3C, (x->flags & BOX_EXT_MASK_ON) ? 1 : 0, 1);
  }
}

void refreshPagesTab(FullMainPanel* panel, VgHandle P, TitlePage* page) {
  if (!(editorStartupFlags & STARTUP_PAGES) || !currentDocument) return;
  const bool several = countNodes(&currentDocument->pages) > 1;
  if (several && page) {
    vgEnableElement(P, panel->deletePageButton);
    vgEnableElement(P, panel->pageOverviewButton);
    const bool before = getPreviousNode(&page->link) != nullptr;
    const bool after = getNextNode(&page->link) != nullptr;
    for (VgHandle g : {panel->firstPageButton, panel->previousPageButton, panel->movePageFirstButton,
                       panel->movePageEarlierButton})
      enable(P, g, before);
    for (VgHandle g : {panel->nextPageButton, panel->lastPageButton, panel->movePageLastButton,
                       panel->movePageLaterButton})
      enable(P, g, after);
  } else {
    for (VgHandle g : {panel->deletePageButton, panel->pageOverviewButton, panel->firstPageButton,
                       panel->previousPageButton, panel->nextPageButton, panel->lastPageButton})
      vgDisableElement(P, g);
  }
}

void refreshToolsTab(FullMainPanel* panel, VgHandle P) {
  const bool clipboard = countNodes(&charClipboard) != 0;
  enable(P, panel->pasteButton, clipboard || vgGetClipboardTextLength() != 0);
  enable(P, panel->pasteAttributesButton, clipboard);
}

}  // namespace

void refreshFullMainPanel(FullMainPanel* panel, TitleBox* box, TitlePage* page) {
  if (!panel || panel->collapsed == 1 || !panel->tabPanel) return;
  const int monitor = vgGetPanelMonitor(panel->mainPanel);
  vgDisableRefresh(monitor);
  const VgHandle P = fullMainUserPanel(panel);
  switch (fullPanelTab) {
    case 1:
      if (!sliderDragActive) refreshTextTab(panel, P, box, page);
      break;
    case 2: refreshFaceTab(panel, P, box); break;
    case 3: refreshEffectsTab(panel, P, box); break;
    case 4: refreshStylesTab(panel, P); break;
    case 5: refreshBoxesTab(panel, P, box, page); break;
    case 6: refreshPagesTab(panel, P, page); break;
    case 7: refreshToolsTab(panel, P); break;
    default: break;
  }
  enable(panel->rightPanel, panel->resetTabButton, fullPanelTab >= 1 && fullPanelTab <= 5);
  vgEnableRefresh(monitor);
}

void formatBoxLabel(FullMainPanel* panel, TitlePage* page, TitleBox* box) {
  const long position = page && box ? findNodePosition(&page->boxes, &box->link) : 0;
  const long count = page ? countNodes(&page->boxes) : 0;
  snxprintf(panel->labelText, MAIN_PANEL_LABEL_SIZE, editorString(4016), position, count);
}

void formatPageLabel(FullMainPanel* panel, TitlePage* page) {
  long position = 1, count = 1;
  if (editorStartupFlags & STARTUP_PAGES) {
    position = currentDocument && page ? findNodePosition(&currentDocument->pages, &page->link) : 0;
    count = currentDocument ? countNodes(&currentDocument->pages) : 0;
  }
  snxprintf(panel->labelText, MAIN_PANEL_LABEL_SIZE, editorString(4006), position, count);
}

namespace {
void showLabel(FullMainPanel* panel, VgHandle gadget) {
  const int monitor = vgGetPanelMonitor(panel->mainPanel);
  vgDisableRefresh(monitor);
  setText(fullMainUserPanel(panel), gadget, panel->labelText);
  vgEnableRefresh(monitor);
}
}  // namespace

void refreshBoxesTabLabel(FullMainPanel* panel) {
  if (!panel || panel->collapsed || !panel->tabPanel || fullPanelTab != 5) return;
  formatBoxLabel(panel, currentPage, currentBox);
  showLabel(panel, panel->boxLabelText);
}

void refreshPagesTabLabel(FullMainPanel* panel) {
  if (!panel || panel->collapsed || !panel->tabPanel || fullPanelTab != 6) return;
  formatPageLabel(panel, currentPage);
  showLabel(panel, panel->pageLabelText);
}

void drawTextTabIndicators(FullMainPanel* panel, TitleBox* box) {
  if (!panel || fullPanelTab != 1 || !panel->tabPanel || !box || !box->cursor) return;
  const VgHandle P = fullMainUserPanel(panel);
  const TitleChar* c = box->cursor;
  const int32_t lineSpacing = getSelectionAttribute(3, c->lineSpacing);
  const int32_t h = vgGetFontHeight() + vgGetAddHeight();
  const int32_t step = h + 4 + vgConvertWidth(2);
  vgFillBackground(P, panel->indicatorX, panel->indicatorY, panel->indicatorX + 3 * step - 1,
                   panel->indicatorY + h - 1, 2, 0);
  int32_t x = panel->indicatorX;
  const struct {
    int32_t value;
    uint32_t image;
  } indicators[3] = {{c->tracking, 398}, {c->width, 399}, {lineSpacing, 401}};
  for (const auto& i : indicators) {
    if (i.value == 100) continue;
    vgScaleAndWriteResImage(P, resGetImage(editorImages, i.image), x, panel->indicatorY, h - 4, h - 4);
    x += step;
  }
}
