#include "litemainpanel.h"

#include <cstdlib>
#include <cstring>

#include "panelkit.h"
#include "boxinfopanel.h"
#include "logger.h"
#include "panelunits.h"
#include "qngxlib.h"
#include "records.h"
#include "texturelib.h"

namespace {

constexpr const char* kSource = "src\\x3LiteMainPanel";
constexpr int kLineTooWide = 155;
constexpr int kLineNoRender = 306;
constexpr int kLineNoScaled = 315;
constexpr int kLineNoGuiImage = 323;
constexpr int kLineNoExtension = 346;
constexpr int kLineNoCursor = 498;

constexpr uint32_t kActionButton = 0x80000;
constexpr uint32_t kRadioButton = 0x20000;
constexpr uint32_t kDisabled = 2;

struct Units : PanelUnits {
  int32_t BW() const { return 3 * G + 2 * W(2); }
};


// The left and right halves (text and pages tabs) and the three columns
// (boxes tab) of the tab's user panel.
struct TabGeometry {
  int32_t PW, PH, L, RW, RX, C, C3, X2, X3;
};
TabGeometry tabGeometry(VgHandle P, const Units& u) {
  VgRect rect{};
  vgGetPanelRect(P, &rect);
  TabGeometry g{};
  g.PW = rect.width;
  g.PH = rect.height;
  const int32_t gap = 2 * u.W(6) + 4;
  g.L = evenDown((g.PW - gap) / 2);
  g.RW = evenDown(g.PW - g.L - gap);
  g.RX = g.L + gap;
  g.C = evenDown((g.PW - 2 * gap) / 3);
  g.C3 = evenDown(g.PW - 2 * (g.C + gap));
  g.X2 = g.C + gap;
  g.X3 = 2 * g.X2;
  return g;
}

int32_t evenUp(int32_t v) { return v % 2 != 0 ? v + 1 : v; }

// The face swatch: its colour, or the preview of its texture.
void paintSwatch(LiteMainPanel* panel, VgHandle P) {
  const SurfaceFill& face = currentAttributes.face;
  if (face.fillType == FILL_COLOR)
    vgRectFillColorMonitor(P, panel->swatchX0, panel->swatchY0, panel->swatchX1, panel->swatchY1, face.color,
                           vgGetDefaultMonitor());
  else
    drawLiteTexturePreview(&face.textureSettings, P, panel->swatchX0, panel->swatchY0, panel->swatchX1,
                           panel->swatchY1);
}

void showBoxRect(LiteMainPanel* panel, VgHandle P, TitleBox* box) {
  int16_t frame[4] = {0, 0, 0, 0};
  boxRectToFrameCoords(box, frame);
  XCHAR text[XCHAR_FORMAT_MAX];
  snxprintf(text, XCHAR_FORMAT_MAX, editorString(2112), static_cast<long>(frame[0]), static_cast<long>(frame[1]));
  setGadgetText(P, panel->boxPositionText, text);
  snxprintf(text, XCHAR_FORMAT_MAX, editorString(2115), static_cast<long>(frame[2]), static_cast<long>(frame[3]));
  setGadgetText(P, panel->boxSizeText, text);
}

struct LiteTabBuilder {
  LiteMainPanel* panel;
  TitleBox* box;
  VgHandle P;
  Units u;
  TabGeometry g;
  GadgetExtension* ext;

  int32_t W(int32_t n) const { return u.W(n); }
  void separator(int32_t x) const { vgDrawBox(P, x, 0, x, g.PH - 1, 0x100); }
  VgHandle imageButton(int x, int y, int w, const GuiImage* img, uint32_t flags, uint32_t qualifiers, uint32_t key,
                       uint32_t help, const GadgetExtension* e = nullptr) {
    const VgHandle b = vgAddImageButton(P, x, y, w, u.R, img, flags, e);
    setShortcutAndHelp(P, b, qualifiers, key, help);
    return b;
  }
  VgHandle textButton(int x, int y, int w, uint32_t label, uint32_t qualifiers, uint32_t key,
                      uint32_t flags = 0) {
    const VgHandle b = vgAddTextButton(P, x, y, w, u.R, editorString(label), flags, nullptr);
    setShortcut(P, b, qualifiers, key);
    return b;
  }

