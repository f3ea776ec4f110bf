// The page panel and its modal loop.
#include "pagepanel.h"

#include <cstdlib>
#include <new>

#include "../engine/archive/archive.h"
#include "../engine/boxfmt/titlebox.h"
#include "../engine/boxfmt/titlepage.h"
#include "../engine/layout/redraw.h"
#include "../engine/picture/picture.h"
#include "fillpanels.h"
#include "guiinput.h"
#include "logger.h"
#include "panelkit.h"
#include "qnvelmmsgq.h"

namespace {

constexpr const char* kSource = "src\\pagepanel";

constexpr uint32_t kPanelTitle = 1551, kLabelText = 2201, kDuplicateText = 2202, kNewText = 2203;
constexpr uint32_t kDeleteText = 2204, kArchiveText = 2205, kAlignText = 2210, kBackgroundText = 2211;
constexpr uint32_t kAlignButtons[3] = {2212, 2213, 2214};
constexpr uint16_t kAlignKeys[3] = {0x74, 0x63, 0x62};
constexpr uint32_t kFlipImage = 20, kCollapseImage = 43, kPreviousImage = 2, kNextImage = 3;
constexpr uint32_t kEarlierImage = 32, kLaterImage = 33, kCloseImage = 10;
// A new page's box covers this share of the frame each way.
constexpr double kNewBoxShare = 0.8;
constexpr uint32_t kRedrawShown = REDRAW_SHOW;
constexpr uint32_t kRedrawCursorFrame = REDRAW_CURSOR | REDRAW_FRAME;

TitlePage* pageOf(Node* n) { return reinterpret_cast<TitlePage*>(n); }
TitleBox* boxOf(Node* n) { return reinterpret_cast<TitleBox*>(n); }

int panelHeight() {
  const PanelMeasures u = panelMeasures();
  return 4 * u.R + 4 * u.U(6) + 2 * u.U(4) + 24;
}

bool fullEdition() { return liteMode == 0; }

void unlinkAndFree(TitlePage* page) {
  removeNode(&currentDocument->pages, &page->link);
  freeTitlePage(page);
}

bool redrawCurrent() { return redrawPageForBox(currentDocument, nullptr, currentBox, 0) != 0; }

}  // namespace

const XCHAR* formatPageLabel(PagePanel* panel, TitlePage* page) {
  if (!panel) return nullptr;
  const NodeList* pages = currentDocument ? &currentDocument->pages : nullptr;
  const uint32_t position = page && pages ? getNodePosition(pages, &page->link) : 0;
  const uint32_t count = pages ? countNodes(pages) : 0;
  snxsprintf(panel->label, PAGE_LABEL_SIZE, u"%s %d/%d", editorText(kLabelText), int(position), int(count));
  return panel->label;
}

void refreshPagePanel(PagePanel* panel, TitlePage* page) {
  if (!panel || panel->head.collapsed || !currentDocument) return;
  const bool several = countNodes(&currentDocument->pages) > 1;
  const bool before = several && page && getPreviousNode(&page->link);
  const bool after = several && page && getNextNode(&page->link);
  setEnabled(panel->navigationGroup, panel->deleteGadget, several);
  setEnabled(panel->navigationGroup, panel->previousGadget, before);
  setEnabled(panel->navigationGroup, panel->nextGadget, after);
  if (fullEdition()) {
    setEnabled(panel->navigationGroup, panel->earlierGadget, before);
    setEnabled(panel->navigationGroup, panel->laterGadget, after);
  }
  vgChangeElement(panel->navigationGroup, panel->labelGadget, ATTR_TEXT,
                  reinterpret_cast<uintptr_t>(formatPageLabel(panel, page)), 0);
}

void closePagePanel(PagePanel* panel) {
  if (panel) closeEditorPanel(panel->head, panel->panel);
}

void flipPagePanelPlacement(PagePanel* panel) {
  if (!panel) return;
  const PanelMeasures u = panelMeasures();
  flipPlacement(&panel->head.placement, 2 * u.U(4) + 4 * (u.F + u.A) + 4 * u.U(6) + 24, false);
}

