// What the full and the lite main loops share: how they redraw the box and the
// page being edited, where a new or resized box goes on the screen, and the
// way into and out of a loop.
#pragma once

#include <cstdint>
#include <new>

#include "edit.h"
#include "editorstate.h"
#include "logger.h"
#include "records.h"
#include "redraw.h"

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
