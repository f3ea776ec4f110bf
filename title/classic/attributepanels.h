// The six attribute panels of the classic character editor and their modal
// loops: face colour, border, 3D side, face bevel, contour distortion and
// overlay. Each edits one group of the editor's scratch character and shows
// it at once on the editor's preview box; Cancel puts the group back.
#pragma once

#include <cstdint>

#include "commandpanels.h"
#include "../engine/records.h"
#include "fillpanels.h"
#include "qnvelmgui.h"

// Every attribute panel: the gadgets of a fill panel (the fill section is 0
// in the face, contour and overlay panels, the swatch button 0 without a
// swatch) and up to four gadgets of its own, sliders and popups in the order
// of the panel's table.
struct AttributePanel : FillPanel {
  VgHandle ownGadgets[4];
};

// The layout scheme of the attribute panels and of the character editor's
// panel, at the record's placement and in its form: the toolkit panel; in the
// small form one frame with the collapse and flip buttons; in the full form
// the left frame with those buttons, the main frame with its title and the
// right frame. The gadgets go into the frames, at these places:
struct FrameScheme {
  int rows[3];      // y of rows 1 to 3 in the main and right frames
  int firstColumn;  // x of the main frame's first column
  int buttonX;      // x and width of the right frame's buttons
  int buttonWidth;
};
// 1 built; 0 failed (what was made stays for the close). The rectangle goes
// into the record's head; a full form wider than the visible area is logged
// under module and built anyway.
uint32_t createFrameScheme(FramedPanel& view, VgHandle& flip, VgHandle& collapse, VgHandle parent, int mainWidth,
                           bool twoRows, uint32_t title, const char* module, FrameScheme* scheme);

using FontColorPanel = AttributePanel;
using FontBorderPanel = AttributePanel;
using Font3DPanel = AttributePanel;
using FontFacePanel = AttributePanel;
using FontContourPanel = AttributePanel;
using FontOverlayPanel = AttributePanel;

// 1 built; 0 failed (what was made stays for the caller's close).
uint32_t createFontColorPanel(FontColorPanel* panel, VgHandle parent, TitleChar* ch);
uint32_t createFontBorderPanel(FontBorderPanel* panel, VgHandle parent, TitleChar* ch);
uint32_t createFont3DPanel(Font3DPanel* panel, VgHandle parent, TitleChar* ch);
uint32_t createFontFacePanel(FontFacePanel* panel, VgHandle parent, TitleChar* ch);
uint32_t createFontContourPanel(FontContourPanel* panel, VgHandle parent, TitleChar* ch);
uint32_t createFontOverlayPanel(FontOverlayPanel* panel, VgHandle parent, TitleChar* ch);

// Enabled states and the swatch after the character changed; nothing in the
// small form.
void refreshFontColorPanel(FontColorPanel* panel, TitleChar* ch);
void refreshFontBorderPanel(FontBorderPanel* panel, TitleChar* ch);
void refreshFont3DPanel(Font3DPanel* panel, TitleChar* ch);
void refreshFontOverlayPanel(FontOverlayPanel* panel, TitleChar* ch);

// A new swatch of the panel's fill (the panel's previous one freed), or the
// panel's current swatch when none could be made.
GuiImage* makeFontColorSwatch(FontColorPanel* panel, TitleChar* ch);
GuiImage* makeFontBorderSwatch(FontBorderPanel* panel, TitleChar* ch);
GuiImage* makeFont3DSwatch(Font3DPanel* panel, TitleChar* ch);
// The swatch made, kept in the panel and put on its swatch button.
void updateFontColorSwatch(FontColorPanel* panel, TitleChar* ch);
void updateFontBorderSwatch(FontBorderPanel* panel, TitleChar* ch);
void updateFont3DSwatch(Font3DPanel* panel, TitleChar* ch);
// A thumbnail of the character's overlay picture, or null.
GuiImage* makeFontOverlaySwatch(TitleChar* ch);
// The close of the face and contour panels, which have no swatch.
void closeFontShapePanel(AttributePanel* panel);

// The loops: 1 when left with OK, or by a window close, after a change; else 0.
uint32_t runFontColorPanel(VgHandle parent, TitleChar* ch, TitleBox* preview);
uint32_t runFontBorderPanel(VgHandle parent, TitleChar* ch, TitleBox* preview);
uint32_t runFont3DPanel(VgHandle parent, TitleChar* ch, TitleBox* preview);
uint32_t runFontFacePanel(VgHandle parent, TitleChar* ch, TitleBox* preview);
uint32_t runFontContourPanel(VgHandle parent, TitleChar* ch, TitleBox* preview);
uint32_t runFontOverlayPanel(VgHandle parent, TitleChar* ch, TitleBox* preview);