uint32_t createPagePanel(PagePanel* panel, TitlePage* page) {
  if (!panel) return 0;
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  vgFreeGadExt(ext);
  const PanelMeasures u = panelMeasures();
  const VisibleRect v = visibleRect();
  const int m = u.U(6), gap = u.U(4), u2 = u.U(2), row = u.row;
  const int H = panelHeight();
  const int W = 17 * u.G + 13 * u2 + 11 * m + 3 * u.U(20) + 22;
  int x = (vgGetScreenWidth() - W) / 2;
  int y = panelTop(panel->head.placement, H);
  int w = W, h = H;
  if (panel->head.collapsed) {
    w = u.G + 4 * m + 8;
    h = 2 * u.R + 4 * m + 16 + gap;
    y += H - h;
  } else if (W > v.width()) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  }
  panel->head.x = int16_t(x);
  panel->head.y = int16_t(y);
  panel->head.width = int16_t(w);
  panel->head.height = int16_t(h);
  panel->panel = vgCreatePanel(basePanel, x, y, w, h, 0x100, 0x900, 0);
  bool ok = panel->panel != 0;

  // Left column: the two header buttons, in both forms.
  const int leftX = panel->head.collapsed ? (w - u.G) / 2 : m;
  if (ok) panel->leftColumn = vgCreatePanel(panel->panel, leftX, m, u.G, 2 * row + gap, 0, 0, 0);
  ok = ok && panel->leftColumn;
  if (ok) {
    panel->flipGadget = imageButton(panel->leftColumn, 0, 0, u.G, row, toolkitImage(kFlipImage), 0x20079, 2100);
    panel->collapseGadget =
        imageButton(panel->leftColumn, 0, row + gap, u.G, row, toolkitImage(kCollapseImage), 0x20078, 2101);
    ok = panel->flipGadget && panel->collapseGadget;
  }
  if (!ok || panel->head.collapsed) {
    if (!ok) {
      closePagePanel(panel);
      return 0;
    }
    const int16_t rect[4] = {panel->head.x, panel->head.y, panel->head.width, panel->head.height};
    panel->head.region = registerPanelRegion(rect);
    return 1;
  }

  // Navigation: title, label and page arrows, then the page commands.
  const int rightW = 4 * u.G, commandsW = 5 * u.G;
  const int navX = m + u.G + m;
  const int navW = W - navX - m - (rightW + m) - (commandsW + m);
  const int innerH = H - 2 * m;
  panel->navigationGroup = vgCreatePanel(panel->panel, navX, m, navW, innerH, 0, 0, 0);
  panel->rightColumn = vgCreatePanel(panel->panel, navX + navW + m, m, rightW, innerH, 0, 0, 0);
  panel->boxCommands = vgCreatePanel(panel->panel, navX + navW + m + rightW + m, m, commandsW, innerH, 0, 0, 0);
  ok = panel->navigationGroup && panel->rightColumn && panel->boxCommands;
  const VgHandle nav = panel->navigationGroup;
  const int row2 = row + gap, row3 = 2 * (row + gap);
  if (ok) ok = vgAddTextGadget(nav, 0, 0, navW, row, editorText(kPanelTitle), 0x10000, nullptr) != 0;
  const int arrows = fullEdition() ? 4 : 2;
  const int labelW = navW - arrows * (u.G + u2);
  if (ok) {
    panel->labelGadget = vgAddTextGadget(nav, 0, row2, labelW, row, formatPageLabel(panel, page), 0, nullptr);
    int ax = labelW + u2;
    panel->previousGadget = imageButton(nav, ax, row2, u.G, row, toolkitImage(kPreviousImage), 0x4002E007, 2291);
    ax += u.G + u2;
    panel->nextGadget = imageButton(nav, ax, row2, u.G, row, toolkitImage(kNextImage), 0x8002E008, 2290);
    ok = panel->labelGadget && panel->previousGadget && panel->nextGadget;
    if (ok && fullEdition()) {
      ax += u.G + u2;
      panel->earlierGadget = imageButton(nav, ax, row2, u.G, row, editorImage(kEarlierImage), 0x8002E005, 2293);
      ax += u.G + u2;
      panel->laterGadget = imageButton(nav, ax, row2, u.G, row, editorImage(kLaterImage), 0x8002E006, 2292);
      ok = panel->earlierGadget && panel->laterGadget;
    }
  }
  if (ok) {
    const int half = (navW - u2) / 2;
    panel->newGadget = textButton(nav, 0, row3, half, row, kNewText, 0x2E009);
    panel->deleteGadget = textButton(nav, half + u2, row3, half, row, kDeleteText, 0x2E002);
    ok = panel->newGadget && panel->deleteGadget;
  }

  // Right column: duplicate, archive, close.
  if (ok) {
    const VgHandle right = panel->rightColumn;
    if (fullEdition()) {
      panel->duplicateGadget = textButton(right, 0, row2, rightW, row, kDuplicateText, 0x20063);
      ok = panel->duplicateGadget != 0;
    }
    panel->archiveGadget = textButton(right, 0, row3, rightW, row, kArchiveText, 0x20061);
    panel->closeGadget = imageButton(right, 0, 0, rightW, row, editorImage(kCloseImage), 0x20030, 5);
    ok = ok && panel->archiveGadget && panel->closeGadget;
  }

  // Box commands.
  if (ok) {
    const VgHandle box = panel->boxCommands;
    panel->alignGadget = textButton(box, 0, row2, commandsW, row, kAlignText, 0x30061);
    panel->backgroundGadget = textButton(box, 0, row3, commandsW, row, kBackgroundText, 0x30062);
    ok = panel->alignGadget && panel->backgroundGadget;
    setEnabled(box, panel->alignGadget, !(editorStartupFlags & STARTUP_IGNORE_VERTICAL_ALIGN));
    setEnabled(box, panel->backgroundGadget, !(editorStartupFlags & STARTUP_TRANSPARENT_BOXES));
  }
  if (!ok) {
    closePagePanel(panel);
    return 0;
  }
  refreshPagePanel(panel, page);
  const int16_t rect[4] = {panel->head.x, panel->head.y, panel->head.width, panel->head.height};
  panel->head.region = registerPanelRegion(rect);
  return 1;
}

