/*
 * Closes a main panel and repaints the ground it covered, and looks up editor strings with an
 * empty text in place of null.
 */
#include "editorlinks.h"

#include <cstdlib>
#include <map>
#include <utility>

#include "edit.h"
#include "picture.h"
#include "records.h"

void closeMainPanel(MainPanelRecord* panel) {
  if (!panel) return;
  // The region goes first, or it would clip the repaint below.
  if (panel->region) {
    removeNode(&openPanelRegions, &panel->region->link);
    std::free(panel->region);
    panel->region = nullptr;
  }
  if (panel->mainPanel) vgRemovePanel(panel->mainPanel);
  panel->mainPanel = 0;
  if (screenImage) showImageRect(screenImage, panel->x, panel->y, panel->width, panel->height);
}

const XCHAR* editorString(uint32_t id) {
  const XCHAR* text = resGetString(editorStrings, id);
  return text ? text : u"";
}

