// The edit-area input of the full main loop: the classic member's handling,
// with the full main panel closed and created again around a box drag, the
// paragraph-wise clipboard shortcuts and the page and tool command keys.
#include "../classic/editarea.h"
#include "commandpanels.h"
#include "edit.h"
#include "editorstate.h"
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

class FullMember final : public EditAreaMember {
 public:
  FullMember(FullMainPanel* record, FullMainPanel* panel, VgHandle parentPanel)
      : record_(record), panel_(panel), parent_(parentPanel) {}
  void hidePanel() override { closeMainPanel(record_); }
  void showPanel() override { createFullMainPanel(record_, parent_); }
  void ctrlKey(uint16_t letter, TitleBox* box) override;
  bool commandKey(uint16_t code, uint16_t qualifiers) override;

 private:
  void refresh() { refreshFullMainPanel(panel_, currentBox, currentPage); }
  void edited(TitleBox* box) {
    documentModified = 1;
    redrawEditedBox(box);
    refresh();
  }
  bool pageKey(uint16_t code, bool outermost);

  FullMainPanel* record_;
  FullMainPanel* panel_;
  VgHandle parent_;
};

void FullMember::ctrlKey(uint16_t letter, TitleBox* box) {
  switch (letter) {
    case 'b':
      toggleBlockMark(box);
      break;
    case 'a':
      selectAllText(box);
      redrawEditedBox(box);
      markActive = 0;
      if (fullPanelTab == 7)
        if (VgHandle user = fullMainUserPanel(panel_)) vgInactivateElement(user, panel_->markToggle);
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
        if (paragraphWise(box)) {
          deleteSelection(box);
          pasteParagraphClipboard(box);
        } else {
          pasteClipboard(box);
        }
        edited(box);
      }
      break;
    default:
      break;  // used without effect
  }
}

bool FullMember::pageKey(uint16_t code, bool outermost) {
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
  refreshPagesTabLabel(panel_);
  refresh();
  return true;
}

bool FullMember::commandKey(uint16_t code, uint16_t qualifiers) {
  if (!(qualifiers & QUAL_COMMAND)) return false;
  if (qualifiers & QUAL_CTRL) return pageKey(code, true);
  if (qualifiers & kQualifierAlternate) return pageKey(code, false);
  switch (code) {
    case 'p':
      closeMainPanel(record_);
      runPageOverview(parent_);
      createFullMainPanel(record_, parent_);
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
