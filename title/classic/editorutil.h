// The module state of the title editor and the small services the whole
// editor and its engine share: files below the installation root, rounding,
// list positions, the visible panel rectangles and the fitting of the video
// frame into a screen area.
#pragma once

#include <cstdint>
#include <cstdio>

#include "opbridgecommon.h"
#include "qnlstlib.h"
#include "qnvelmres.h"

struct TitleDocument;
struct TitlePage;
struct TitleBox;

// ---- The editing run's state ----
extern TitleDocument* currentDocument;
extern TitlePage* currentPage;
extern TitleBox* currentBox;
extern uint32_t documentModified;     // set to 1 by every change
extern uint32_t useNewGui;            // 1 generation-3 GUI, 0 classic GUI
extern int16_t liteMode;              // non-zero: the lite main panel
extern uint32_t editorStartupFlags;   // from the operator's start-up tag

// Bits of editorStartupFlags.
constexpr uint32_t STARTUP_IGNORE_VERTICAL_ALIGN = 0x20;
constexpr uint32_t STARTUP_IGNORE_HORIZONTAL_ALIGN = 0x40;
constexpr uint32_t STARTUP_TRANSPARENT_BOXES = 0x80;

extern uint32_t editorQuit;           // 1 once the window was closed
extern StringGroup editorStrings;
extern uint16_t gridStep;             // pixels; 0 = no grid
extern uint32_t shiftHeld;
extern uint32_t ctrlHeld;
extern uint32_t doubleClicked;
extern uint32_t tripleClicked;
extern uint32_t sliderDragging;
extern uint32_t systemClipboardNewer;
extern OpImage* screenImage;
extern OpImage* pagePictureImage;
extern OpImage* frameImage;
extern OpImage* cursorImage;          // the text cursor's strip, at least as tall as any line
extern uint32_t archiveKinds[3];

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

// ---- Files below the installation root (QNHOME) ----
FILE* openHomeFile(const char* path, const char* mode);
int32_t makeHomeDir(const char* path);
int32_t removeHomeDir(const char* path);
int32_t removeHomeFile(const char* path);

// Halves away from zero.
int32_t roundToInt(double d);

// 1-based position of node in list, 0 when it is null or not in the list.
uint32_t getNodePosition(const NodeList* list, const Node* node);

PanelRegion* registerPanelRegion(const int16_t rect[4]);

void fitDocumentToArea(TitleDocument* doc, uint16_t width, uint16_t height, int32_t a, int32_t b, int32_t c,
                       int32_t d, int16_t areaWidth, int16_t areaHeight);
