// The classic GUI's main loop and its main panel at the top or bottom of the
// visible area: box navigation and commands, the style, size, alignment and
// (on wide screens) width, tracking and line-spacing controls, the other
// classic panels, save and preview, and the two ways out.
#pragma once

#include <cstdint>

#include "commandpanels.h"
#include "qnvelmgui.h"

struct TitleBox;
struct TitlePage;

constexpr int CLASSIC_MAIN_IMAGES = 16;

struct ClassicMainPanel {
  EditorPanel head;
  VgHandle boxPanel, leftPanel, commandPanel, textPanel, percentPanel;
  XCHAR label[100];
  VgHandle panel;
  VgHandle extendedSettings, information, placementFlip, collapse, boxLabel, previousBox, nextBox, newBox,
      deleteBox, boxPanelButton, lowerBox, raiseBox, style, sizeSlider, alignLeft, alignCentre, alignRight, justify,
      extendedChar, editCommands, savePreview, pages, quitWithoutSaving, keyboard, close, widthSlider,
      trackingSlider, lineSpacingSlider, deleteParagraph;
  // The toolkit images the image buttons show while the panel stands.
  GuiImage* images[CLASSIC_MAIN_IMAGES];
};

// The result word: TITLE_RESULT_MODIFIED when documentModified is set at the
// end, TITLE_RESULT_CANCELLED after quit without saving; 0 without a current
// box, a record or a drawable page.
uint32_t runClassicMainLoop();
uint32_t createClassicMainPanel(ClassicMainPanel* record, VgHandle parent);
void refreshClassicMainPanel(ClassicMainPanel* record, TitleBox* box, TitlePage* page);
// The loop's PanelShowCallback.
void setClassicMainPanelVisible(void* record, uint32_t show);
void closeMainPanel(ClassicMainPanel* record);
// "<text 1501> position/count" of the box in the page, into the record's label.
const XCHAR* formatBoxLabel(ClassicMainPanel* record, TitlePage* page, TitleBox* box);
// Moves the panel to the other edge of the visible area, and the pointer with it.
void flipMainPanelPlacement(ClassicMainPanel* record);

// The font size slider's value v as size v x 320 (26.6) of the cursor's
// paragraph, or of the marked block when one starts elsewhere than at the cursor.
void applyFontSizeSlider(int32_t value);
// The alignment common to the marked paragraphs (or the cursor's), -1 when
// they differ or no paragraph marker is found.
int32_t selectionAlignment(TitleBox* box);

// Geometry of the expanded panel for a screen width (tests read it).
struct ClassicMainGeometry {
  int x, y, width, height;
  bool wide;
};
ClassicMainGeometry classicMainPanelGeometry(uint32_t placement, uint32_t collapsed);