uint32_t requestVerticalAlignment() {
  const PanelMeasures u = panelMeasures();
  const int m = u.U(6), u2 = u.U(2);
  RequestDescriptor request{};
  request.width = uint16_t(5 * u.G + 4 * u2 + 2 * m);
  request.height = uint16_t(3 * (u.R + 4) + 2 * (m + u.U(4)));
  request.msgQueue = msgQCommandGet();
  request.flags = REQ_TITLE | REQ_BUTTONS | REQ_CANCEL;
  request.title = editorText(kAlignText);
  if (vreqCreateRequest(&request) != 0) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  const int bw = (request.width - 2 * m - 4 * u2) / 3;
  const int by = (request.height - u.row) / 2;
  VgHandle buttons[3] = {};
  for (int i = 0; i < 3; ++i) {
    buttons[i] = textButton(request.panel, m + i * (bw + 2 * u2), by, bw, u.row, kAlignButtons[i], kAlignKeys[i]);
  }
  uint32_t result = 0;
  GuiMessage message{};
  for (bool done = false; !done && nextPanelMessage(message, kSource);) {
    if (message.type != GUI_MSG_GADGET) continue;
    const VgHandle id = message.u.gadget.id;
    if (id == request.cancelGadget) {
      done = true;
    } else {
      for (uint32_t i = 0; i < 3; ++i)
        if (buttons[i] && id == buttons[i]) {
          result = i + 1;
          done = true;
        }
    }
  }
  vreqDeleteRequest(&request);
  return result;
}

