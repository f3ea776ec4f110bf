// What the panels of both GUIs share: the toolkit's layout units, texts and
// images of the editor, shortcut and help words, popups built from string ids,
// the visible area, the panel regions, the placement flip and the small
// requester receive loop.
#pragma once

#include <cstdint>

#include "commandpanels.h"
#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "qnvelmres.h"

// Layout units of the default monitor, read when a panel is built.
struct PanelMeasures {
  int G;      // vgConvertGadgetWidth(32)
  int F;      // GUI font height
  int A;      // added row height
  int R;      // F + A
  int row;    // a gadget row: R + 4
  bool wide;  // the screen is at least 1280 pixels wide
  static int U(int n) { return vgConvertWidth(n); }
};
PanelMeasures panelMeasures();

// The visible area of the screen the start-up read, inclusive corners.
struct VisibleRect {
  int16_t x0, y0, x1, y1;
  int width() const { return x1 - x0 + 1; }
};
VisibleRect visibleRect();

// Top of a panel of height h and the given placement (1 top, else bottom).
int panelTop(uint32_t placement, int h);

// Text n of the editor's string table (an empty text when it has none).
const XCHAR* editorText(uint32_t id);
// Width of a label column that holds text id: its length and 8 pixels. The
// toolkit draws a gadget's label left of the gadget.
int labelColumn(uint32_t id);
// Toolkit copies of the editor's images and of the toolkit's own, kept for the
// library's lifetime because image buttons show the image they were given;
// null when the pool has no such image.
const GuiImage* editorImage(uint32_t id);
const GuiImage* toolkitImage(uint32_t id);

// Attribute words of the gadgets.
constexpr uint32_t ATTR_SLIDER_VALUE = 0x19;
constexpr uint32_t ATTR_POPUP_ENTRY = 0x1B;
constexpr uint32_t ATTR_TEXT = 0x2B;
constexpr uint32_t ATTR_IMAGE = 0x30;
constexpr uint32_t ATTR_SHORTCUT = 0x39;
constexpr uint32_t ATTR_HELP_GROUP = 0x50;
constexpr uint32_t ATTR_HELP_ID = 0x52;
// Image button flags: a radio button of the fill-type row.
constexpr uint32_t BUTTON_RADIO = 0x20000;
// The flag word of every slider of the panels.
constexpr uint32_t SLIDER_FLAGS = 0x130000;
// A shortcut with the command qualifier.
constexpr uint32_t COMMAND_KEY = 0x20000;

void setShortcut(VgHandle panel, VgHandle gadget, uint32_t shortcut);
// The help text id of an image button, with the editor's string group.
void setHelp(VgHandle panel, VgHandle gadget, uint32_t helpId);
void setEnabled(VgHandle panel, VgHandle gadget, bool enabled);

// A text button of text id, and a plain image button with its help text id,
// each with its shortcut.
VgHandle textButton(VgHandle panel, int x, int y, int w, int h, uint32_t text, uint32_t shortcut);
VgHandle imageButton(VgHandle panel, int x, int y, int w, int h, const GuiImage* image, uint32_t shortcut,
                     uint32_t help);

// A popup of text entries (kind 0x101 or 0x201) or toolkit images (0x202); the
// entry list exists only while the popup is added.
VgHandle addTextPopup(VgHandle panel, int x, int y, int w, int h, uint32_t kind, const uint32_t* textIds, int count,
                      long selected, const GadgetExtension* ext);
VgHandle addImagePopup(VgHandle panel, int x, int y, int w, int h, const uint32_t* imageIds, int count, long selected,
                       const GadgetExtension* ext);

// A visible panel's rectangle (x, y, width, height) added to openPanelRegions,
// which clip the picture output; null when it cannot be allocated.
PanelRegion* registerPanelRegion(const int16_t rect[4]);

// The close of a classic panel without a swatch: its region is removed and
// freed, its toolkit panel removed and its rectangle shown again from the
// screen image; the record keeps its rectangle.
void closeEditorPanel(EditorPanel& head, VgHandle& panel);

// The pointer moves by the distance between the panel's two places and the
// placement word flips; panelPlacement takes the new value.
void flipPlacement(uint32_t* placement, int32_t height, bool virtualPointer);

// The next whole message of a panel or small requester loop; false once the
// editor quits (a window-closed message sets quitRequested) or its input
// fails. Short receives are logged and skipped.
bool nextPanelMessage(GuiMessage& message, const char* source);
