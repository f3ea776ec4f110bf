// The lite main panel of the generation-3 editor: a left column of four
// buttons, a tab panel of three text tabs (text, boxes, pages) whose user area
// holds the gadgets of the shown tab, a keyboard button at the upper right and
// the save-and-preview and OK buttons at the lower right; collapsed, a small
// panel with the flip and collapse buttons. Only the gadgets of the shown tab
// exist; the handles of the other tabs' fields are stale until their tab is
// built again.
#pragma once

#include <cstdint>

#include "editorlinks.h"
#include "qnvelmgui.h"
#include "xchar.h"

struct TitleBox;
struct TitlePage;

constexpr size_t LITE_LABEL_SIZE = 100;

// The record of the lite main loop; created with new by the loop.
struct LiteMainPanel : MainPanelRecord {
  LiteMainPanel();

  VgHandle tabPanel = 0;  // 0 in the collapsed form
  VgHandle leftPanel = 0;
  VgHandle upperRightPanel = 0;
  VgHandle lowerRightPanel = 0;
  XCHAR labelText[LITE_LABEL_SIZE] = {};
  VgHandle textTab = 0, boxesTab = 0, pagesTab = 0;
  VgHandle infoButton = 0, settingsButton = 0, flipButton = 0, collapseButton = 0;
  // Boxes tab.
  VgHandle previousBoxButton = 0, nextBoxButton = 0, newBoxButton = 0, deleteBoxButton = 0;
  VgHandle boxLabelText = 0, backgroundButton = 0, backgroundToAllButton = 0, marginSlider = 0, moveBoxButton = 0,
           sizeBoxButton = 0, boxPositionText = 0, boxSizeText = 0, fitBoxToTextButton = 0,
           defaultBoxSizeButton = 0, fullFrameBoxButton = 0;
  // Text tab.
  VgHandle fontButton = 0, fontNameText = 0, styleButton = 0, effectsText = 0, faceSwatch = 0,
           applyToBoxButton = 0;
  int16_t swatchX0 = 0, swatchY0 = 0, swatchX1 = 0, swatchY1 = 0;
  VgHandle importTextButton = 0;
  VgHandle sizeSlider = 0, alignLeftButton = 0, alignCentreButton = 0, alignRightButton = 0,
           vAlignAllBoxesButton = 0, vAlignTopButton = 0, vAlignMiddleButton = 0, vAlignBottomButton = 0,
           extendedCharButton = 0;
  VgHandle savePreviewButton = 0;
  VgHandle keyboardButton = 0, okButton = 0;
  // Pages tab.
  VgHandle pageLabelText = 0, previousPageButton = 0, nextPageButton = 0, newPageButton = 0, deletePageButton = 0,
           archiveButton = 0;
  VgHandle deleteParagraphButton = 0;
};

// The user panel of the tab panel, 0 in the collapsed form.
VgHandle liteMainUserPanel(const LiteMainPanel* panel);

// 1 on success, 0 on failure (what was made is closed again).
uint32_t createLiteMainPanel(LiteMainPanel* panel, VgHandle parentPanel);
void closeLiteMainPanel(LiteMainPanel* panel);
uint32_t setLiteMainPanelVisible(LiteMainPanel* panel, uint32_t show);
int32_t checkLiteMainPanelFits();

const XCHAR* formatLiteBoxLabel(LiteMainPanel* panel, TitlePage* page, TitleBox* box);
const XCHAR* formatLitePageLabel(LiteMainPanel* panel, TitlePage* page);
void refreshLiteBoxLabel(LiteMainPanel* panel);

// The tabs.
void buildLiteTabContent(LiteMainPanel* panel, TitleBox* box);
void refreshLiteMainPanel(LiteMainPanel* panel, TitleBox* box, TitlePage* page);
// The texture of a texture-library prefs record scaled into the inclusive rectangle.
void drawLiteTexturePreview(const void* prefs, VgHandle panel, int x0, int y0, int x1, int y1);
// The text tab's one-line summary of the look of currentAttributes and box.
void formatLiteEffects(TitleBox* box, XCHAR* out, size_t size);

// Sizes of both forms, for the fit check and the tests.
struct LitePanelSize {
  int32_t width, height, collapsedWidth, collapsedHeight;
};
LitePanelSize liteMainPanelSize();