  void textTab();
  void boxesTab();
  void pagesTab();
};

void LiteTabBuilder::textTab() {
  const int32_t G = u.G, R = u.R, S = u.S, BW = u.BW(), L = g.L, RX = g.RX, RW = g.RW;
  separator(L + W(6));
  const int32_t wide = 2 * G + W(2);
  panel->fontButton = textButton(0, 0, BW, 108, 0x2, 0x66);
  panel->fontNameText =
      vgAddTextGadget(P, BW + W(6), 0, L - 5 * G - 4 * W(2) - W(6), R, currentAttributes.fontName, 0, nullptr);
  panel->extendedCharButton = imageButton(L - wide, 0, wide, editorImage(360), kActionButton, 0x2, 0x6F, 4010);

  panel->styleButton = textButton(0, S, BW, 1514, 0x2, 0x73);
  const int32_t sx = BW + W(6);
  panel->faceSwatch = vgAddClickGadget(P, sx, S, R, R, 0x10000, nullptr);
  vgDrawBoxNew(P, sx, S, sx + R - 1, S + R - 1, 11, 0, 0, 0);
  panel->swatchX0 = static_cast<int16_t>(sx + 4);
  panel->swatchY0 = static_cast<int16_t>(S + 4);
  panel->swatchX1 = static_cast<int16_t>(sx + R - 5);
  panel->swatchY1 = static_cast<int16_t>(S + R - 5);
  paintSwatch(panel, P);
  XCHAR effects[LITE_LABEL_SIZE];
  formatLiteEffects(box, effects, LITE_LABEL_SIZE);
  panel->effectsText =
      vgAddTextGadget(P, BW + 2 * W(6) + R, S, L - 5 * G - 4 * W(2) - 2 * W(6) - R, R, effects, 0, nullptr);
  panel->applyToBoxButton = imageButton(L - wide, S, wide, editorImage(377), 0, 0x3, 0x73, 4024);

  long size = 0;
  if (box && box->cursor)
    size = (box->cursor->size >> 6) / 5;
  else
    loggerMessage(3, kLineNoCursor, kSource, TITLE_MODULE, " ");
  std::memset(ext, 0, sizeof *ext);
  ext->label = editorString(2113);
  ext->labelWidth = static_cast<uint16_t>(textLength(u"500") + 2 * W(4));
  ext->valueText = fontSizeText;
  panel->sizeSlider =
      vgAddSlider(P, BW + W(2), 2 * S, L - BW - W(2), R, 2, 100, size, nullptr, u"%ld", 0x130000, ext);
  setShortcut(P, panel->sizeSlider, 0x2, 0x64);

  // The radio rows: the row label reaches the toolkit with the first button only.
  const int32_t LA = evenUp(textLength(editorString(4003)) + 2 * W(4) + W(6));
  struct Radio {
    VgHandle LiteMainPanel::* field;
    int32_t y, slot;
    uint16_t group;
    uint32_t image, qualifiers, key, help;
  };
  const Radio radios[] = {
      {&LiteMainPanel::alignLeftButton, 0, 0, 1, 35, 0x6002, 0x6C, 4021},
      {&LiteMainPanel::alignCentreButton, 0, 1, 1, 36, 0x2, 0x6D, 4022},
      {&LiteMainPanel::alignRightButton, 0, 2, 1, 37, 0x4002, 0x72, 4023},
      {&LiteMainPanel::vAlignTopButton, S, 0, 2, 370, 0xA002, 0x74, 4025},
      {&LiteMainPanel::vAlignMiddleButton, S, 1, 2, 371, 0x2, 0x6E, 4026},
      {&LiteMainPanel::vAlignBottomButton, S, 2, 2, 372, 0x8002, 0x62, 4027},
  };
  const int32_t alignment = box ? getParagraphAlignment(box) : -1;
  const int32_t vertical = box ? box->verticalAlignment : -1;
  for (const Radio& r : radios) {
    std::memset(ext, 0, sizeof *ext);
    ext->group = r.group;
    if (r.field == &LiteMainPanel::alignLeftButton) ext->label = editorString(4003);
    const VgHandle b = imageButton(RX + LA + r.slot * (G + W(2)), r.y, G, editorImage(r.image), kRadioButton,
                                   r.qualifiers, r.key, r.help, ext);
    panel->*r.field = b;
    if (r.slot == (r.group == 1 ? alignment : vertical)) vgActivateElement(P, b);
  }
  std::memset(ext, 0, sizeof *ext);
  panel->vAlignAllBoxesButton = imageButton(RX + RW - wide, S, wide, editorImage(420), 0, 0x3, 0x76, 4028, ext);
  panel->deleteParagraphButton = textButton(RX, 2 * S, RW, 1812, 0x1, 0xE002);
}

void LiteTabBuilder::boxesTab() {
  const int32_t G = u.G, R = u.R, S = u.S, BW = u.BW(), C = g.C, C3 = g.C3, X2 = g.X2, X3 = g.X3;
  separator(C + W(6));
  separator(X2 + C + W(6));
  panel->boxLabelText =
      vgAddTextGadget(P, 0, 0, C - 2 * G - 2 * W(2), R, formatLiteBoxLabel(panel, currentPage, box), 0, nullptr);
  panel->previousBoxButton = imageButton(C - 2 * G - W(2), 0, G, toolkitImage(2), 0, 0x8002, 0xE007, 4033);
  panel->nextBoxButton = imageButton(C - G, 0, G, toolkitImage(3), 0, 0x4002, 0xE008, 4032);
  int32_t HB = (C - W(2)) / 2;
  HB = evenDown(HB);
  panel->newBoxButton = textButton(0, S, HB, 4017, 0x2, 0xE009);
  panel->deleteBoxButton = textButton(HB + W(2), S, C - HB - W(2), 1503, 0x2, 0xE002);
  panel->importTextButton = textButton(0, 2 * S, C, 4005, 0x2, 0x69);

  const uint32_t background = (editorStartupFlags & STARTUP_TRANSPARENT_BOXES) ? kDisabled : 0;
  panel->backgroundButton = textButton(X2, 0, C - 2 * G - 2 * W(2), 2422, 0x2, 0x62, background);
  panel->backgroundToAllButton =
      imageButton(X2 + C - 2 * G - W(2), 0, 2 * G + W(2), editorImage(378), background, 0x3, 0x62, 4019);
  const int32_t LM = evenUp(textLength(editorString(2401)) + 2 * W(4) + W(6));
  panel->marginSlider = vgAddSlider(P, X2 + LM, 2 * S, C - LM, R, 0, 25, box ? box->marginLeft : 0,
                                    editorString(2401), u"%ld%%", 0x130000, nullptr);
  setShortcut(P, panel->marginSlider, 0x2, 0x66);

  panel->moveBoxButton = textButton(X3, 0, BW, 2420, 0x2, 0x70);
  panel->boxPositionText = vgAddTextGadget(P, X3 + BW + W(6), 0, C3 - BW - W(6), R, u"", 0x10000, nullptr);
  panel->sizeBoxButton = textButton(X3, S, BW, 2421, 0x2, 0x64);
  panel->boxSizeText = vgAddTextGadget(P, X3 + BW + W(6), S, C3 - BW - W(6), R, u"", 0x10000, nullptr);
  if (box) showBoxRect(panel, P, box);
  panel->fitBoxToTextButton = imageButton(X3, 2 * S, G, editorImage(375), 0, 0x6002, 0x73, 4029);
  panel->defaultBoxSizeButton = imageButton(X3 + G + W(2), 2 * S, G, editorImage(376), 0, 0x8002, 0x6E, 4031);
  panel->fullFrameBoxButton = imageButton(X3 + 2 * (G + W(2)), 2 * S, G, editorImage(374), 0, 0x4002, 0x6C, 4030);
}

void LiteTabBuilder::pagesTab() {
  const int32_t G = u.G, R = u.R, S = u.S, L = g.L;
  separator(L + W(6));
  const uint32_t nav = (editorStartupFlags & STARTUP_PAGES) ? 0 : kDisabled;
  panel->pageLabelText =
      vgAddTextGadget(P, 0, 0, L - 2 * G - 2 * W(2), R, formatLitePageLabel(panel, currentPage), 0, nullptr);
  panel->previousPageButton = imageButton(L - 2 * G - W(2), 0, G, toolkitImage(2), nav, 0x8002, 0xE007, 4035);
  panel->nextPageButton = imageButton(L - G, 0, G, toolkitImage(3), nav, 0x4002, 0xE008, 4034);
  panel->newPageButton = textButton(0, S, L, 4007, 0x2, 0xE009, nav);
  panel->deletePageButton = textButton(0, 2 * S, L, 4008, 0x2, 0xE002, nav);
  panel->archiveButton = textButton(g.RX, 0, g.RW, 4009, 0x2, 0x72);
}

const XCHAR* formatLabel(LiteMainPanel* panel, uint32_t stringId, const NodeList* list, const Node* node) {
  const long position = list && node ? findNodePosition(list, node) : 0;
  const long count = list ? countNodes(list) : 0;
  snxprintf(panel->labelText, LITE_LABEL_SIZE, editorString(stringId), position, count);
  return panel->labelText;
}

}  // namespace

