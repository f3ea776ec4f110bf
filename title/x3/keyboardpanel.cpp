#include "keyboardpanel.h"

#include <cstring>

#include "panelkit.h"
#include "logger.h"
#include "panelunits.h"
#include "qnftsupport.h"
#include "records.h"

namespace {

constexpr const char* kSource = "src\\x3KeyboardPanel";
constexpr int kLineTooWide = 177;
constexpr int kLineNoCursor = 226;
constexpr int kLineNoSizeCursor = 413;

constexpr uint32_t kActionButton = 0x80000;
constexpr uint32_t kRadioButton = 0x20000;
constexpr uint32_t kToggleButton = 0xA0000;

bool fullForm() { return liteMode == 0; }

bool sameName(const XCHAR* a, const XCHAR* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

void copyName(XCHAR* to, size_t size, const XCHAR* from) {
  size_t k = 0;
  for (; k + 1 < size && from[k]; ++k) to[k] = from[k];
  to[k] = 0;
}

// The sizes of the expanded form and the inner panels' places.
struct KeyboardLayout {
  int32_t width, height;
  int16_t left[4], keys[4], format[4], command[4];
};

KeyboardLayout keyboardLayout(const PanelUnits& u) {
  auto W = [&](int32_t n) { return u.W(n); };
  const bool full = fullForm();
  const int32_t m = W(6) + 2;
  const int32_t leftW = u.G + 2 * W(6) + 4, leftH = 4 * u.R + 3 * W(4) + 2 * W(6) + 4;
  const int32_t keysW = vgGetKeyboardWidth() + 8, keysH = 5 * (u.F + u.A) + 4 * (u.H(2) + 11);
  const int32_t formatW = (full ? 8 * u.G + 7 * W(2) : 6 * u.G + 5 * W(2)) + 2 * W(6) + 4;
  const int32_t formatH = 3 * u.R + 2 * W(4) + 2 * W(6) + 4;
  const int32_t commandW = full ? formatW : 3 * u.G + 2 * W(2) + 2 * W(6) + 4;
  const int32_t commandH = u.R + 2 * W(6) + 4;
  const int32_t keysX = m + leftW + W(20);
  const int32_t formatX = keysX + keysW + W(20);
  auto rect = [](int16_t* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    r[0] = static_cast<int16_t>(x);
    r[1] = static_cast<int16_t>(y);
    r[2] = static_cast<int16_t>(w);
    r[3] = static_cast<int16_t>(h);
  };
  KeyboardLayout l{};
  rect(l.left, m, m + keysH - leftH, leftW, leftH);
  rect(l.keys, keysX, m, keysW, keysH);
  rect(l.format, formatX, m + keysH - formatH, formatW, formatH);
  rect(l.command, formatX + formatW - commandW, m, commandW, commandH);
  l.width = leftW + keysW + formatW + 2 * W(20) + 2 * W(6) + 4;
  l.height = keysH + 2 * W(6) + 4;
  return l;
}

VgHandle innerPanel(VgHandle parent, const int16_t* r) { return vgCreatePanel(parent, r[0], r[1], r[2], r[3], 0x40, 0, 0); }

void showOn(VgHandle P, VgHandle g, bool on) {
  if (g) showActive(P, g, on);
}

// The alignment of the paragraph marker at or before c.
int32_t alignmentAt(TitleChar* c) {
  for (Node* n = c ? &c->link : nullptr; n; n = getPreviousNode(n)) {
    auto* ch = reinterpret_cast<TitleChar*>(n);
    if (ch->code == PARAGRAPH_MARKER) return ch->alignment;
  }
  return -1;
}

// The alignment to show for the cursor's paragraph and a marked block: none
// (-1) when the block's paragraphs differ.
int32_t shownAlignment(TitleBox* box) {
  const int32_t a = getParagraphAlignment(box);
  TitleChar* cursor = box->cursor;
  if (!markAnchor || markAnchor == cursor) return a;
  TitleChar* from = markBackward ? cursor : markAnchor;
  TitleChar* to = markBackward ? markAnchor : cursor;
  const int32_t reference = alignmentAt(from);
  if (markBackward) from = reinterpret_cast<TitleChar*>(getNextNode(&from->link));
  for (Node* n = from ? &from->link : nullptr; n; n = getNextNode(n)) {
    auto* ch = reinterpret_cast<TitleChar*>(n);
    if (ch->code == PARAGRAPH_MARKER && ch->alignment != reference) return -1;
    if (ch == to) break;
  }
  return a;
}

}  // namespace

KeyboardPanel::KeyboardPanel() {
  placement = panelPlacement;
  collapsed = 0;
  x = y = width = height = 0;
  region = nullptr;
}

uint32_t setKeyboardPanelVisible(KeyboardPanel* panel, uint32_t show) {
  if (show == 0) {
    closeKeyboardPanel(panel);
    return 0;
  }
  return createKeyboardPanel(panel, basePanel);
}

void closeKeyboardPanel(KeyboardPanel* panel) { closeMainPanel(panel); }

void flipKeyboardPanelPlacement(KeyboardPanel* panel) {
  int16_t px = 0, py = 0;
  vgGetPointerPos(&px, &py);
  const KeyboardLayout l = keyboardLayout(PanelUnits());
  const int32_t d = (visibleArea.y1 + 1 - l.height) - visibleArea.y0;
  vgVirtualPointerOn(0);
  vgMoveVirtualPointer(px, panel->placement == 1 ? py + d : py - d);
  vgVirtualPointerOff(0);
  panel->placement = panel->placement == 1 ? 0 : 1;
  panelPlacement = panel->placement;
}

uint32_t createKeyboardPanel(KeyboardPanel* panel, VgHandle parentPanel) {
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  std::memset(ext, 0, sizeof *ext);
  auto fail = [&]() -> uint32_t {
    vgFreeGadExt(ext);
    return 0;
  };
  const PanelUnits u;
  auto W = [&](int32_t n) { return u.W(n); };
  const int32_t G = u.G, R = u.R, S = u.S;
  const KeyboardLayout l = keyboardLayout(u);
  std::memcpy(panel->leftRect, l.left, sizeof l.left);
  std::memcpy(panel->keysRect, l.keys, sizeof l.keys);
  std::memcpy(panel->formatRect, l.format, sizeof l.format);
  std::memcpy(panel->commandRect, l.command, sizeof l.command);
  int32_t x = (vgGetScreenWidth() - l.width) / 2;
  if (x % 2 != 0) x += 1;
  int32_t y = panel->placement == 1 ? visibleArea.y0 : visibleArea.y1 - l.height + 1;
  int32_t width = l.width, height = l.height;
  const int32_t m = W(6) + 2;
  auto row = [&](int32_t r) { return m + r * S; };
  auto slot = [&](int32_t c) { return m + c * (G + W(2)); };
  auto image = [&](VgHandle P, int32_t bx, int32_t by, int32_t bw, const GuiImage* img, uint32_t flags,
                   const GadgetExtension* e, uint32_t qualifiers, uint32_t key, uint32_t help) {
    const VgHandle g = vgAddImageButton(P, bx, by, bw, R, img, flags, e);
    if (g) setShortcutAndHelp(P, g, qualifiers, key, help);
    return g;
  };
  auto text = [&](VgHandle P, int32_t bx, int32_t by, int32_t bw, uint32_t label, uint32_t qualifiers, uint32_t key) {
    const VgHandle g = vgAddTextButton(P, bx, by, bw, R, editorString(label), 0, nullptr);
    if (g) setShortcut(P, g, qualifiers, key);
    return g;
  };
  auto leftButtons = [&](bool all) {
    if (all) {
      panel->settingsButton = image(panel->leftPanel, m, row(0), G, editorImage(39), 0, nullptr, 0x10, 0x73, 1580);
      panel->infoButton = image(panel->leftPanel, m, row(1), G, toolkitImage(69), 0, nullptr, 0x10, 0x69, 2700);
    }
    panel->flipButton = image(panel->leftPanel, m, row(all ? 2 : 0), G, toolkitImage(20), 0, nullptr, 0x10, 0x79, 2100);
    panel->collapseButton =
        image(panel->leftPanel, m, row(all ? 3 : 1), G, toolkitImage(43), 0, nullptr, 0x10, 0x7A, 2101);
    return panel->flipButton && panel->collapseButton && (!all || (panel->settingsButton && panel->infoButton));
  };

  if (panel->collapsed) {
    width = G + 4 * W(6) + 8;
    const int32_t h = W(4) + 2 * (u.F + u.A + 2 * W(6) + 8);
    y += height - h;
    height = h;
    panel->x = static_cast<int16_t>(x);
    panel->y = static_cast<int16_t>(y);
    panel->width = static_cast<int16_t>(width);
    panel->height = static_cast<int16_t>(height);
    panel->mainPanel = vgCreatePanel(parentPanel, x, y, width, height, 0x100, 0x900, 0);
    if (!panel->mainPanel) return fail();
    panel->leftPanel = vgCreatePanel(panel->mainPanel, m, m, G + 2 * W(6) + 4, 2 * R + W(4) + 2 * W(6) + 4, 0x40, 0, 0);
    if (!leftButtons(false)) return fail();
  } else {
    panel->x = static_cast<int16_t>(x);
    panel->y = static_cast<int16_t>(y);
    panel->width = static_cast<int16_t>(width);
    panel->height = static_cast<int16_t>(height);
    if (width > visibleWidth) loggerMessage(3, kLineTooWide, kSource, TITLE_MODULE, " ");
    panel->mainPanel = vgCreatePanel(parentPanel, x, y, width, height, 0x100, 0x800, 0);
    if (!panel->mainPanel) return fail();
    panel->leftPanel = innerPanel(panel->mainPanel, l.left);
    panel->keysPanel = innerPanel(panel->mainPanel, l.keys);
    panel->commandPanel = innerPanel(panel->mainPanel, l.command);
    panel->formatPanel = innerPanel(panel->mainPanel, l.format);
    if (!leftButtons(true)) return fail();

    TitleChar* cursor = currentBox ? currentBox->cursor : nullptr;
    if (!cursor) loggerMessage(3, kLineNoCursor, kSource, TITLE_MODULE, " ");
    const XCHAR* font = cursor ? cursor->fontName : u"";
    const int32_t kh = 5 * (u.F + u.A) + 4 * (u.H(2) + 7);
    if (cursor && ftspIsSymbolFont(font) == 1) {
      panel->symbolKeyboard = 1;
      copyName(panel->symbolFontName, KEYBOARD_FONT_NAME_SIZE, font);
      panel->keyboardGadget =
          vgAddSymbolKeyboardGadget(panel->keysPanel, 4, 8, vgGetKeyboardWidth(), kh, font, 0x2D, nullptr);
    } else {
      panel->symbolKeyboard = 0;
      panel->symbolFontName[0] = 0;
      panel->keyboardGadget = vgAddKeyboardGadget(panel->keysPanel, 4, 8, vgGetKeyboardWidth(), kh, 0x10000, nullptr);
    }
    if (!panel->keyboardGadget) return fail();
    vgChangeElement(panel->mainPanel, panel->keyboardGadget, 0x2F, reinterpret_cast<uintptr_t>(font), 0);

    const bool full = fullForm();
    const VgHandle C = panel->commandPanel, F = panel->formatPanel;
    panel->fontButton = 0;
    panel->sizeSlider = 0;
    panel->closeButton = image(C, slot(full ? 7 : 2), row(0), G, editorImage(373), 0, nullptr, 0, 0xE011, 4020);
    if (!panel->closeButton) return fail();
    if (full) {
      panel->savePreviewButton = vgAddTextButton(C, slot(3), row(0), 4 * G + 3 * W(2), R, editorString(1550), 0, nullptr);
      if (panel->savePreviewButton) setShortcutAndHelp(C, panel->savePreviewButton, 0, 0xE01C, 1550);
      if (activeStartBlock && (activeStartBlock->startFlags & START_FLAG_NO_PREVIEW))
        vgDisableElement(panel->mainPanel, panel->savePreviewButton);
      panel->resetButton =
          image(C, slot(2), row(0), G, editorImage(381), kActionButton, nullptr, 0x2002, 0x30, 4641);
    }
    panel->fontButton = text(F, slot(0), row(0), full ? 4 * G + 3 * W(2) : 3 * G + 2 * W(2), 108, 0x2, 0x66);
    TitleBox* box = currentBox;
    if (full) {
      const char* language = resGetLanguage();
      const bool german = language && std::strcmp(language, "german") == 0;
      const bool bold = cursor && cursor->extension && (cursor->extension->textFlags & TEXT_BOLD);
      panel->boldToggle = image(F, slot(6), row(0), G, editorImage(german ? 411 : 412), kToggleButton | (bold ? 1 : 0),
                                nullptr, 0x2002, 0x31, 4203);
      panel->italicToggle = image(F, slot(7), row(0), G, editorImage(german ? 414 : 415),
                                  kToggleButton | (cursor && cursor->italic ? 1 : 0), nullptr, 0x2, 0x32, 4204);
      int32_t L = textLength(editorString(2113)) + 2 * W(4) + W(6);
      if (L % 2 != 0) L += 1;
      ext->label = editorString(2113);
      ext->labelWidth = static_cast<uint16_t>(textLength(u"500") + 2 * W(4));
      ext->valueText = fontSizeText;
      long size = 0;
      if (cursor)
        size = (cursor->size / 64) / 5;
      else
        loggerMessage(3, kLineNoSizeCursor, kSource, TITLE_MODULE, " ");
      panel->sizeSlider = vgAddSlider(F, m + L, row(1), l.command[2] - 2 * (W(6) + 2) - L, R, 2, 100, size, nullptr,
                                      u"%ld", 0x130000, ext);
      if (panel->sizeSlider) setShortcut(F, panel->sizeSlider, 0x2, 0x64);
      ext->label = nullptr;
      struct Radio {
        VgHandle KeyboardPanel::* field;
        int32_t slot;
        uint16_t group;
        uint32_t image, qualifiers, key, help;
        int32_t value;
      };
      const Radio radios[] = {
          {&KeyboardPanel::alignLeftButton, 0, 2, 35, 0x6002, 0x6C, 4021, -1},
          {&KeyboardPanel::alignCentreButton, 1, 2, 36, 0xA002, 0x6D, 4022, -1},
          {&KeyboardPanel::alignRightButton, 2, 2, 37, 0x4002, 0x72, 4023, -1},
          {&KeyboardPanel::alignJustifyButton, 3, 2, 38, 0x8002, 0x62, 1578, -1},
          {&KeyboardPanel::vAlignTopButton, 5, 3, 370, 0x6002, 0x74, 4025, 0},
          {&KeyboardPanel::vAlignMiddleButton, 6, 3, 371, 0x4002, 0x6E, 4026, 1},
          {&KeyboardPanel::vAlignBottomButton, 7, 3, 372, 0x8002, 0x62, 4027, 2},
      };
      for (const Radio& r : radios) {
        ext->group = r.group;
        const VgHandle g = image(F, slot(r.slot), row(2), G, editorImage(r.image), kRadioButton, ext, r.qualifiers,
                                 r.key, r.help);
        panel->*r.field = g;
        if (g && r.value >= 0 && box && box->verticalAlignment == r.value) vgActivateElement(F, g);
      }
    } else {
      panel->styleButton = text(F, slot(3), row(0), 3 * G + 2 * W(2), 1514, 0x2, 0x73);
      ext->group = 2;
      panel->alignRightButton =
          image(F, slot(5), row(1), G, editorImage(37), kRadioButton, ext, 0x4002, 0x72, 4023);
      panel->alignCentreButton = image(F, slot(4), row(1), G, editorImage(36), kRadioButton, ext, 0x2, 0x6D, 4022);
      ext->label = editorString(1515);
      panel->alignLeftButton = image(F, slot(3), row(1), G, editorImage(35), kRadioButton, ext, 0x6002, 0x6C, 4021);
      panel->alignJustifyButton = 0;
      panel->doneButton = text(F, slot(0), row(2), 6 * G + 5 * W(2), 4004, 0x10, 0x71);
      if (!panel->doneButton) return fail();
    }
  }
  const int16_t rect[4] = {panel->x, panel->y, panel->width, panel->height};
  panel->region = registerPanelRegion(rect);
  refreshKeyboardPanel(panel, currentBox);
  vgFreeGadExt(ext);
  return 1;
}

void refreshKeyboardPanel(KeyboardPanel* panel, TitleBox* box) {
  if (!panel || panel->collapsed == 1 || sliderDragActive || !panel->mainPanel) return;
  const VgHandle P = panel->mainPanel;
  const VgHandle align[4] = {panel->alignLeftButton, panel->alignCentreButton, panel->alignRightButton,
                             panel->alignJustifyButton};
  if (editorStartupFlags & STARTUP_IGNORE_HORIZONTAL_ALIGN) {
    for (VgHandle g : align)
      if (g) vgDisableElement(P, g);
  } else if (box && box->cursor) {
    const int32_t a = shownAlignment(box);
    if (a == 3 && !panel->alignJustifyButton) {
      // Justify has no button in the lite form: the buttons keep their states.
    } else {
      for (int k = 0; k < 4; ++k) showOn(P, align[k], k == a);
    }
  }
  TitleChar* cursor = box ? box->cursor : nullptr;
  if (fullForm()) {
    const VgHandle valign[3] = {panel->vAlignTopButton, panel->vAlignMiddleButton, panel->vAlignBottomButton};
    if (editorStartupFlags & STARTUP_IGNORE_VERTICAL_ALIGN)
      for (VgHandle g : valign)
        if (g) vgDisableElement(P, g);
    for (int k = 0; k < 3; ++k)
      if (box && box->verticalAlignment == k && valign[k]) vgActivateElement(P, valign[k]);
    showOn(P, panel->boldToggle, cursor && cursor->extension && (cursor->extension->textFlags & TEXT_BOLD));
    showOn(P, panel->italicToggle, cursor && cursor->italic != 0);
  }
  if (panel->sizeSlider && box)
    vgChangeElement(P, panel->sizeSlider, 0x28, static_cast<uintptr_t>(getCursorFontSize(box)), 1);
  if (!cursor || !panel->keyboardGadget) return;
  const XCHAR* font = cursor->fontName;
  if (ftspIsSymbolFont(font) == 1) {
    if (panel->symbolKeyboard == 1 && sameName(panel->symbolFontName, font)) return;
    panel->symbolKeyboard = 1;
    copyName(panel->symbolFontName, KEYBOARD_FONT_NAME_SIZE, font);
    vgChangeElement(P, panel->keyboardGadget, 0x2F, reinterpret_cast<uintptr_t>(font), 0);
    vgChangeElement(P, panel->keyboardGadget, 0x2D, 1, 1);
  } else if (panel->symbolKeyboard == 1) {
    panel->symbolKeyboard = 0;
    vgChangeElement(P, panel->keyboardGadget, 0x2F, reinterpret_cast<uintptr_t>(font), 0);
    vgChangeElement(P, panel->keyboardGadget, 0x2E, 1, 1);
  }
}
