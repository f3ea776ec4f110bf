// The on-screen keyboard panel of the generation-3 editor: a column of four
// buttons, the toolkit's text or symbol keyboard (the symbol keyboard while
// the cursor's font is a symbol font), and the format and command gadgets of
// the full or the lite form; collapsed, the flip and collapse buttons only.
#pragma once

#include <cstdint>

#include "editorlinks.h"
#include "qnvelmgui.h"
#include "xchar.h"

struct TitleBox;

constexpr size_t KEYBOARD_FONT_NAME_SIZE = 100;

// The record of one keyboard loop; created with new by the loop.
struct KeyboardPanel : MainPanelRecord {
  KeyboardPanel();
  uint32_t symbolKeyboard = 0;
  XCHAR symbolFontName[KEYBOARD_FONT_NAME_SIZE] = {};
  int16_t leftRect[4] = {}, keysRect[4] = {}, formatRect[4] = {}, commandRect[4] = {};
  VgHandle leftPanel = 0, keysPanel = 0, formatPanel = 0, commandPanel = 0;
  VgHandle flipButton = 0, collapseButton = 0, settingsButton = 0, infoButton = 0;
  VgHandle doneButton = 0, fontButton = 0, styleButton = 0, keyboardGadget = 0, closeButton = 0;
  VgHandle resetButton = 0, savePreviewButton = 0, boldToggle = 0, italicToggle = 0, sizeSlider = 0;
  VgHandle alignLeftButton = 0, alignCentreButton = 0, alignRightButton = 0, alignJustifyButton = 0;
  VgHandle vAlignTopButton = 0, vAlignMiddleButton = 0, vAlignBottomButton = 0;
};

// 1 when built, 0 when the extension or a required gadget failed (what was
// made stays until the next close).
uint32_t createKeyboardPanel(KeyboardPanel* panel, VgHandle parentPanel);
void refreshKeyboardPanel(KeyboardPanel* panel, TitleBox* box);
void closeKeyboardPanel(KeyboardPanel* panel);
uint32_t setKeyboardPanelVisible(KeyboardPanel* panel, uint32_t show);
void flipKeyboardPanelPlacement(KeyboardPanel* panel);

// The keyboard loop: 1 when the lite form's done button ended it, else 0.
uint32_t runKeyboardLoop(VgHandle parentPanel);