LiteMainPanel::LiteMainPanel() {
  placement = panelPlacement;
  collapsed = 0;
  x = y = width = height = 0;
  region = nullptr;
}

VgHandle liteMainUserPanel(const LiteMainPanel* panel) {
  return panel && panel->tabPanel ? vgGetTabUserPanel(panel->tabPanel) : 0;
}

LitePanelSize liteMainPanelSize() {
  const Units u;
  auto W = [&](int32_t n) { return u.W(n); };
  return {23 * u.G + 20 * W(2) + 2 * W(20) + 8 * W(6) + 16, 4 * u.F + 4 * u.A + 3 * W(4) + 4 * W(6) + 24,
          u.G + 4 * W(6) + 8, 2 * u.F + 2 * u.A + W(4) + 4 * W(6) + 16};
}

int32_t checkLiteMainPanelFits() {
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  vgGetVisibleArea(&x0, &y0, &x1, &y1);
  const LitePanelSize size = liteMainPanelSize();
  if (size.width > static_cast<int16_t>(x1 - x0 + 1)) return -1;
  if (size.height > static_cast<int16_t>(y1 - y0 + 1)) return -1;
  return 0;
}

void closeLiteMainPanel(LiteMainPanel* panel) { closeMainPanel(panel); }

uint32_t setLiteMainPanelVisible(LiteMainPanel* panel, uint32_t show) {
  if (show == 0) {
    closeLiteMainPanel(panel);
    return 0;
  }
  return createLiteMainPanel(panel, basePanel);
}

