#include "panelunits.h"

#include <algorithm>
#include <vector>

#include "editorutil.h"
#include "editorlinks.h"
#include "qnlstlib.h"

PanelUnits::PanelUnits()
    : G(vgConvertGadgetWidth(32)),
      F(vgGetFontHeightMonitor(vgGetDefaultMonitor())),
      A(vgGetAddHeight()),
      R(F + A + 4),
      S(R + vgConvertWidth(4)) {}

int32_t textLength(const XCHAR* text) { return text ? vgTextLength(text) : 0; }

int32_t PanelUnits::labelWidth(std::initializer_list<uint32_t> stringIds) const {
  int32_t widest = 0;
  for (uint32_t id : stringIds) widest = std::max(widest, textLength(editorString(id)) + 2 * W(4) + W(6));
  return widest % 2 != 0 ? widest + 1 : widest;
}

void setShortcut(VgHandle panel, VgHandle gadget, uint32_t qualifiers, uint32_t key) {
  vgChangeElement(panel, gadget, 0x39, qualifiers * 0x10000u + key, 0);
}

void setShortcutAndHelp(VgHandle panel, VgHandle gadget, uint32_t qualifiers, uint32_t key, uint32_t stringId) {
  setShortcut(panel, gadget, qualifiers, key);
  setHelp(panel, gadget, stringId);
}

void showActive(VgHandle panel, VgHandle gadget, bool on) {
  if (on)
    vgActivateElement(panel, gadget);
  else
    vgInactivateElement(panel, gadget);
}

void setGadgetText(VgHandle panel, VgHandle gadget, const XCHAR* text) {
  vgChangeElement(panel, gadget, 0x2B, reinterpret_cast<uintptr_t>(text), 1);
}

namespace {
VgHandle addPopup(VgHandle panel, int x, int y, int w, int h, std::vector<GadgetListElement>& entries,
                  long selected, const XCHAR* label) {
  NodeList list;
  initList(&list);
  for (GadgetListElement& e : entries) appendNodeWithData(&list, &e.link, reinterpret_cast<uintptr_t>(&e));
  const VgHandle popup = vgAddPopup(panel, x, y, w, h, &list, selected, label, 0, nullptr);
  while (removeFirstNode(&list)) {
  }
  return popup;
}
}  // namespace

VgHandle addTextPopup(VgHandle panel, int x, int y, int w, int h, std::initializer_list<uint32_t> stringIds,
                      long selected, const XCHAR* label) {
  std::vector<GadgetListElement> entries(stringIds.size());
  size_t i = 0;
  for (uint32_t id : stringIds) {
    entries[i].kind = 0x101;
    entries[i++].item = editorString(id);
  }
  return addPopup(panel, x, y, w, h, entries, selected, label);
}

VgHandle addImagePopup(VgHandle panel, int x, int y, int w, int h, std::initializer_list<uint32_t> imageIds,
                       long selected) {
  std::vector<GadgetListElement> entries(imageIds.size());
  size_t i = 0;
  for (uint32_t id : imageIds) {
    entries[i].kind = 0x202;
    entries[i++].item = toolkitImage(id);
  }
  return addPopup(panel, x, y, w, h, entries, selected, nullptr);
}
