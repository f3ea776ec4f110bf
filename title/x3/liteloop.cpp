// The lite main loop: every message goes to the edit area first; what it does
// not use and that names a gadget of the lite panel becomes an operation of the
// document engine, a requester or a modal loop. The look of the characters is
// edited only through the host's style requester; the size slider applies its
// value at the drag's end, to the cursor's whole paragraph.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "../classic/editarea.h"
#include "../classic/boxpanel.h"
#include "../classic/fillpanels.h"
#include "guiinput.h"
#include "titlefiles.h"
#include "archive.h"
#include "boxbackground.h"
#include "boxdrag.h"
#include "boxops.h"
#include "edit.h"
#include "extcharrequester.h"
#include "hoststyle.h"
#include "litemainpanel.h"
#include "logger.h"
#include "mainloopparts.h"
#include "opbridge.h"
#include "redraw.h"
#include "texturecache.h"
#include "titlebox.h"
#include "titlepage.h"
#include "x3gui.h"

namespace {

using namespace mainloop;

constexpr LoopLines kLoopLines{3312, 3319, 3947};
constexpr int kLinePreviousPage = 3650;
constexpr int kLineNextPage = 3670;

// The busy pointer around one step.
template <typename Step>
auto busy(Step step) {
  vgBusyPointer();
  auto result = step();
  vgStandardPointer();
  return result;
}

// The edit area's callback around box drags.
void showPanel(void* record, uint32_t show) { setLiteMainPanelVisible(static_cast<LiteMainPanel*>(record), show); }

class LiteMainLoop {
 public:
  explicit LiteMainLoop(LiteMainPanel* panel) : panel_(panel) {}
  void run();

 private:
  void refresh() { refreshLiteMainPanel(panel_, currentBox, currentPage); }
  void close() { closeLiteMainPanel(panel_); }
  void reopen() { createLiteMainPanel(panel_, basePanel); }
  bool expanded() const { return !panel_->collapsed && panel_->tabPanel; }
  void boxLabel() { refreshLiteBoxLabel(panel_); }
  void pageLabel() {
    if (!expanded() || fullPanelTab != 3) return;
    vgChangeElement(liteMainUserPanel(panel_), panel_->pageLabelText,
                    0x2B, reinterpret_cast<uintptr_t>(formatLitePageLabel(panel_, currentPage)), 1);
  }

  bool dispatch(const GuiMessage& m);  // false: leave the loop
  bool switchTab(uint32_t id);
  bool textTab(uint32_t id, const GuiMessage& m);
  bool boxesTab(uint32_t id, const GuiMessage& m);
  bool pagesTab(uint32_t id);
  void resizeBox(TitleBox* box);
  void goToPage(TitlePage* target, TitlePage* back, int line);
  void newPage();
  void deletePage();