const XCHAR* formatLiteBoxLabel(LiteMainPanel* panel, TitlePage* page, TitleBox* box) {
  return formatLabel(panel, 4016, page ? &page->boxes : nullptr, box ? &box->link : nullptr);
}

const XCHAR* formatLitePageLabel(LiteMainPanel* panel, TitlePage* page) {
  return formatLabel(panel, 4006, currentDocument ? &currentDocument->pages : nullptr, page ? &page->link : nullptr);
}

void refreshLiteBoxLabel(LiteMainPanel* panel) {
  if (!panel || panel->collapsed || !panel->tabPanel || fullPanelTab != 2) return;
  setGadgetText(liteMainUserPanel(panel), panel->boxLabelText, formatLiteBoxLabel(panel, currentPage, currentBox));
}

uint32_t createLiteMainPanel(LiteMainPanel* panel, VgHandle parentPanel) {
  panel->tabPanel = 0;
  const Units u;
  const int32_t G = u.G, R = u.R, S = u.S, BW = u.BW();
  auto W = [&](int32_t n) { return u.W(n); };
  const LitePanelSize size = liteMainPanelSize();
  int32_t x = (vgGetScreenWidth() - size.width) / 2;
  if (x % 2 != 0) x += 1;
  int32_t y = panel->placement != 0 ? visibleArea.y0 : visibleArea.y1 - size.height + 1;
  int32_t w = size.width, h = size.height;
  if (panel->collapsed) {
    y += size.height - size.collapsedHeight;
    w = size.collapsedWidth;
    h = size.collapsedHeight;
  }
  panel->x = static_cast<int16_t>(x);
  panel->y = static_cast<int16_t>(y);
  panel->width = static_cast<int16_t>(w);
  panel->height = static_cast<int16_t>(h);
  auto fail = [&]() -> uint32_t {
    closeLiteMainPanel(panel);
    return 0;
  };
  panel->mainPanel = vgCreatePanel(parentPanel, x, y, w, h, 0x100, 0x900, 0);
  if (!panel->mainPanel) return fail();
  const int32_t m = W(6) + 2;
  auto button = [&](VgHandle P, int32_t bx, int32_t by, const GuiImage* img, uint32_t qualifiers, uint32_t key,
                    uint32_t help) {
    const VgHandle b = vgAddImageButton(P, bx, by, G, R, img, 0, nullptr);
    if (b) setShortcutAndHelp(P, b, qualifiers, key, help);
    return b;
  };
  auto textButton = [&](VgHandle P, int32_t by, uint32_t label, uint32_t qualifiers, uint32_t key) {
    const VgHandle b = vgAddTextButton(P, m, by, BW, R, editorString(label), 0, nullptr);
    if (b) setShortcut(P, b, qualifiers, key);
    return b;
  };

  if (panel->collapsed) {
    panel->leftPanel = vgCreatePanel(panel->mainPanel, m, m, G + 2 * W(6) + 4, 2 * R + W(4) + 2 * W(6) + 4, 0x40, 0, 0);
    panel->flipButton = button(panel->leftPanel, m, m, toolkitImage(20), 0x2, 0x79, 2100);
    if (!panel->flipButton) return fail();
    panel->collapseButton = button(panel->leftPanel, m, m + S, toolkitImage(43), 0x2, 0x7A, 2101);
    if (!panel->collapseButton) return fail();
  } else {
    if (w > visibleWidth) {
      loggerMessage(3, kLineTooWide, kSource, TITLE_MODULE, " ");
      return fail();
    }
    panel->leftPanel =
        vgCreatePanel(panel->mainPanel, m, m, G + 2 * W(6) + 4, 4 * R + 3 * W(4) + 2 * W(6) + 4, 0x40, 0, 0);
    const int32_t rightX = 20 * G + 18 * W(2) + 2 * W(20) + 5 * W(6) + 10;
    panel->upperRightPanel =
        vgCreatePanel(panel->mainPanel, rightX, m, BW + 2 * W(6) + 4, R + 2 * W(6) + 4, 0x40, 0, 0);
    panel->lowerRightPanel = vgCreatePanel(panel->mainPanel, rightX, 2 * S + m, BW + 2 * W(6) + 4,
                                           2 * R + W(4) + 2 * W(6) + 4, 0x40, 0, 0);
    panel->tabPanel = vgCreatePanel(panel->mainPanel, G + W(20) + 3 * W(6) + 6, m, 19 * G + 18 * W(2) + 2 * W(6) + 4,
                                    vgGetTabPanelHeightFromUserHeight(3 * R + 2 * W(4)), 0x1000, 0, 0);
    const int32_t TW = 5 * G + 4 * W(2) + W(8);
    const uint32_t labels[3] = {4000, 4001, 4002};
    VgHandle LiteMainPanel::* const tabs[3] = {&LiteMainPanel::textTab, &LiteMainPanel::boxesTab,
                                               &LiteMainPanel::pagesTab};
    for (uint32_t k = 1; k <= 3; ++k) {
      uint32_t flags = fullPanelTab == k ? 1 : 0;
      if (k == 3) flags |= 0x10000;
      const VgHandle tab = vgAddTextTab(panel->tabPanel, static_cast<int>(k - 1) * TW, 5 * G + 4 * W(2), R,
                                        editorString(labels[k - 1]), flags, 0);
      panel->*tabs[k - 1] = tab;
      if (tab) setShortcut(panel->tabPanel, tab, 0x10, 0x30 + k);
    }
    const VgHandle L = panel->leftPanel;
    struct Frame {
      VgHandle LiteMainPanel::* field;
      VgHandle panel;
      int32_t x, y;
      const GuiImage* image;
      uint32_t qualifiers, key, help;
    };
    const Frame frame[] = {
        {&LiteMainPanel::settingsButton, L, m, m, editorImage(39), 0x2, 0x77, 1580},
        {&LiteMainPanel::infoButton, L, m, S + m, toolkitImage(69), 0, 0xE012, 2700},
        {&LiteMainPanel::flipButton, L, m, 2 * S + m, toolkitImage(20), 0x2, 0x79, 2100},
        {&LiteMainPanel::collapseButton, L, m, 3 * S + m, toolkitImage(43), 0x2, 0x7A, 2101},
        {&LiteMainPanel::keyboardButton, panel->upperRightPanel, 2 * G + 2 * W(2) + m, m, editorImage(30), 0x10, 0x6B,
         1579},
    };
    for (const Frame& f : frame) {
      panel->*f.field = button(f.panel, f.x, f.y, f.image, f.qualifiers, f.key, f.help);
      if (!(panel->*f.field)) return fail();
    }
    panel->savePreviewButton = textButton(panel->lowerRightPanel, m, 1550, 0x20, 0xE014);
    if (!panel->savePreviewButton) return fail();
    if (activeStartBlock && (activeStartBlock->startFlags & START_FLAG_NO_PREVIEW))
      vgDisableElement(panel->mainPanel, panel->savePreviewButton);
    panel->okButton = textButton(panel->lowerRightPanel, S + m, 4004, 0x10, 0x71);
    if (!panel->okButton) return fail();
  }

  buildLiteTabContent(panel, currentBox);
  refreshLiteMainPanel(panel, currentBox, currentPage);
  const int16_t rect[4] = {panel->x, panel->y, panel->width, panel->height};
  panel->region = registerPanelRegion(rect);
  return 1;
}

