// What the generation-3 GUI shares with the editor's start-up, editing run and
// edit-area input: the head of every main panel record, the editor-wide state
// the panels read, and the operations of the editing run the loops call.
#pragma once

#include <cstdint>

#include "editorutil.h"
#include "../classic/sliderformat.h"
#include "panelkit.h"
#include "../classic/textimport.h"
#include "boxinfopanel.h"
#include "commandpanels.h"
#include "qnvelmgui.h"
#include "qnvelmres.h"

struct TitleBox;
struct FullMainPanel;

// The head shared by the main panel records of both GUI generations: the
// panel head and the outer toolkit panel that closeMainPanel removes.
struct MainPanelRecord : EditorPanel {
  VgHandle mainPanel = 0;
};

// Removes the region, the toolkit panel, and repaints the rectangle.
void closeMainPanel(MainPanelRecord* panel);

// Toggles the placement (and panelPlacement), the pointer following the panel.
void flipMainPanelPlacement(MainPanelRecord* panel);
int32_t requestFontForCurrentStyle();

// Modal loops of later parts of the GUI.
uint32_t runKeyboardLoop(VgHandle parentPanel);
// Edits one SurfaceFill live; the caller closed its panel and re-creates it.
void runFillEditor(VgHandle parentPanel, uint32_t surfaceId, uint32_t* fillType, uint32_t* color, void* prefs,
                   uint32_t* mapping, int32_t* scale, int32_t* wordX, int32_t* wordY);

// Surfaces of the box that the fill editor edits beside the five of a character.
constexpr uint32_t SURFACE_BOX_BACKGROUND = 6;
constexpr uint32_t SURFACE_BOX_MASK = 7;

// Editor string n (an empty text when the string set lacks it). Editor and
// toolkit images come from the panel kit both GUIs share (panelkit.h).
const XCHAR* editorString(uint32_t id);
