// The classic keyboard panel: an on-screen keyboard (the symbol keyboard for
// a symbol font) and the text formatting buttons, for typing and formatting
// a title without a physical keyboard; and its modal loop.
#pragma once

#include <cstdint>

#include "commandpanels.h"
#include "qnvelmgui.h"

struct TitleBox;

struct ClassicKeyboardPanel {
  EditorPanel head;
  uint32_t symbolKeyboard;  // 1 while the keyboard gadget is the symbol keyboard
  int16_t keyboardRect[4];  // x, y, w, h of the keyboard sub-panel (full form)
  int16_t buttonRect[4];    // and of the button sub-panel
  VgHandle panel, leftColumn, keyboardPanel, buttonPanel;
  VgHandle placementFlip, collapse, style, keyboard, sizeSlider, alignLeft, alignCentre, alignRight, justify,
      extendedChar, editCommands, close;
};

// 1 after the panel was shown (also when it could not be built); 0 without a
// current box or a record.
uint32_t runClassicKeyboardLoop(VgHandle parentPanel);
// The loop's PanelShowCallback: 0 closes the panel, anything else builds it
// again on the base panel.
void setClassicKeyboardPanelVisible(void* record, uint32_t show);
// 1 when every gadget was made; what was made stays for the close.
uint32_t createClassicKeyboardPanel(ClassicKeyboardPanel* record, VgHandle parentPanel);
void refreshClassicKeyboardPanel(ClassicKeyboardPanel* record, TitleBox* box);
void closeClassicKeyboardPanel(ClassicKeyboardPanel* record);