void buildLiteTabContent(LiteMainPanel* panel, TitleBox* box) {
  if (!panel->tabPanel || fullPanelTab < 1 || fullPanelTab > 3) return;
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) {
    loggerMessage(4, kLineNoExtension, kSource, TITLE_MODULE, " ");
    return;
  }
  std::memset(ext, 0, sizeof *ext);
  const VgHandle P = liteMainUserPanel(panel);
  const Units u;
  LiteTabBuilder builder{panel, box, P, u, tabGeometry(P, u), ext};
  switch (fullPanelTab) {
    case 1: builder.textTab(); break;
    case 2: builder.boxesTab(); break;
    default: builder.pagesTab(); break;
  }
  vgFreeGadExt(ext);
}

void formatLiteEffects(TitleBox* box, XCHAR* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  const bool parts[5] = {currentAttributes.borderWidth != 0, box && box->shadowDistance != 0,
                         currentAttributes.italic != 0, currentAttributes.softEdge != 0,
                         currentAttributes.depth3D != 0};
  size_t n = 0;
  for (uint32_t k = 0; k < 5; ++k) {
    if (!parts[k]) continue;
    for (const XCHAR* s = editorString(4011 + k); *s && n + 1 < size; ++s) out[n++] = *s;
    if (n + 1 < size) out[n++] = u' ';
    out[n] = 0;
  }
}

