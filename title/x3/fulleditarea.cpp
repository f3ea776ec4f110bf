// The edit-area input of the full main loop and of the keyboard loop: the
// classic member's handling, with the loop's panel closed and created again
// around a box drag and the page overview, the paragraph-wise clipboard
// shortcuts and the page and tool command keys.
#include "../classic/editarea.h"
#include "commandpanels.h"
#include "edit.h"
#include "editorstate.h"
#include "keyboardpanel.h"
#include "logger.h"
#include "records.h"
#include "redraw.h"
#include "titlepage.h"
#include "x3gui.h"

namespace {

constexpr const char* kSource = "src\\x3gui";
constexpr int kLinePageKey = 1187;
constexpr uint16_t kKeyPageBefore = 0xE00D;
constexpr uint16_t kKeyPageAfter = 0xE00C;
constexpr uint16_t kQualifierAlternate = 0x20;

// Nothing marked, or the mark starts at the cursor: the clipboard keys work on
// the cursor's paragraph.
bool paragraphWise(const TitleBox* box) { return !markAnchor || markAnchor == box->cursor; }

// What the full and the keyboard members share; they differ in their panel,
// in what Ctrl+A and a page change bring up to date besides it, and in
// whether Ctrl+V pastes the internal clipboard paragraph-wise.
class GenerationThreeMember : public EditAreaMember {
 public:
  explicit GenerationThreeMember(VgHandle parentPanel) : parent_(parentPanel) {}
  void ctrlKey(uint16_t letter, TitleBox* box) override;
  bool commandKey(uint16_t code, uint16_t qualifiers) override;

 protected:
  ~GenerationThreeMember() = default;
  virtual void closePanel() = 0;
  virtual void createPanel() = 0;
  virtual void refresh() = 0;
  virtual void allSelected() {}
  virtual void pageChanged() { refresh(); }
  virtual void pasteInternalClipboard(TitleBox* box) { pasteClipboard(box); }

  VgHandle parent_;

 private:
  void edited(TitleBox* box) {
    documentModified = 1;
    redrawEditedBox(box);
    refresh();
  }
  bool pageKey(uint16_t code, bool outermost);
};

void GenerationThreeMember::ctrlKey(uint16_t letter, TitleBox* box) {
  switch (letter) {
    case 'b':
      toggleBlockMark(box);
      break;
    case 'a':
      selectAllText(box);
      redrawEditedBox(box);
      markActive = 0;
      allSelected();
      refresh();
      break;
    case 'c':
      if (paragraphWise(box))
        copyParagraphToClipboard();
      else
        copySelection(box);
      refresh();
      break;
    case 'x':
      if (paragraphWise(box)) {
        copyParagraphToClipboard();
        deleteCursorParagraph(box);
      } else {
        cutSelection(box);
      }
      edited(box);
      break;
    case 'v':
      if (systemClipboardNewer == 1) {
        // An empty system clipboard leaves the title as it is.
        if (insertSystemClipboardText(vgGetClipboardTextLength())) edited(box);
      } else {
        pasteInternalClipboard(box);
        edited(box);
      }
      break;
    default:
      break;  // used without effect
  }
}

bool GenerationThreeMember::pageKey(uint16_t code, bool outermost) {
  if (code != kKeyPageBefore && code != kKeyPageAfter) return false;
  if (!currentDocument || !currentPage) return true;
  Node* target = nullptr;
  if (outermost)
    target = code == kKeyPageBefore ? getFirstNode(&currentDocument->pages) : getLastNode(&currentDocument->pages);
  else
    target = code == kKeyPageBefore ? getPreviousNode(&currentPage->link) : getNextNode(&currentPage->link);
  auto* page = reinterpret_cast<TitlePage*>(target);
  if (!page || page == currentPage) return true;
  changeCurrentPage(page, kLinePageKey);
  pageChanged();
  return true;
}

bool GenerationThreeMember::commandKey(uint16_t code, uint16_t qualifiers) {
  if (!(qualifiers & QUAL_COMMAND)) return false;
  if (qualifiers & QUAL_CTRL) return pageKey(code, true);
  if (qualifiers & kQualifierAlternate) return pageKey(code, false);
  switch (code) {
    case 'p':
      closePanel();
      runPageOverview(parent_);
      createPanel();
      return true;
    case 'r':
      if (runArchivePanel() == 1 && currentBox) edited(currentBox);
      return true;
    case 't':
      runApplyAttributesRequest();
      documentModified = 1;
      refresh();
      return true;
    default:
      return false;
  }
}

class FullMember final : public GenerationThreeMember {
 public:
  FullMember(FullMainPanel* record, FullMainPanel* panel, VgHandle parentPanel)
      : GenerationThreeMember(parentPanel), record_(record), panel_(panel) {}
  void hidePanel() override { closePanel(); }
  void showPanel() override { createPanel(); }

 private:
  void closePanel() override { closeMainPanel(record_); }
  void createPanel() override { createFullMainPanel(record_, parent_); }
  void refresh() override { refreshFullMainPanel(panel_, currentBox, currentPage); }
  void allSelected() override {
    if (fullPanelTab == 7)
      if (VgHandle user = fullMainUserPanel(panel_)) vgInactivateElement(user, panel_->markToggle);
  }
  void pageChanged() override {
    refreshPagesTabLabel(panel_);
    refresh();
  }
  void pasteInternalClipboard(TitleBox* box) override {
    if (paragraphWise(box)) {
      deleteSelection(box);
      pasteParagraphClipboard(box);
    } else {
      pasteClipboard(box);
    }
  }

  FullMainPanel* record_;
  FullMainPanel* panel_;
};

// The keyboard panel goes away around a box drag through its show callback,
// which creates it again on the base panel.
class KeyboardMember final : public GenerationThreeMember {
 public:
  KeyboardMember(KeyboardPanel* record, KeyboardPanel* panel, VgHandle parentPanel)
      : GenerationThreeMember(parentPanel), record_(record), panel_(panel) {}
  void hidePanel() override { setKeyboardPanelVisible(record_, 0); }
  void showPanel() override { setKeyboardPanelVisible(record_, 1); }

 private:
  void closePanel() override { closeKeyboardPanel(record_); }
  void createPanel() override { createKeyboardPanel(record_, parent_); }
  void refresh() override { refreshKeyboardPanel(panel_, currentBox); }

  KeyboardPanel* record_;
  KeyboardPanel* panel_;
};

}  // namespace

void changeCurrentPage(TitlePage* target, int line) {
  TitlePage* before = currentPage;
  if (!target || setCurrentPage(currentPage, target) != 1) return;
  vgBusyPointer();
  const int32_t shown = redrawPageForBox(currentDocument, nullptr, currentBox, REDRAW_CURSOR | REDRAW_FRAME);
  vgStandardPointer();
  if (shown == 0) {
    loggerMessage(3, line, kSource, TITLE_MODULE, " ");
    setCurrentPage(currentPage, before);
  }
}

uint32_t handleFullEditAreaInput(GuiMessage message, FullMainPanel* record, FullMainPanel* panel,
                                 VgHandle parentPanel) {
  FullMember member(record, panel, parentPanel);
  return handleEditAreaMessage(message, member);
}

uint32_t handleKeyboardEditAreaInput(GuiMessage message, KeyboardPanel* record, KeyboardPanel* panel,
                                     VgHandle parentPanel) {
  KeyboardMember member(record, panel, parentPanel);
  return handleEditAreaMessage(message, member);
}
