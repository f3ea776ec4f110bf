// The page panel: stepping through the pages of a title, reordering them,
// new, duplicated and deleted pages, page archives, the vertical alignment of
// every box of a page and the background of a whole page.
#pragma once

#include <cstdint>

#include "commandpanels.h"
#include "../engine/records.h"
#include "editorutil.h"
#include "qnvelmgui.h"

constexpr size_t PAGE_LABEL_SIZE = 100;

struct PagePanel {
  EditorPanel head;
  VgHandle navigationGroup;
  VgHandle leftColumn;
  VgHandle rightColumn;
  VgHandle boxCommands;
  XCHAR label[PAGE_LABEL_SIZE];
  VgHandle panel;
  VgHandle flipGadget;
  VgHandle collapseGadget;
  VgHandle labelGadget;
  VgHandle previousGadget;
  VgHandle nextGadget;
  VgHandle duplicateGadget;
  VgHandle earlierGadget;
  VgHandle laterGadget;
  VgHandle newGadget;
  VgHandle deleteGadget;
  VgHandle archiveGadget;
  VgHandle alignGadget;
  VgHandle backgroundGadget;
  VgHandle closeGadget;
};

// 1 when pages or their boxes changed, else 0 (also when the current page
// cannot be drawn at the start).
uint32_t runPagePanel();
uint32_t createPagePanel(PagePanel* panel, TitlePage* page);
void refreshPagePanel(PagePanel* panel, TitlePage* page);
const XCHAR* formatPageLabel(PagePanel* panel, TitlePage* page);
// 0 Cancel or close, else 1, 2 or 3 for the three alignment buttons.
uint32_t requestVerticalAlignment();
void closePagePanel(PagePanel* panel);
void flipPagePanelPlacement(PagePanel* panel);