void refreshLiteMainPanel(LiteMainPanel* panel, TitleBox* box, TitlePage* page) {
  if (!panel || panel->collapsed || !panel->tabPanel) return;
  const VgHandle P = liteMainUserPanel(panel);
  const int monitor = vgGetPanelMonitor(panel->mainPanel);
  vgDisableRefresh(monitor);
  if (fullPanelTab == 1 && sliderDragActive == 0) {
    setGadgetText(P, panel->fontNameText, currentAttributes.fontName);
    if (box) vgChangeElement(P, panel->sizeSlider, 0x28, static_cast<uintptr_t>(getCursorFontSize(box)), 1);
    paintSwatch(panel, P);
    XCHAR effects[LITE_LABEL_SIZE];
    formatLiteEffects(box, effects, LITE_LABEL_SIZE);
    setGadgetText(P, panel->effectsText, effects);
    const VgHandle align[3] = {panel->alignLeftButton, panel->alignCentreButton, panel->alignRightButton};
    if (editorStartupFlags & STARTUP_IGNORE_HORIZONTAL_ALIGN) {
      for (VgHandle g : align) vgDisableElement(panel->mainPanel, g);
    } else {
      const int32_t a = box ? getParagraphAlignment(box) : -1;
      for (int k = 0; k < 3; ++k) showActive(P, align[k], k == a);
    }
    const VgHandle valign[3] = {panel->vAlignTopButton, panel->vAlignMiddleButton, panel->vAlignBottomButton};
    const int32_t v = box ? box->verticalAlignment : -1;
    for (int k = 0; k < 3; ++k) showActive(P, valign[k], k == v);
  } else if (fullPanelTab == 2) {
    const VgHandle order[3] = {panel->deleteBoxButton, panel->previousBoxButton, panel->nextBoxButton};
    if (page && box && countNodes(&page->boxes) > 1) {
      vgEnableElement(P, panel->deleteBoxButton);
      setEnabled(P, panel->previousBoxButton, getPreviousNode(&box->link) != nullptr);
      setEnabled(P, panel->nextBoxButton, getNextNode(&box->link) != nullptr);
    } else {
      for (VgHandle g : order) vgDisableElement(P, g);
    }
    if (box) showBoxRect(panel, P, box);
  } else if (fullPanelTab == 3 && (editorStartupFlags & STARTUP_PAGES)) {
    const VgHandle order[3] = {panel->deletePageButton, panel->previousPageButton, panel->nextPageButton};
    if (page && currentDocument && countNodes(&currentDocument->pages) > 1) {
      vgEnableElement(P, panel->deletePageButton);
      setEnabled(P, panel->previousPageButton, getPreviousNode(&page->link) != nullptr);
      setEnabled(P, panel->nextPageButton, getNextNode(&page->link) != nullptr);
    } else {
      for (VgHandle g : order) vgDisableElement(P, g);
    }
  }
  vgEnableRefresh(monitor);
}

