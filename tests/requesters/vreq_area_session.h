// What a test of the full-screen rectangle requesters reads back from the
// toolkit's journal and model.
#pragma once
#include <string>
#include <vector>

#include "qnvelmgui_driver.h"

namespace vreqtest {

// The marker as last drawn, moved or sized: x, y, w, h.
inline std::vector<int> markerShown() {
  std::vector<int> r(4, -1);
  for (const QnguiCall& c : qnguiJournal()) {
    if (c.name == "vgDrawMarkerRect") r = {int(c.args[2]), int(c.args[3]), int(c.args[4]), int(c.args[5])};
    if (c.name == "vgMoveMarkerRect") r[0] = int(c.args[1]), r[1] = int(c.args[2]);
    if (c.name == "vgSizeMarkerRect") r[2] = int(c.args[1]), r[3] = int(c.args[2]);
  }
  return r;
}

// The texts of the shown text gadgets: the position and the size readouts.
inline std::vector<std::u16string> readoutTexts() {
  std::vector<std::u16string> out;
  for (VgHandle g : qnguiGadgets()) {
    QnguiGadgetInfo i;
    if (qnguiGadget(g, &i) && i.kind == "text" && i.visible) out.push_back(i.text);
  }
  return out;
}

// A left press, which commits a move or a resize.
inline void scriptLeftPress() { qnguiScriptButton(1, 0, 0, BUTTON_HELD); }

}  // namespace vreqtest
