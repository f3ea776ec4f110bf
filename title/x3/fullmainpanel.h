// The full main panel of the generation-3 editor: a left column of four
// buttons, a tab panel of seven text tabs whose user area holds the gadgets of
// the shown tab, and a right column with the keyboard, reset, save-and-preview
// and OK buttons; collapsed, a small panel with the flip and collapse buttons.
// Only the gadgets of the shown tab exist; the handles of the other tabs'
// fields are stale until their tab is built again.
#pragma once

#include <cstdint>

#include "editorlinks.h"
#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "xchar.h"

struct TitleBox;
struct TitlePage;
struct LibraryCategory;
struct LibraryEntry;

constexpr size_t MAIN_PANEL_LABEL_SIZE = 100;

// The record of the full main loop; created with new by the loop.
struct FullMainPanel : MainPanelRecord {
  FullMainPanel();
  ~FullMainPanel();
  FullMainPanel(const FullMainPanel&) = delete;
  FullMainPanel& operator=(const FullMainPanel&) = delete;

  VgHandle tabPanel = 0;  // 0 in the collapsed form
  VgHandle leftPanel = 0;
  VgHandle rightPanel = 0;
  XCHAR labelText[MAIN_PANEL_LABEL_SIZE] = {};
  VgHandle textTab = 0, faceTab = 0, effectsTab = 0, stylesTab = 0, boxesTab = 0, pagesTab = 0, toolsTab = 0;
  // Face and effects tabs.
  VgHandle faceFill = 0, borderFill = 0, borderModePopup = 0, shadowFill = 0, shadowDirectionPopup = 0,
           shadowDistanceSlider = 0, shadowBlurSlider = 0, borderWidthSlider = 0;
  VgHandle sideFill = 0, extrusionDirectionPopup = 0, extrusionDepthSlider = 0, bevelSlider = 0,
           distortionModePopup = 0, distortionAmountSlider = 0, distortionDetailSlider = 0;
  // Styles tab.
  VgHandle styleCategoryPopup = 0, useStyleFontCheck = 0, styleGrid = 0, styleNameText = 0, deleteStyleButton = 0,
           newStyleButton = 0;
  VgHandle boxBackgroundFill = 0, boxMaskFill = 0;
  VgHandle maskFill = 0, maskSpacingSlider = 0;
  // Left column.
  VgHandle infoButton = 0, settingsButton = 0, flipButton = 0, collapseButton = 0;
  // Boxes tab.
  VgHandle previousBoxButton = 0, nextBoxButton = 0, newBoxButton = 0, duplicateBoxButton = 0,
           clearBoxTextButton = 0, deleteBoxButton = 0, boxSettingsButton = 0, lowerBoxButton = 0,
           raiseBoxButton = 0, boxToTopButton = 0, boxToBottomButton = 0, boxLabelText = 0,
           backgroundToAllButton = 0, boxBackgroundCheck = 0, boxMaskCheck = 0;
  VgHandle maskCheck = 0, extrusionCheck = 0, borderCheck = 0, distortionCheck = 0, shadowCheck = 0;
  VgHandle moveBoxButton = 0, sizeBoxButton = 0, boxPositionText = 0, boxSizeText = 0, centreBoxButton = 0,
           fitBoxToTextButton = 0, defaultBoxSizeButton = 0, fullFrameBoxButton = 0;
  // Text tab and the text tools' import and archive buttons.
  VgHandle fontButton = 0, fontNameText = 0, importTextButton = 0, archiveButton = 0, sizeSlider = 0,
           boldToggle = 0, italicToggle = 0, superscriptToggle = 0, subscriptToggle = 0, smallCapsToggle = 0,
           softEdgeToggle = 0, alignLeftButton = 0, alignCentreButton = 0, alignRightButton = 0,
           alignWholeBoxButton = 0, alignJustifyButton = 0, vAlignAllBoxesButton = 0, vAlignTopButton = 0,
           vAlignMiddleButton = 0, vAlignBottomButton = 0, extendedCharButton = 0;
  int16_t indicatorX = 0, indicatorY = 0;
  // Right column.
  VgHandle savePreviewButton = 0, keyboardButton = 0, resetTabButton = 0, okButton = 0;
  // Pages tab.
  VgHandle pageLabelText = 0, firstPageButton = 0, previousPageButton = 0, nextPageButton = 0, lastPageButton = 0,
           newPageAfterButton = 0, newPageBeforeButton = 0, duplicatePageButton = 0, clearPageButton = 0,
           deletePageButton = 0, movePageFirstButton = 0, movePageEarlierButton = 0, movePageLaterButton = 0,
           movePageLastButton = 0, pageOverviewButton = 0;
  // Text tools tab.
  VgHandle applyAttributesButton = 0, markToggle = 0, selectAllButton = 0, copyButton = 0, pasteButton = 0,
           pasteAttributesButton = 0, cutButton = 0, deleteTextButton = 0;
  // Styles tab lists (kept across re-creations of the panel).
  NodeList categoryList{};
  NodeList styleEntries{};
  LibraryCategory* currentCategory = nullptr;
  LibraryEntry* selectedStyle = nullptr;
  int16_t thumbWidth = 0, thumbHeight = 0;
};

// The user panel of the tab panel, 0 in the collapsed form.
VgHandle fullMainUserPanel(const FullMainPanel* panel);

// 1 on success, 0 on failure (nothing of the panel is left on the screen).
uint32_t createFullMainPanel(FullMainPanel* panel, VgHandle parentPanel);
// 0 when the full form fits into the visible area, else -1.
int32_t checkFullMainPanelFits();
uint32_t setFullMainPanelVisible(FullMainPanel* panel, uint32_t show);
void buildFullMainTab(FullMainPanel* panel, TitleBox* box);

// Refresh and labels.
void refreshFullMainPanel(FullMainPanel* panel, TitleBox* box, TitlePage* page);
void formatBoxLabel(FullMainPanel* panel, TitlePage* page, TitleBox* box);
void formatPageLabel(FullMainPanel* panel, TitlePage* page);
void refreshBoxesTabLabel(FullMainPanel* panel);
void refreshPagesTabLabel(FullMainPanel* panel);
void drawTextTabIndicators(FullMainPanel* panel, TitleBox* box);
void syncStyleTabToCursor(FullMainPanel* panel);

// Layout of the full form, for the fit check and the tests.
struct FullPanelSize {
  int32_t width;
  int32_t height;
};
FullPanelSize fullMainPanelSize();