void drawLiteTexturePreview(const void* prefs, VgHandle panel, int x0, int y0, int x1, int y1) {
  const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
  if (w <= 0 || h <= 0) return;
  const TextureLibrary& tx = textureLibrary();
  OpImage* rendered = tx.getOpImage ? tx.getOpImage(prefs, 1, 0) : nullptr;
  if (!rendered) {
    loggerMessage(3, kLineNoRender, kSource, TITLE_MODULE, " ");
    return;
  }
  OpImage* scaled = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
  if (!scaled) {
    opFreeImage(rendered);
    loggerMessage(3, kLineNoScaled, kSource, TITLE_MODULE, " ");
    return;
  }
  gxScale(rendered, scaled, 0);
  opFreeImage(rendered);
  GuiImage* image = vgAllocImage(0x1000, w, h);
  if (!image) {
    loggerMessage(4, kLineNoGuiImage, kSource, TITLE_MODULE, " ");
    opFreeImage(scaled);
    return;
  }
  // The toolkit image borrows the scaled pixels for the one write.
  void* own = image->data;
  const uint32_t ownRow = image->bytesPerRow;
  image->data = scaled->data;
  image->bytesPerRow = static_cast<uint32_t>(scaled->bytesPerRow);
  vgWriteImage(panel, image, x0, y0);
  image->data = own;
  image->bytesPerRow = ownRow;
  vgFreeImage(image);
  opFreeImage(scaled);
}