  LiteMainPanel* panel_;
};

void LiteMainLoop::run() {
  while (!quitRequested) {
    GuiMessage m{};
    if (!receiveLoopMessage(&m)) return;
    if (m.type == GUI_MSG_WINDOW_CLOSED || m.type == GUI_MSG_QUIT) {
      quitRequested = 1;
      return;
    }
    if (handleEditAreaInput(m, showPanel, panel_) != 0) {
      boxLabel();
      refresh();
      continue;
    }
    if (m.type == GUI_MSG_GADGET && m.u.gadget.id != 0 && !dispatch(m)) return;
  }
}

bool LiteMainLoop::dispatch(const GuiMessage& m) {
  const uint32_t id = m.u.gadget.id;
  LiteMainPanel* p = panel_;
  if (switchTab(id)) return true;
  if (id == p->okButton) return false;
  if (placePanel(p, id, [this] { close(); }, [this] { reopen(); })) return true;
  if (p->collapsed) {
    // Only the placement buttons exist in the collapsed form.
  } else if (id == p->infoButton) {
    runInfoRequester(currentDocument);
  } else if (id == p->settingsButton) {
    runSettingsRequester(currentDocument);
  } else if (id == p->keyboardButton) {
    close();
    const uint32_t done = runKeyboardLoop(basePanel);
    reopen();
    if (done == 1) return false;
  } else if (id == p->savePreviewButton) {
    if (currentDocument) saveTitleDocumentFile(&currentDocument->pages);
    opPreview(0);
    documentScale = 1.0;
  } else if (!currentBox) {
    // Every tab below works on the current box.
  } else {
    switch (fullPanelTab) {
      case 1: textTab(id, m); break;
      case 2: boxesTab(id, m); break;
      case 3: pagesTab(id); break;
      default: break;
    }
  }
  return true;
}

bool LiteMainLoop::switchTab(uint32_t id) {
  const VgHandle tabs[3] = {panel_->textTab, panel_->boxesTab, panel_->pagesTab};
  if (!expanded()) return false;
  return switchToTab(tabs, 3, id, [this] {
    buildLiteTabContent(panel_, currentBox);
    refresh();
  });
}

bool LiteMainLoop::textTab(uint32_t id, const GuiMessage& m) {
  LiteMainPanel* p = panel_;
  TitleBox* box = currentBox;
  if (id == p->fontButton) {
    requestFontForCurrentStyle();
    busy([] {
      setParagraphCurrentStyleAndSize();
      redraw();
      return 0;
    });
  } else if (id == p->styleButton || id == p->faceSwatch) {
    requestHostStyle();
    busy([] {
      setParagraphCurrentStyleAndSize();
      renderCharImagesOfBox();
      redraw();
      return 0;
    });
  } else if (id == p->applyToBoxButton) {
    applyCharAttributesToBox();
    return true;
  } else if (id == p->extendedCharButton) {
    if (runExtendedCharRequester() == EXTENDED_REQUESTER_CHANGED) documentModified = 1;
    refresh();
    return true;
  } else if (id == p->sizeSlider) {
    const uint16_t sub = m.u.gadget.subCode;
    if (sub == 1) sliderDragActive = 1;
    if (sub == 3 || sub == 4) {
      busy([&] {
        currentAttributes.size = currentAttributes.widthSize = m.u.gadget.value * SIZE_STEP;
        setParagraphCurrentStyleAndSize();
        redraw();
        return 0;
      });
      sliderDragActive = 0;
    }
  } else if (id == p->alignLeftButton || id == p->alignCentreButton || id == p->alignRightButton) {
    setSelectionAlignment(id == p->alignLeftButton ? 0 : id == p->alignCentreButton ? 1 : 2);
    redraw();
  } else if (id == p->vAlignTopButton || id == p->vAlignMiddleButton || id == p->vAlignBottomButton) {
    box->verticalAlignment = id == p->vAlignTopButton ? 0 : id == p->vAlignMiddleButton ? 1 : 2;
    redraw();
    documentModified = 1;
    return true;
  } else if (id == p->vAlignAllBoxesButton) {
    busy([&] {
      for (Node* n = currentPage ? getFirstNode(&currentPage->boxes) : nullptr; n; n = getNextNode(n)) {
        auto* other = reinterpret_cast<TitleBox*>(n);
        other->verticalAlignment = box->verticalAlignment;
        redraw(other, REDRAW_SHOW);
      }
      return 0;
    });
    redraw();
    documentModified = 1;
    return true;
  } else if (id == p->deleteParagraphButton) {
    deleteCursorParagraph(box);
    redraw();
  } else {
    return false;
  }
  refresh();
  documentModified = 1;
  return true;
}

void LiteMainLoop::resizeBox(TitleBox* box) {
  busy([&] {
    loadBoxTextures(currentDocument, box);
    return redrawPage(nullptr, box);
  });
  refresh();
  documentModified = 1;
}

bool LiteMainLoop::boxesTab(uint32_t id, const GuiMessage& m) {
  LiteMainPanel* p = panel_;
  TitleBox* box = currentBox;
  TitlePage* page = currentPage;
  if (dragCurrentBox(p, m, [this] { close(); }, [this] { reopen(); })) return true;
  if (id == p->previousBoxButton || id == p->nextBoxButton) {
    Node* n = id == p->previousBoxButton ? getPreviousNode(&box->link) : getNextNode(&box->link);
    if (n) {
      auto* other = reinterpret_cast<TitleBox*>(n);
      if (busy([&] { return redrawPage(box, other); }) == 1) currentBox = other;
      boxLabel();
    }
    refresh();
  } else if (id == p->newBoxButton) {
    auto show = [](TitleBox* previous, TitleBox* added) { return busy([&] { return redrawPage(previous, added); }); };
    if (addDefaultBox(page, show)) boxLabel();
    refresh();
  } else if (id == p->deleteBoxButton) {
    Node* neighbour = getNextNode(&box->link);
    if (!neighbour) neighbour = getPreviousNode(&box->link);
    if (neighbour && page) {
      documentModified = 1;
      for (Node* n = getNextNode(&box->link); n; n = getNextNode(n)) reinterpret_cast<TitleBox*>(n)->z += 1;
      removeNode(&page->boxes, &box->link);
      // The marked block and the page's current box must not outlive the box.
      markAnchor = nullptr;
      markActive = 0;
      if (page->currentBox == box) page->currentBox = reinterpret_cast<TitleBox*>(neighbour);
      freeTitleBox(box);
      currentBox = reinterpret_cast<TitleBox*>(neighbour);
      busy([] {
        redrawPage(nullptr, currentBox);
        if (currentBox->cursor) copyToCurrentAttributes(currentBox->cursor);
        return 0;
      });
      boxLabel();
      refresh();
    }
  } else if (id == p->importTextButton) {
    importTextFileIntoBox();
  } else if (id == p->backgroundButton) {
    close();
    if (runBoxBackgroundPanel(basePanel, nullptr) == 1) documentModified = 1;
    redrawPage(nullptr, currentBox);
    reopen();
  } else if (id == p->backgroundToAllButton) {
    close();
    giveBackgroundToAllBoxes(box, page);
    reopen();
  } else if (id == p->marginSlider) {
    const auto v = static_cast<int16_t>(m.u.gadget.value);
    box->marginLeft = box->marginRight = box->marginTop = box->marginBottom = v;
    redraw();
    documentModified = 1;
  } else if (id == p->fitBoxToTextButton) {
    const int32_t tw = std::min(box->widestLine, screenWidth());
    const int32_t th = std::min(box->textHeight, screenHeight());
    box->width = std::max(100, tw + box->marginLeft * tw / 75 + box->marginRight * tw / 75);
    box->height = std::max(50, th + box->marginTop * th / 75 + box->marginBottom * th / 75);
    keepInsideScreen(box);
    resizeBox(box);
  } else if (id == p->defaultBoxSizeButton) {
    box->width = defaultBoxWidth();
    box->height = defaultBoxHeight();
    centreOnScreen(box);
    resizeBox(box);
  } else if (id == p->fullFrameBoxButton) {
    fitBoxToFrame(box);
    resizeBox(box);
  } else {
    return false;
  }
  return true;
}

void LiteMainLoop::goToPage(TitlePage* target, TitlePage* back, int line) {
  if (!target || setCurrentPage(currentPage, target) != 1) return;
  if (busy([] { return redrawPage(nullptr, currentBox); }) == 0) {
    loggerMessage(3, line, LOOP_SOURCE, TITLE_MODULE, " ");
    setCurrentPage(currentPage, back);
  }
}

void LiteMainLoop::newPage() {
  NodeList* pages = &currentDocument->pages;
  TitlePage* old = currentPage;
  TitlePage* page = allocTitlePage(pages);
  if (!page) return;
  auto discard = [&] {
    removeNode(pages, &page->link);
    freeTitlePage(page);
  };
  if (!allocDefaultBox(page)) return discard();
  if (setCurrentPage(old, page) != 1) return discard();
  if (busy([] { return redrawPage(nullptr, currentBox); }) == 1) {
    documentModified = 1;
  } else {
    // The new page stays in the title; the page before it is shown again.
    Node* before = getPreviousNode(&page->link);
    setCurrentPage(currentPage, before ? reinterpret_cast<TitlePage*>(before) : old);
  }
}

void LiteMainLoop::deletePage() {
  NodeList* pages = &currentDocument->pages;
  TitlePage* doomed = currentPage;
  Node* target = getNextNode(&doomed->link);
  if (!target) target = getPreviousNode(&doomed->link);
  if (!target || setCurrentPage(doomed, reinterpret_cast<TitlePage*>(target)) != 1) return;
  if (busy([] { return redrawPage(nullptr, currentBox); }) != 1) return;
  removeNode(pages, &doomed->link);
  freeTitlePage(doomed);
  documentModified = 1;
}

bool LiteMainLoop::pagesTab(uint32_t id) {
  LiteMainPanel* p = panel_;
  if (!currentDocument || !currentPage) return false;
  Node* here = &currentPage->link;
  if (id == p->previousPageButton) {
    goToPage(reinterpret_cast<TitlePage*>(getPreviousNode(here)), currentPage, kLinePreviousPage);
  } else if (id == p->nextPageButton) {
    goToPage(reinterpret_cast<TitlePage*>(getNextNode(here)), currentPage, kLineNextPage);
  } else if (id == p->newPageButton) {
    newPage();
  } else if (id == p->deletePageButton) {
    deletePage();
  } else if (id == p->archiveButton) {
    if (runPageArchiveRequest() == 1) documentModified = 1;
    busy([] { return redrawPage(nullptr, currentBox); });
  } else {
    return false;
  }
  pageLabel();
  refresh();
  return true;
}

}  // namespace

uint32_t runLiteMainLoop() {
  return runMainLoop<LiteMainPanel>(
      kLoopLines, createLiteMainPanel, [](LiteMainPanel* panel) { LiteMainLoop(panel).run(); }, closeLiteMainPanel);
}
