// The classic keyboard panel and its loop.
#include "keyboardpanel.h"

#include <cstring>
#include <new>

#include "boxinfopanel.h"
#include "../engine/edit/edit.h"
#include "extcharrequester.h"
#include "../engine/layout/redraw.h"
#include "../engine/records.h"
#include "editarea.h"
#include "editorutil.h"
#include "fillpanels.h"
#include "guientries.h"
#include "guiinput.h"
#include "logger.h"
#include "mainloop.h"
#include "panelkit.h"
#include "qnftsupport.h"
#include "sliderformat.h"

namespace {

constexpr const char* kSource = "gui";
constexpr uint32_t kRedrawEdited = REDRAW_CURSOR | REDRAW_SHOW;
constexpr uint32_t kSliderValue = 0x28;
constexpr uint32_t kKeyboardFont = 0x2F, kShowSymbols = 0x2D, kShowLetters = 0x2E;
constexpr uint32_t kFlipImage = 20, kCollapseImage = 43, kCloseImage = 10;
constexpr uint32_t kAlignKeys[4] = {0x4002006C, 0x80020063, 0x40020072, 0x80020062};

bool wide() { return vgGetScreenWidth() >= 1280; }

struct Geometry {
  int x, y, w, h;
  int gap, keyboardX, keyboardW, buttonX, buttonW, subH;
};

Geometry geometry(const ClassicKeyboardPanel& r) {
  const PanelMeasures u = panelMeasures();
  const int U2 = u.U(2), U4 = u.U(4), U6 = u.U(6), G = u.G, R = u.R;
  Geometry g{};
  g.gap = wide() ? u.U(20) : U6;
  g.keyboardX = 2 * (U6 + 3) + G + g.gap + U6;
  g.keyboardW = vgGetKeyboardWidth() + 2 * (U6 + 2);
  g.subH = 5 * R + 2 * U6 + 4 * U4 + 24;
  g.buttonX = g.keyboardX + g.keyboardW + g.gap;
  g.buttonW = wide() ? 6 * G + 2 * U6 + 5 * U2 + 4 : 4 * G + 2 * U6 + 3 * U2 + 4;
  const int W = G + g.keyboardW + g.buttonW + 2 * (g.gap + 2 * U6 + 4);
  const int H = 5 * R + 4 * U6 + 4 * U4 + 28;
  g.x = (vgGetScreenWidth() - W) / 2;
  g.y = panelTop(r.head.placement, H);
  g.w = W;
  g.h = H;
  if (r.head.collapsed) {
    g.w = G + 4 * U6 + 8;
    g.h = 2 * R + 4 * U6 + 16 + U4;
    g.y += H - g.h;
  }
  return g;
}

const XCHAR* cursorFont(TitleBox* box) { return box && box->cursor ? box->cursor->fontName : nullptr; }

VgHandle labelled(VgHandle panel, VgHandle gadget, uint32_t shortcut, uint32_t help) {
  setShortcut(panel, gadget, shortcut);
  if (help) setHelp(panel, gadget, help);
  return gadget;
}

}  // namespace

