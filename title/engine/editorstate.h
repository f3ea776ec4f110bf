// The editor-wide state of one editing run: the generation and edition of the
// GUI, the current document, page and box, the run's flags, the editor's
// resources, the screen images and the click and modifier state of the one
// receive. The document engine, the classic GUI and the generation-3 GUI all
// read it, so every name lives here once and is defined in editorstate.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lettrino.h"
#include "opbridgecommon.h"
#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "qnvelmres.h"

struct TitleDocument;
struct TitlePage;
struct TitleBox;
struct TitleChar;

// ---- The caller's start-up block and the run's outcome ----

enum GuiMode : uint32_t {
  GUI_MODE_LITE = 0,
  GUI_MODE_CLASSIC = 1,
  GUI_MODE_FULL = 2,
};

// Start flags of the TitleStartBlock.
constexpr uint32_t START_FLAG_FIRST_ONLY = 0x2;  // read the title's first page only
constexpr uint32_t START_FLAG_NO_PREVIEW = 0x4;  // the host offers no preview

// The result word of a run.
constexpr uint32_t TITLE_RESULT_MODIFIED = 0x1;
constexpr uint32_t TITLE_RESULT_CANCELLED = 0x2;  // left through the quit gadget

// ---- Generation, edition and the current title ----
extern uint32_t useNewGui;            // 1 generation-3 GUI, 0 classic GUI
extern int16_t liteMode;              // non-zero: the lite main panel
extern uint32_t guiModeUsed;          // the GuiMode the title is saved in (its marker)
extern uint32_t currentTitleId;
extern uint32_t markerMismatchAccepted;  // 1 when the user confirmed the GUI-mode question
extern uint32_t fullPanelTab;         // generation-3 full main panel: the open tab
extern TitleStartBlock* activeStartBlock;
extern uint32_t editorStartupFlags;   // from the operator's start-up tag, else 1

// Bits of editorStartupFlags.
constexpr uint32_t STARTUP_PAGES = 0x1;  // several pages; the stored current page is shown
constexpr uint32_t STARTUP_IGNORE_VERTICAL_ALIGN = 0x20;
constexpr uint32_t STARTUP_IGNORE_HORIZONTAL_ALIGN = 0x40;
constexpr uint32_t STARTUP_TRANSPARENT_BOXES = 0x80;

extern TitleDocument* currentDocument;
extern TitlePage* currentPage;
extern TitleBox* currentBox;
extern uint32_t documentModified;     // set to 1 by every change
extern uint32_t quitRequested;        // 1 once the window was closed: every loop ends
extern uint32_t systemClipboardNewer; // the next paste takes the system clipboard's text
extern uint32_t archivePanelChoices[3];
extern double displayScale;           // library textures are divided by it when not 1

// ---- The editor's resources ----
extern StringGroup editorStrings;
extern ImagePool editorImages;

// ---- The run's screen images and panels ----
extern VgHandle basePanel;            // inner panel of the full-screen base requester
extern OpImage* screenImage;          // the picture shown on the screen
extern OpImage* composeImage;         // the page picture without the current box
extern OpImage* scratchImage;         // work image of the layout
extern OpImage* backgroundFrameImage; // the video picture behind the title
extern OpImage* swatchBackgroundImage;  // checkerboard behind every fill swatch
extern OpImage* cursorImage;          // the text cursor's strip, at least as tall as any line
extern TitleChar* defaultChar;        // the run's default character

// The visible part of the screen, inclusive corners, from vgGetVisibleArea.
struct VisibleArea {
  int16_t x0;
  int16_t y0;
  int16_t x1;
  int16_t y1;
};
extern VisibleArea visibleArea;
extern int32_t visibleWidth;

// One visible panel's screen rectangle; picture output is clipped by them all.
struct PanelRegion {
  Node link;
  int16_t x;
  int16_t y;
  int16_t width;
  int16_t height;
  uint16_t unused;
};
extern NodeList openPanelRegions;
extern uint32_t panelPlacement;       // 1 panels at the top, 0 at the bottom
extern uint32_t currentPointerShape;  // 0 the standard pointer
// No pointer image remembered: the next pointer move sets one again.
constexpr uint32_t POINTER_SHAPE_NONE = UINT32_MAX;

// ---- Input state of the one receive ----
extern uint32_t leftButtonDown;
extern uint32_t doubleClick;
extern uint32_t tripleClick;
extern uint32_t shiftKeyHeld;
extern uint32_t ctrlKeyHeld;
extern uint32_t sliderDragActive;     // 1 from a slider's drag start to its drag end

// ---- EditorSettings: bytes 4..459 of the settings file ----
constexpr size_t SETTINGS_STYLE_NAME_SIZE = 28;
constexpr size_t SETTINGS_RESERVED_SIZE = 392;
constexpr size_t EDITOR_SETTINGS_STORED_SIZE = 456;

struct EditorSettings {
  char styleName[SETTINGS_STYLE_NAME_SIZE];      // 8-bit, NUL-terminated
  char styleCategory[SETTINGS_STYLE_NAME_SIZE];  // the style library folder
  uint16_t gridStep;                             // pixels; 0 = no snapping
  uint16_t visibleAreaLines;                     // non-zero: the frame draws the visible area
  uint32_t keepFont;                             // 1: a style preset keeps the current font
  uint8_t reserved[SETTINGS_RESERVED_SIZE];      // kept and written back unchanged
};

// All zero until the first read; lives as long as the library.
extern EditorSettings editorSettings;
