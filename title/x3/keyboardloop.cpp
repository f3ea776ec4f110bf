// The keyboard loop: typing, cursor keys and picture clicks go to the edit
// area; the panel's gadgets set font, style, size, bold, italic and alignment;
// Command with 'a' or 'q' quits without saving, with a digit chooses the main
// panel's tab on the way out.
#include <cstring>
#include <new>

#include "guiinput.h"
#include "titlefiles.h"
#include "edit.h"
#include "hoststyle.h"
#include "keyboardpanel.h"
#include "logger.h"
#include "opbridge.h"
#include "redraw.h"
#include "texturecache.h"
#include "x3gui.h"

namespace {

constexpr const char* kSource = "src\\x3gui";
constexpr int kLineNoBox = 3993;
constexpr int kLineNoRecord = 4000;
constexpr int kLineCreate = 4382;
constexpr int32_t kSizeStep = 320;  // one size slider step: 5 pixels in 26.6

bool blockMarked() { return markAnchor && currentBox && markAnchor != currentBox->cursor; }
void redraw() {
  if (currentBox) redrawBox(currentDocument, currentBox, currentBox->cursor, REDRAW_CURSOR | REDRAW_SHOW);
}

class KeyboardLoop {
 public:
  KeyboardLoop(KeyboardPanel* panel, VgHandle parent) : panel_(panel), parent_(parent) {}
  uint32_t run();

 private:
  void refresh() { refreshKeyboardPanel(panel_, currentBox); }
  void recreate() { createKeyboardPanel(panel_, parent_); }
  bool gadget(const GuiMessage& m);  // false: leave
  void resetText();

