// What the full and the lite main loops share: how they redraw the box and the
// page being edited, where a new or resized box goes on the screen, and the
// way into and out of a loop.
#pragma once

#include <cstdint>
#include <new>

#include "boxdrag.h"
#include "edit.h"
#include "editorlinks.h"
#include "editorstate.h"
#include "logger.h"
#include "records.h"
#include "redraw.h"
#include "titlebox.h"
#include "titlepage.h"

namespace mainloop {

constexpr uint32_t REDRAW_EDITED = REDRAW_CURSOR | REDRAW_SHOW;
constexpr uint32_t REDRAW_EDITED_PAGE = REDRAW_CURSOR | REDRAW_FRAME;
constexpr int32_t SIZE_STEP = 320;  // one size slider step: 5 pixels in 26.6

// Redraws box (nothing when there is none) with its cursor.
void redraw(TitleBox* box = currentBox, uint32_t flags = REDRAW_EDITED);
// Shows the page of box, with previous as the box that was current before: 1
// when it is shown.
int32_t redrawPage(TitleBox* previous, TitleBox* box);

// The screen's size, as the toolkit's 16-bit coordinates.
int32_t screenWidth();
int32_t screenHeight();
// A new box: 0.8 of the frame at the display scale, in the screen's middle.
int32_t defaultBoxWidth();
int32_t defaultBoxHeight();
void centreOnScreen(TitleBox* box);
// Moves box back left and up where it would reach past the screen's edge.
void keepInsideScreen(TitleBox* box);
// The box covers the whole fitted frame.
void fitBoxToFrame(TitleBox* box);
// Every box of page takes the background of box; the page is shown again.
void giveBackgroundToAllBoxes(TitleBox* box, TitlePage* page);
// A box of the default size in the middle of the screen, at the end of page's
// boxes, with the current attributes; null when it cannot be made.
TitleBox* allocDefaultBox(TitlePage* page);

// The new box button: a default box on page, shown by show(previous, added)
// (1 when shown), becomes the current box; one that cannot be shown is taken
// off the page again. true when the new box is current.
template <typename Show>
bool addDefaultBox(TitlePage* page, Show show) {
  if (!page || !currentDocument) return false;
  TitleBox* previous = currentBox;
  TitleBox* added = allocDefaultBox(page);
  if (!added) return false;
  if (show(previous, added) == 1) {
    documentModified = 1;
    currentBox = added;
    return true;
  }
  removeNode(&page->boxes, &added->link);
  if (page->currentBox == added) page->currentBox = previous;
  freeTitleBox(added);
  return false;
}

// A tab button among tabs (tab k at tabs[k - 1]): the tab becomes the shown
// one, remembered in the title's first page, and show builds it; a tab already
// shown is left alone. false for any other gadget.
template <typename Show>
bool switchToTab(const VgHandle* tabs, uint32_t count, uint32_t id, Show show) {
  for (uint32_t k = 1; k <= count; ++k) {
    if (tabs[k - 1] != id) continue;
    if (fullPanelTab == k) return true;
    fullPanelTab = k;
    if (currentDocument)
      if (auto* first = reinterpret_cast<TitlePage*>(getFirstNode(&currentDocument->pages))) first->lastTab = k;
    documentModified = 1;
    show();
    return true;
  }
  return false;
}

// The buttons that close the panel for a step and open it again; each helper
// is false for any other gadget. Flip moves the panel to the screen's other
// side, collapse folds or unfolds it.
template <typename Panel, typename Close, typename Reopen>
bool placePanel(Panel* p, uint32_t id, Close close, Reopen reopen) {
  if (id != p->flipButton && id != p->collapseButton) return false;
  close();
  if (id == p->flipButton)
    flipMainPanelPlacement(p);
  else
    p->collapsed = p->collapsed == 1 ? 0 : 1;
  reopen();
  return true;
}
// The boxes tab's move and size buttons: the current box follows the pointer.
template <typename Panel, typename Close, typename Reopen>
bool dragCurrentBox(const Panel* p, const GuiMessage& m, Close close, Reopen reopen) {
  const uint32_t id = m.u.gadget.id;
  if (id != p->moveBoxButton && id != p->sizeBoxButton) return false;
  close();
  if (id == p->moveBoxButton)
    dragBox(currentBox, 1, m.state == 0x80 ? 1 : 0);
  else
    dragBoxBottomRightCorner(1);
  reopen();
  documentModified = 1;
  return true;
}

// Where the way into a loop logs why the loop did not start.
struct LoopLines {
  int noBox;
  int noPanel;
  int create;
};
constexpr const char* LOOP_SOURCE = "src\\x3gui";

// A main loop from start to end: the page of the current box is shown, a new
// Panel is made by create (1 when it stands) and loop runs on it; then the
// editing state is let go and the panel closed. TITLE_RESULT_MODIFIED when the
// title was changed, else 0, also when the loop could not start.
template <typename Panel, typename Create, typename Loop, typename Close>
uint32_t runMainLoop(const LoopLines& lines, Create create, Loop loop, Close close) {
  if (!currentBox) {
    loggerMessage(3, lines.noBox, LOOP_SOURCE, TITLE_MODULE, " ");
    return 0;
  }
  auto* panel = new (std::nothrow) Panel();
  if (!panel) {
    loggerMessage(3, lines.noPanel, LOOP_SOURCE, TITLE_MODULE, " ");
    return 0;
  }
  if (redrawPage(nullptr, currentBox) == 0) {
    delete panel;
    return 0;
  }
  quitRequested = 0;
  if (create(panel, basePanel) == 1)
    loop(panel);
  else
    loggerMessage(3, lines.create, LOOP_SOURCE, TITLE_MODULE, " ");
  leaveEditingLoop();
  close(panel);
  delete panel;
  return documentModified ? TITLE_RESULT_MODIFIED : 0;
}

}  // namespace mainloop