uint32_t runPagePanel() {
  markAnchor = nullptr;
  markActive = 0;
  if (!currentDocument || !redrawPageForBox(currentDocument, nullptr, currentBox, 0)) return 0;
  redrawBox(currentDocument, currentBox, currentBox->cursor, kRedrawShown);

  uint32_t changed = 0;
  PagePanel* panel = new (std::nothrow) PagePanel{};
  bool run = panel != nullptr;
  if (panel) {
    panel->head.placement = panelPlacement;
    run = createPagePanel(panel, currentPage) == 1 && !quitRequested;
  }
  NodeList* pages = &currentDocument->pages;
  auto rebuild = [&]() { createPagePanel(panel, currentPage); };

  GuiMessage m{};
  while (run && nextPanelMessage(m, kSource)) {
    if (m.type == GUI_MSG_BUTTON && m.u.button.code == 2) {
      if (!panel->head.collapsed) break;
      closePagePanel(panel);
      panel->head.collapsed = panel->head.collapsed == 1 ? 0 : 1;
      rebuild();
      continue;
    }
    if (m.type != GUI_MSG_GADGET) continue;
    const VgHandle id = m.u.gadget.id;
    if (!id) continue;
    if (id == panel->flipGadget) {
      closePagePanel(panel);
      flipPagePanelPlacement(panel);
      rebuild();
    } else if (id == panel->collapseGadget) {
      closePagePanel(panel);
      panel->head.collapsed = panel->head.collapsed == 1 ? 0 : 1;
      rebuild();
    } else if (id == panel->closeGadget) {
      break;
    } else if (id == panel->previousGadget || id == panel->nextGadget) {
      const bool back = id == panel->previousGadget;
      Node* step =
          currentPage ? (back ? getPreviousNode(&currentPage->link) : getNextNode(&currentPage->link)) : nullptr;
      if (step && setCurrentPage(currentPage, pageOf(step)) == 1 && !redrawCurrent()) {
        loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
        Node* from = back ? getNextNode(&currentPage->link) : getPreviousNode(&currentPage->link);
        setCurrentPage(currentPage, from ? pageOf(from) : nullptr);
      }
      refreshPagePanel(panel, currentPage);
    } else if (id == panel->earlierGadget || id == panel->laterGadget) {
      if (id == panel->earlierGadget)
        moveCurrentPageEarlier();
      else
        moveCurrentPageLater();
      changed = 1;
      refreshPagePanel(panel, currentPage);
    } else if (id == panel->newGadget) {
      TitlePage* page = allocTitlePage(pages);
      bool keep = false;
      if (page) {
        const int32_t width = int32_t(currentDocument->frameWidth * kNewBoxShare * currentDocument->scaleX);
        const int32_t height = int32_t(currentDocument->frameHeight * kNewBoxShare * currentDocument->scaleY);
        TitleBox* box = allocTitleBox(currentDocument, page, nullptr, &currentAttributes, 0, 0, width, height);
        if (box) {
          box->x = (vgGetScreenWidth() - box->width) / 2;
          box->y = (vgGetScreenHeight() - box->height) / 2;
          if (setCurrentPage(currentPage, page) == 1) {
            keep = true;
            if (redrawCurrent()) {
              changed = 1;
            } else {
              Node* before = getPreviousNode(&page->link);
              setCurrentPage(currentPage, before ? pageOf(before) : nullptr);
            }
          }
        }
        if (!keep) unlinkAndFree(page);
      }
      refreshPagePanel(panel, currentPage);
    } else if (id == panel->deleteGadget) {
      TitlePage* old = currentPage;
      Node* target = old ? getNextNode(&old->link) : nullptr;
      if (!target && old) target = getPreviousNode(&old->link);
      if (target && setCurrentPage(old, pageOf(target)) == 1 && redrawCurrent()) {
        unlinkAndFree(old);
        changed = 1;
      }
      refreshPagePanel(panel, currentPage);
    } else if (id == panel->duplicateGadget) {
      TitlePage* old = currentPage;
      if (TitlePage* copy = duplicateCurrentPage(currentDocument)) {
        appendNodeWithData(pages, &copy->link, reinterpret_cast<uintptr_t>(copy));
        bool keep = false;
        if (setCurrentPage(old, copy) == 1) {
          if (redrawCurrent()) {
            keep = true;
            changed = 1;
          } else {
            setCurrentPage(copy, old);
          }
        }
        if (!keep) unlinkAndFree(copy);
      }
      refreshPagePanel(panel, currentPage);
    } else if (id == panel->archiveGadget) {
      if (runPagesArchiveRequest() == 1) changed = 1;
      refreshPagePanel(panel, currentPage);
    } else if (id == panel->alignGadget) {
      const uint32_t v = requestVerticalAlignment();
      if (v != 0 && currentPage) {
        vgBusyPointer();
        for (Node* b = getFirstNode(&currentPage->boxes); b; b = getNextNode(b)) {
          TitleBox* box = boxOf(b);
          box->verticalAlignment = int32_t(v - 1);
          redrawPageForBox(currentDocument, nullptr, box, 0);
          redrawBox(currentDocument, box, box->cursor, kRedrawShown);
        }
        vgStandardPointer();
        changed = 1;
      }
    } else if (id == panel->backgroundGadget) {
      closePagePanel(panel);
      if (runBoxBackgroundPanel(basePanel, currentPage) == 1) changed = 1;
      rebuild();
    }
  }
  if (panel) {
    closePagePanel(panel);
    delete panel;
  }
  redrawPageForBox(currentDocument, nullptr, currentBox, kRedrawCursorFrame);
  return changed;
}
