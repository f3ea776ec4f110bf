// Layout units of the generation-3 panels, read from the toolkit when a panel
// is built, and the small gadget helpers every panel builder shares.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "panelkit.h"
#include "qnvelmgui.h"
#include "qnvelmres.h"
#include "xchar.h"

struct PanelUnits {
  PanelUnits();
  int32_t W(int32_t n) const { return vgConvertWidth(n); }
  int32_t H(int32_t n) const { return vgConvertHeight(n); }
  int32_t G;  // one standard button
  int32_t F;  // the GUI font height
  int32_t A;  // the toolkit's extra gadget height
  int32_t R;  // one gadget row
  int32_t S;  // the row step
  // Room for the widest of the labels left of a gadget, made even upwards.
  int32_t labelWidth(std::initializer_list<uint32_t> stringIds) const;
};

int32_t textLength(const XCHAR* text);
// An odd width loses one pixel.
inline int32_t evenDown(int32_t v) { return v % 2 != 0 ? v - 1 : v; }

// Shortcut (qualifiers, key) and help text of a gadget.
void setShortcut(VgHandle panel, VgHandle gadget, uint32_t qualifiers, uint32_t key);
void setShortcutAndHelp(VgHandle panel, VgHandle gadget, uint32_t qualifiers, uint32_t key, uint32_t stringId);

// A popup's entries built from editor strings or toolkit images; the list is
// emptied again right after the popup is made.
VgHandle addTextPopup(VgHandle panel, int x, int y, int w, int h, std::initializer_list<uint32_t> stringIds,
                      long selected, const XCHAR* label);
VgHandle addImagePopup(VgHandle panel, int x, int y, int w, int h, std::initializer_list<uint32_t> imageIds,
                       long selected);

// A radio or toggle button shown on or off, and a text gadget's new text.
void showActive(VgHandle panel, VgHandle gadget, bool on);
void setGadgetText(VgHandle panel, VgHandle gadget, const XCHAR* text);
