// The edit-area input of the classic loops and the lite main loop, and the
// handling every member of the family shares.
#include "editarea.h"

#include <cstdlib>

#include "boxdrag.h"
#include "boxinfopanel.h"
#include "boxops.h"
#include "edit.h"
#include "editorstate.h"
#include "guientries.h"
#include "picture.h"
#include "records.h"
#include "redraw.h"
#include "textimport.h"

namespace {

constexpr uint32_t kRedrawEdited = REDRAW_CURSOR | REDRAW_SHOW;  // flags 9
constexpr uint32_t kRedrawPage = 3;

bool isLargeShape(uint32_t shape) { return shape >= POINTER_MOVE && shape <= POINTER_DIAGONAL_FALLING; }

uint32_t handlePress(const GuiMessage& m, TitleBox* box, EditAreaMember& member) {
  const int16_t x = m.u.button.x, y = m.u.button.y;
  if (!isLargeShape(currentPointerShape)) {
    if (placeCursorAtPoint(box, x, y, 0) == 1) return 1;
    TitleBox* picked = pickBoxAtPoint(x, y);
    if (!picked) return 0;
    if (redrawPageForBox(currentDocument, box, picked, kRedrawPage) == 1) {
      currentBox = picked;
      if (picked->cursor) copyToCurrentAttributes(picked->cursor);
    }
    return 1;
  }
  member.hidePanel();
  const int32_t hold = m.state == BUTTON_HELD ? 1 : 0;
  const int64_t x0 = box->x, y0 = box->y;
  const int64_t x1 = x0 + box->width - 1, y1 = y0 + box->height - 1;
  const bool nearerLeft = std::llabs(x - x0) < std::llabs(x - x1);
  const bool nearerTop = std::llabs(y - y0) < std::llabs(y - y1);
  int32_t changed = 0;
  switch (currentPointerShape) {
    case POINTER_MOVE:
      changed = dragBox(box, 0, hold);
      break;
    case POINTER_DIAGONAL_FALLING:
      changed = dragBoxBottomRightCorner(hold);
      break;
    case POINTER_DIAGONAL_RISING:
      changed = nearerLeft ? dragBoxBottomLeftCorner(hold) : dragBoxTopRightCorner(hold);
      break;
    case POINTER_RESIZE_HORIZONTAL:
      changed = nearerLeft ? dragBoxLeftEdge(hold) : dragBoxRightEdge(hold);
      break;
    case POINTER_RESIZE_VERTICAL:
      changed = nearerTop ? dragBoxTopEdge(hold) : dragBoxBottomEdge(hold);
      break;
  }
  if (changed == 1) documentModified = 1;
  member.showPanel();
  return 1;
}

uint32_t handleKey(const GuiMessage& m, TitleBox* box, EditAreaMember& member) {
  const uint16_t code = m.u.key.code, q = m.u.key.qualifiers;
  if (code == 0 || (q & QUAL_KEY_UP)) return 0;
  if (code == 0xE012 && useNewGui == 1 && liteMode == 0) {
    // The list's key is no text: typed on, its private code would be stored
    // in the title as a character.
    if (const auto show = guiEntryPoints().showShortcutList) show();
    return 1;
  }
  if (q == QUAL_CTRL) {
    if (!liteMode) member.ctrlKey(code | 0x20, box);  // the letter in either case
    return 1;
  }
  if (member.commandKey(code, q)) return 1;
  TitleChar* cursor = handleEditKey(box, &m, box->cursor);
  if (box->boxImage && composeImage && screenImage)
    copyImageRect(composeImage, screenImage, 0, 0, box->x, box->y, box->boxImage->width, box->boxImage->height);
  box->cursor = cursor;
  if (cursor) copyToCurrentAttributes(cursor);
  redrawBox(currentDocument, box, cursor, kRedrawEdited);
  return 1;
}

// The classic loops and the lite main loop: the panel hidden through the
// loop's callback, the clipboard shortcuts on the marked block only.
class ClassicMember final : public EditAreaMember {
 public:
  ClassicMember(PanelShowCallback callback, void* record) : callback_(callback), record_(record) {}
  void hidePanel() override {
    if (callback_) callback_(record_, 0);
  }
  void showPanel() override {
    if (callback_) callback_(record_, 1);
  }
  void ctrlKey(uint16_t letter, TitleBox* box) override;
  bool commandKey(uint16_t, uint16_t) override { return false; }

 private:
  PanelShowCallback callback_;
  void* record_;
};

void ClassicMember::ctrlKey(uint16_t letter, TitleBox* box) {
  bool changed = false;
  switch (letter) {
    case 'b':
      toggleBlockMark(box);
      break;
    case 'a':
      changed = selectAllText(box) != 0;
      break;
    case 'c':
      changed = copySelection(box) != 0;
      break;
    case 'x':
      changed = cutSelection(box) != 0;
      break;
    case 'v': {
      const int n = useNewGui && systemClipboardNewer == 1 ? vgGetClipboardTextLength() : 0;
      if (n > 0)
        changed = insertSystemClipboardText(n);
      else
        changed = pasteClipboard(box) != 0;
      break;
    }
    default:
      break;  // used without effect
  }
  if (changed) {
    redrawEditedBox(box);
    documentModified = 1;
  }
}

}  // namespace

void redrawEditedBox(TitleBox* box) { redrawBox(currentDocument, box, box->cursor, kRedrawEdited); }

void toggleBlockMark(TitleBox* box) {
  if (markActive) {
    markActive = 0;
    markAnchor = nullptr;
    blockMarkMode = 0;
    redrawEditedBox(box);
    documentModified = 1;
  } else {
    clearCharClipboard();
    markAnchor = box->cursor;
    markActive = 1;
    blockMarkMode = 1;
  }
}

bool insertSystemClipboardText(int n) {
  if (n <= 0) return false;
  auto* text = static_cast<XCHAR*>(std::calloc(size_t(n) + 1, sizeof(XCHAR)));
  if (!text) return false;
  vgGetClipboardText(text, n);
  insertTextIntoBox(text);
  std::free(text);
  return true;
}

uint32_t handleEditAreaMessage(const GuiMessage& message, EditAreaMember& member) {
  TitleBox* box = currentBox;
  if (!box) return 0;
  switch (message.type) {
    case GUI_MSG_POINTER_MOVE:
      if (leftButtonDown == 1 && currentPointerShape == 0)
        return placeCursorAtPoint(box, message.u.pointer.x, message.u.pointer.y, 1) == 1 ? 1 : 0;
      return 0;
    case GUI_MSG_BUTTON:
      if (message.u.button.code != 1 && message.u.button.code != 4) return 0;
      return handlePress(message, box, member);
    case GUI_MSG_KEY:
      return handleKey(message, box, member);
    default:
      return 0;
  }
}

uint32_t handleEditAreaInput(GuiMessage message, PanelShowCallback callback, void* record) {
  ClassicMember member(callback, record);
  return handleEditAreaMessage(message, member);
}

void setStyleBrowserVisible(StyleBrowser* browser, uint32_t show) {
  const GuiEntryPoints& gui = guiEntryPoints();
  if (!show) {
    if (gui.closeStyleBrowser) gui.closeStyleBrowser(browser);
  } else if (gui.createStyleBrowser) {
    gui.createStyleBrowser(browser, basePanel, &currentAttributes);
  }
}