uint32_t createClassicKeyboardPanel(ClassicKeyboardPanel* r, VgHandle parent) {
  if (!r) return 0;
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  std::memset(ext, 0, sizeof *ext);
  const PanelMeasures u = panelMeasures();
  const int U2 = u.U(2), U4 = u.U(4), U6 = u.U(6), G = u.G, row = u.row;
  const Geometry g = geometry(*r);
  r->head.x = int16_t(g.x);
  r->head.y = int16_t(g.y);
  r->head.width = int16_t(g.w);
  r->head.height = int16_t(g.h);
  const int m = U6 + 2;  // a sub-panel's inner margin
  auto rowY = [&](int i) { return m + i * (row + U4); };
  bool ok = true;
  if (!r->head.collapsed && g.w > visibleRect().width()) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  r->panel = vgCreatePanel(parent, g.x, g.y, g.w, g.h, 0x100, r->head.collapsed ? 0x900 : 0x800, 0);
  ok = r->panel != 0;
  if (ok) {
    const int columnH = r->head.collapsed ? g.h - 2 * m : g.subH;
    r->leftColumn = vgCreatePanel(r->panel, m, m, G + 2 * U6 + 4, columnH, 0x40, 0, 0);
    ok = r->leftColumn != 0;
  }
  if (ok) {
    r->placementFlip = labelled(r->leftColumn,
                                vgAddImageButton(r->leftColumn, m, rowY(0), G, row, toolkitImage(kFlipImage), 0, nullptr),
                                0x20079, 2100);
    // No Ctrl+X: in this panel it is the edit area's cut.
    r->collapse = labelled(r->leftColumn,
                           vgAddImageButton(r->leftColumn, m, rowY(1), G, row, toolkitImage(kCollapseImage), 0, nullptr),
                           0, 2101);
    ok = r->placementFlip && r->collapse;
  }
  if (ok && !r->head.collapsed) {
    const int16_t kb[4] = {int16_t(g.keyboardX), int16_t(m), int16_t(g.keyboardW), int16_t(g.subH)};
    const int16_t bp[4] = {int16_t(g.buttonX), int16_t(m), int16_t(g.buttonW), int16_t(g.subH)};
    std::memcpy(r->keyboardRect, kb, sizeof kb);
    std::memcpy(r->buttonRect, bp, sizeof bp);
    r->keyboardPanel = vgCreatePanel(r->panel, kb[0], kb[1], kb[2], kb[3], 0x40, 0, 0);
    r->buttonPanel = vgCreatePanel(r->panel, bp[0], bp[1], bp[2], bp[3], 0x40, 0, 0);
    ok = r->keyboardPanel && r->buttonPanel;
  }
  if (ok && !r->head.collapsed) {
    // The keyboard for the cursor character's font.
    const XCHAR* font = cursorFont(currentBox);
    if (!font) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    const int kw = g.keyboardW - 2 * m, kh = g.subH - 2 * m;
    r->keyboard = font && ftspIsSymbolFont(font) == 1
                      ? vgAddSymbolKeyboardGadget(r->keyboardPanel, m, m, kw, kh, font, 0, nullptr)
                      : vgAddKeyboardGadget(r->keyboardPanel, m, m, kw, kh, 0, nullptr);
    ok = r->keyboard != 0;
    if (ok && font) vgChangeElement(r->keyboardPanel, r->keyboard, kKeyboardFont, reinterpret_cast<uintptr_t>(font), 0);
  }
  if (ok && !r->head.collapsed) {
    const VgHandle B = r->buttonPanel;
    const int inner = g.buttonW - 2 * m;
    ext->label = editorText(1510);
    const int styleLabel = labelColumn(1510);
    r->style = labelled(B, vgAddTextButton(B, m + styleLabel, rowY(0), inner - styleLabel, row, editorText(1514), 0, ext),
                        0x20073, 0);
    const uint32_t sizeLabel = wide() ? 1511 : 1510;
    const int sizeColumn = labelColumn(sizeLabel);
    ext->label = editorText(sizeLabel);
    ext->labelWidth = uint16_t(labelColumn(1512));
    ext->valueText = fontSizeText;
    const int32_t size = currentBox && currentBox->cursor ? currentBox->cursor->size / 320 : 10;
    r->sizeSlider = labelled(B,
                             vgAddSlider(B, m + sizeColumn, rowY(1), inner - sizeColumn, row, 2, 100, size,
                                         editorText(1513), nullptr, SLIDER_FLAGS, ext),
                             0x20064, 0);
    std::memset(ext, 0, sizeof *ext);
    ok = r->style && r->sizeSlider;
    int alignX = m;
    if (ok && wide()) {
      ok = vgAddTextGadget(B, m, rowY(2), 2 * G + U2, row, editorText(1515), 0x20000, nullptr) != 0;
      alignX = m + 2 * G + 2 * U2;
    }
    VgHandle* align[4] = {&r->alignLeft, &r->alignCentre, &r->alignRight, &r->justify};
    const int32_t current = currentBox && currentBox->cursor ? getParagraphAlignment(currentBox) : 0;
    ext->group = 1;
    for (int i = 0; ok && i < 4; ++i) {
      *align[i] = labelled(B,
                           vgAddImageButton(B, alignX + i * (G + U2), rowY(2), G, row, editorImage(35 + i),
                                            BUTTON_RADIO, ext),
                           kAlignKeys[i], 1575 + i);
      ok = *align[i] != 0;
      if (ok && i == current) vgActivateElement(B, *align[i]);
    }
    std::memset(ext, 0, sizeof *ext);
    if (ok) {
      const int half = (inner - U2) / 2;
      r->extendedChar = labelled(B, vgAddTextButton(B, m, rowY(3), half, row, editorText(1516), 0, nullptr), 0x20065, 0);
      r->editCommands = labelled(
          B, vgAddTextButton(B, m + half + U2, rowY(3), half, row, editorText(1517), 0, nullptr), 0x2006D, 0);
      r->close = labelled(B,
                          vgAddImageButton(B, g.buttonW - m - G, rowY(4), G, row, editorImage(kCloseImage), 0, nullptr),
                          0x20030, 5);
      ok = r->extendedChar && r->editCommands && r->close;
    }
  }
  vgFreeGadExt(ext);
  if (!ok) return 0;
  const int16_t rect[4] = {r->head.x, r->head.y, r->head.width, r->head.height};
  r->head.region = registerPanelRegion(rect);
  refreshClassicKeyboardPanel(r, currentBox);
  return 1;
}

