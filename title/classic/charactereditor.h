// The classic character editor: one style (the attributes of a character)
// edited on a copy of currentAttributes and shown on a screen-sized preview
// box with the current box's background. OK or a saved style makes the copy
// the new currentAttributes; Cancel drops it.
#pragma once

#include <cstdint>

#include "commandpanels.h"
#include "../engine/records.h"
#include "qnvelmgui.h"

struct EditCharPanel {
  FramedPanel view;
  VgHandle flipGadget;
  VgHandle collapseGadget;
  VgHandle textGadget;
  VgHandle colourGadget;
  VgHandle overlayGadget;
  VgHandle borderGadget;
  VgHandle faceGadget;
  VgHandle sideGadget;
  VgHandle contourGadget;
  VgHandle fontGadget;
  VgHandle saveGadget;
  VgHandle cancelGadget;
  VgHandle okGadget;
  XCHAR text[16];  // the preview text field's buffer
};

// 1 when an attribute panel or the font requester changed the style, set to
// 0 when the editor starts and by Cancel. The style browser reads it.
extern uint32_t charEditorChanged;

// 1 after the editor ran, whatever the user chose; 0 without a current box or
// when the copy, the preview or the panel record could not be made.
uint32_t runCharEditor();
// 1 when the user confirmed a new preview text, which the preview box then
// shows in the edited style.
uint32_t editPreviewText(TitleBox* preview, TitleChar* ch);
// 1 built, 0 failed; the record is the editor's while it runs.
uint32_t createEditCharPanel(VgHandle parent, TitleBox* preview);
void closeEditCharPanel();