  KeyboardPanel* panel_;
  VgHandle parent_;
  uint32_t result_ = 0;
};

uint32_t KeyboardLoop::run() {
  while (!quitRequested) {
    GuiMessage m{};
    if (!receiveLoopMessage(&m)) break;
    const uint16_t q = m.u.key.qualifiers;
    if (m.type == GUI_MSG_KEY && m.u.key.code != 0 && (q & QUAL_COMMAND) && !(q & (QUAL_KEY_UP | QUAL_CTRL | 0x20))) {
      const uint16_t code = m.u.key.code;
      if (code == 'a' || code == 'q') {
        documentModified = 0;
        quitRequested = 1;
        break;
      }
      if (code >= '1' && code <= '7') {
        fullPanelTab = code - '0';
        break;
      }
    }
    if (m.type == GUI_MSG_WINDOW_CLOSED) {
      quitRequested = 1;
      break;
    }
    if (m.type == GUI_MSG_QUIT) break;
    if (handleKeyboardEditAreaInput(m, panel_, panel_, parent_) != 0) {
      refresh();
      continue;
    }
    if (m.type == GUI_MSG_BUTTON) {
      if (m.u.button.code != 2) continue;
      if (!panel_->collapsed) break;
      closeKeyboardPanel(panel_);
      panel_->collapsed = 0;
      recreate();
      continue;
    }
    if (m.type == GUI_MSG_GADGET && m.u.gadget.id != 0 && !gadget(m)) break;
  }
  return result_;
}

bool KeyboardLoop::gadget(const GuiMessage& m) {
  KeyboardPanel* p = panel_;
  const uint32_t id = m.u.gadget.id;
  if (id == p->flipButton) {
    closeKeyboardPanel(p);
    flipKeyboardPanelPlacement(p);
    recreate();
  } else if (id == p->collapseButton) {
    closeKeyboardPanel(p);
    p->collapsed = p->collapsed == 1 ? 0 : 1;
    recreate();
  } else if (id == p->fontButton) {
    requestFontForCurrentStyle();
    if (!blockMarked()) {
      const int32_t size = currentAttributes.size, widthSize = currentAttributes.widthSize;
      setParagraphFontName();
      currentAttributes.size = size;
      currentAttributes.widthSize = widthSize;
      setParagraphFontSizeWithBusyPointer();
    } else {
      setSelectionFontAndSize();
    }
    redraw();
    refresh();
    documentModified = 1;
  } else if (id == p->styleButton) {
    requestHostStyle();
    setParagraphCurrentStyleAndSize();
    redraw();
    refresh();
    documentModified = 1;
  } else if (id == p->sizeSlider) {
    if (m.u.gadget.subCode == 1) sliderDragActive = 1;
    const int32_t size = m.u.gadget.value * kSizeStep;
    if (!blockMarked()) {
      currentAttributes.size = currentAttributes.widthSize = size;
      setParagraphFontSize();
    } else {
      setSelectionFontSize(size);
    }
    redraw();
    if (m.u.gadget.subCode == 3 || m.u.gadget.subCode == 4) sliderDragActive = 0;
    refresh();
    documentModified = 1;
  } else if (id == p->alignLeftButton || id == p->alignCentreButton || id == p->alignRightButton ||
             id == p->alignJustifyButton) {
    setSelectionAlignment(id == p->alignLeftButton ? 0 : id == p->alignCentreButton ? 1 : id == p->alignRightButton ? 2 : 3);
    redraw();
    refresh();
    documentModified = 1;
  } else if (id == p->vAlignTopButton || id == p->vAlignMiddleButton || id == p->vAlignBottomButton) {
    currentBox->verticalAlignment = id == p->vAlignTopButton ? 0 : id == p->vAlignMiddleButton ? 1 : 2;
    redraw();
    documentModified = 1;
  } else if (id == p->italicToggle) {
    currentAttributes.italic = static_cast<uint8_t>(m.u.gadget.value & 0xFF);
    if (blockMarked())
      setSelectionItalic();
    else
      setParagraphItalic();
    redraw();
    documentModified = 1;
  } else if (id == p->boldToggle) {
    if (TitleCharExt* e = currentAttributes.extension) {
      if (m.u.gadget.value == 1)
        e->textFlags |= TEXT_BOLD;
      else
        e->textFlags &= ~TEXT_BOLD;
    }
    if (blockMarked())
      setSelectionTextFlag(TEXT_BOLD);
    else
      setParagraphTextFlag(TEXT_BOLD);
    redraw();
    documentModified = 1;
  } else if (id == p->resetButton) {
    resetText();
  } else if (id == p->savePreviewButton) {
    if (currentDocument) saveTitleDocumentFile(&currentDocument->pages);
    opPreview(0);
    documentScale = 1.0;
  } else if (id == p->closeButton) {
    return false;
  } else if (id == p->infoButton) {
    runInfoRequester(currentDocument);
  } else if (id == p->settingsButton) {
    runSettingsRequester(currentDocument);
  } else if (id == p->doneButton) {
    result_ = 1;
    return false;
  }
  return true;
}

void KeyboardLoop::resetText() {
  TitleChar& a = currentAttributes;
  std::memset(a.fontName, 0, sizeof a.fontName);
  std::memcpy(a.fontName, u"ACTION", sizeof(u"ACTION"));
  a.size = a.widthSize = 0x1900;
  if (TitleCharExt* e = a.extension) e->textFlags &= ~(TEXT_BOLD | TEXT_SUPERSCRIPT | TEXT_SUBSCRIPT | TEXT_SMALL_CAPS);
  a.italic = 0;
  a.softEdge = 0;
  a.uniqueId = 0;
  a.styleCategory[0] = 0;
  a.displayName[0] = 0;
  if (blockMarked())
    resetSelectionText();
  else
    resetParagraphText();
  setSelectionAlignmentCenter();
  currentBox->verticalAlignment = 0;
  redraw();
  refresh();
  documentModified = 1;
}

}  // namespace

// Weak so that a test of the main loops can stand in for it.
__attribute__((weak)) uint32_t runKeyboardLoop(VgHandle parentPanel) {
  if (!currentBox) {
    loggerMessage(3, kLineNoBox, kSource, TITLE_MODULE, " ");
    return 0;
  }
  auto* panel = new (std::nothrow) KeyboardPanel();
  if (!panel) {
    loggerMessage(3, kLineNoRecord, kSource, TITLE_MODULE, " ");
    return 0;
  }
  uint32_t result = 0;
  if (createKeyboardPanel(panel, parentPanel) != 1)
    loggerMessage(3, kLineCreate, kSource, TITLE_MODULE, " ");
  else
    result = KeyboardLoop(panel, parentPanel).run();
  closeKeyboardPanel(panel);
  delete panel;
  return result;
}