void refreshClassicKeyboardPanel(ClassicKeyboardPanel* r, TitleBox* box) {
  if (!r || r->head.collapsed || sliderDragActive == 1 || !r->buttonPanel) return;
  const VgHandle B = r->buttonPanel;
  const VgHandle align[4] = {r->alignLeft, r->alignCentre, r->alignRight, r->justify};
  if (editorStartupFlags & STARTUP_IGNORE_HORIZONTAL_ALIGN) {
    for (VgHandle a : align) vgDisableElement(B, a);
  } else {
    const int32_t common = selectionAlignment(box);
    if (common < 0 && !(box && box->cursor)) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    for (int i = 0; i < 4; ++i) {
      if (i == common)
        vgActivateElement(B, align[i]);
      else
        vgInactivateElement(B, align[i]);
    }
  }
  if (!box) return;
  vgChangeElement(B, r->sizeSlider, kSliderValue, uintptr_t(getCursorFontSize(box)), 0);
  const XCHAR* font = cursorFont(box);
  if (!font || !r->keyboard) return;
  if (ftspIsSymbolFont(font) == 1) {
    r->symbolKeyboard = 1;
    vgChangeElement(r->keyboardPanel, r->keyboard, kKeyboardFont, reinterpret_cast<uintptr_t>(font), 0);
    vgChangeElement(r->keyboardPanel, r->keyboard, kShowSymbols, 1, 0);
  } else if (r->symbolKeyboard == 1) {
    r->symbolKeyboard = 0;
    vgChangeElement(r->keyboardPanel, r->keyboard, kKeyboardFont, reinterpret_cast<uintptr_t>(font), 0);
    vgChangeElement(r->keyboardPanel, r->keyboard, kShowLetters, 1, 0);
  }
}

void closeClassicKeyboardPanel(ClassicKeyboardPanel* r) {
  if (!r) return;
  closeEditorPanel(r->head, r->panel);
  r->leftColumn = r->keyboardPanel = r->buttonPanel = 0;
  r->keyboard = 0;
}

void setClassicKeyboardPanelVisible(void* record, uint32_t show) {
  auto* r = static_cast<ClassicKeyboardPanel*>(record);
  if (show)
    createClassicKeyboardPanel(r, basePanel);
  else
    closeClassicKeyboardPanel(r);
}

uint32_t runClassicKeyboardLoop(VgHandle parent) {
  if (!currentBox) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  auto* r = new (std::nothrow) ClassicKeyboardPanel{};
  if (!r) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  r->head.placement = panelPlacement;
  auto refresh = [&] { refreshClassicKeyboardPanel(r, currentBox); };
  auto textChange = [&] {
    redrawBox(currentDocument, currentBox, currentBox->cursor, kRedrawEdited);
    refresh();
    documentModified = 1;
  };
  bool running = createClassicKeyboardPanel(r, parent) == 1;
  if (!running) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  while (running && !quitRequested) {
    int16_t px = 0, py = 0;
    vgGetPointerPos(&px, &py);
    updatePointerShape(px, py, currentBox);
    GuiMessage m{};
    if (receiveGuiMessage(&m) < 0) break;
    if (m.type == GUI_MSG_WINDOW_CLOSED) {
      quitRequested = 1;
      break;
    }
    if (handleEditAreaInput(m, setClassicKeyboardPanelVisible, r)) {
      refresh();
      continue;
    }
    if (m.type == GUI_MSG_BUTTON && m.u.button.code == 2) {
      if (!r->head.collapsed) break;
      closeClassicKeyboardPanel(r);
      r->head.collapsed = r->head.collapsed == 1 ? 0 : 1;
      createClassicKeyboardPanel(r, parent);
      continue;
    }
    if (m.type != GUI_MSG_GADGET || !m.u.gadget.id || !currentBox) continue;
    const VgHandle id = m.u.gadget.id;
    if (id == r->placementFlip) {
      closeClassicKeyboardPanel(r);
      flipPlacement(&r->head.placement, geometry(ClassicKeyboardPanel{}).h, true);  // the full form's height
      createClassicKeyboardPanel(r, parent);
    } else if (id == r->collapse) {
      closeClassicKeyboardPanel(r);
      r->head.collapsed = r->head.collapsed == 1 ? 0 : 1;
      createClassicKeyboardPanel(r, parent);
    } else if (id == r->style) {
      closeClassicKeyboardPanel(r);
      if (const auto browse = guiEntryPoints().runStyleBrowser) browse(parent);
      createClassicKeyboardPanel(r, parent);
    } else if (id == r->sizeSlider) {
      const uint16_t subCode = m.u.gadget.subCode;
      if (subCode == 1) sliderDragActive = 1;
      applyFontSizeSlider(m.u.gadget.value);
      redrawBox(currentDocument, currentBox, currentBox->cursor, kRedrawEdited);
      if (subCode == 3 || subCode == 4) sliderDragActive = 0;
      refresh();
      documentModified = 1;
    } else if (id == r->alignLeft || id == r->alignCentre || id == r->alignRight || id == r->justify) {
      setSelectionAlignment(id == r->alignLeft ? 0 : id == r->alignCentre ? 1 : id == r->alignRight ? 2 : 3);
      textChange();
    } else if (id == r->extendedChar) {
      if (runClassicExtendedCharRequester() == EXTENDED_REQUESTER_CHANGED) documentModified = 1;
      refresh();
    } else if (id == r->editCommands) {
      runEditCommandPanel();
      refresh();
    } else if (id == r->close) {
      break;
    }
  }
  closeClassicKeyboardPanel(r);
  delete r;
  return 1;
}
