// The box panel: position, size, margins and vertical alignment of the current
// box, its background and shadow panels, the cursor character's look for the
// whole box, duplicates, box archives and text import; and the three small
// requesters of its position, size and margins buttons.
#pragma once

#include <cstdint>

#include "commandpanels.h"
#include "../engine/records.h"
#include "qnvelmgui.h"

struct BoxPanel {
  EditorPanel head;
  VgHandle boxGroup;
  VgHandle commandGroup;
  VgHandle positionGroup;  // wide screens only
  VgHandle headerPanel;
  VgHandle toolGroup;
  VgHandle panel;
  VgHandle flipGadget;
  VgHandle collapseGadget;
  VgHandle alignGadget;
  VgHandle marginsGadget;
  VgHandle shadowGadget;
  VgHandle marginSlider;
  VgHandle positionGadget;
  VgHandle sizeGadget;
  VgHandle backgroundGadget;
  VgHandle applyGadget;
  VgHandle duplicateGadget;
  VgHandle archiveGadget;
  VgHandle importGadget;
  VgHandle closeGadget;
  VgHandle positionText;  // wide screens only
  VgHandle sizeText;
};

// Margins of the box panel's requester and slider, in percent.
constexpr int32_t BOX_MARGIN_MAX = 25;
// How far a duplicate lands from its original, right and down.
constexpr int32_t BOX_DUPLICATE_OFFSET = 50;

// 1 when the panel changed the title, else 0.
uint32_t runBoxPanel(VgHandle parentPanel);
uint32_t createBoxPanel(BoxPanel* panel, VgHandle parentPanel, TitleBox* box);
void closeBoxPanel(BoxPanel* panel);
void refreshBoxPanel(BoxPanel* panel, TitleBox* box);
// The panel's show callback around box drags: 0 closes it, else it is built
// again on the base panel.
void setBoxPanelVisible(BoxPanel* panel, uint32_t show);
void flipBoxPanelPlacement(BoxPanel* panel);

// 0 Cancel, 1 the box was centred, 2 move it with the pointer.
uint32_t runBoxPositionRequester();
// 0 Cancel, 1 a size was set, 2 size it with the pointer.
uint32_t runBoxSizeRequester();
// 1 when a margin was changed and kept, else 0.
uint32_t runBoxMarginsRequester();

// Every character of currentBox takes the cursor character's style and its
// paragraph's metrics.
void applyCharAttributesToBox();
