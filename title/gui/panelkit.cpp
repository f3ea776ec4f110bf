/*
 * Shared groundwork for building, moving and closing the editor's panels and for reading their
 * input. A builder takes the layout units, fetches texts and converted pictures, adds gadgets and
 * then sets shortcut and help words on the handles it got. A visible panel's rectangle stays in
 * openPanelRegions from registerPanelRegion until closeEditorPanel removes it and repaints the
 * ground below. A flip changes the placement word, from which panelTop gives the top edge when the
 * panel is built again.
 */
#include "panelkit.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "records.h"
#include "guiinput.h"
#include "logger.h"
#include "picture.h"

namespace {

const XCHAR kEmpty[] = {0};

// Converts a picture on its first request and hands out the same copy afterwards. The pool's
// picture pointer is kept beside the copy, and a different pointer for the same key triggers a new
// conversion.
const GuiImage* pooledImage(ImagePool pool, uint32_t id) {
  if (!pool) return nullptr;
  struct Converted {
    const ResImage* picture;
    GuiImage* image;
  };
  static std::mutex lock;
  // Kept for the library's lifetime: a gadget shows the image it was given.
  static auto* images = new std::map<std::pair<ImagePool, uint32_t>, Converted>;
  // Held through the conversion, so two callers cannot convert the same picture twice or change
  // the map together.
  std::lock_guard<std::mutex> guard(lock);
  const ResImage* picture = resGetImage(pool, id);
  // A new key starts with two null pointers, so an id the pool lacks compares equal below and
  // returns null without a conversion.
  Converted& entry = (*images)[{pool, id}];
  if (entry.picture != picture) {
    // The pool was loaded again since: no panel of the old run is open.
    if (entry.image) vgFreeImage(entry.image);
    entry = {picture, picture ? vgConvertResImage(picture) : nullptr};
  }
  return entry.image;
}

}  // namespace

PanelMeasures panelMeasures() {
  PanelMeasures u{};
  u.G = vgConvertGadgetWidth(32);
  u.F = vgGetFontHeightMonitor(vgGetDefaultMonitor());
  u.A = vgGetAddHeight();
  u.R = u.F + u.A;
  u.row = u.R + 4;
  u.wide = vgGetScreenWidth() >= 1280;
  return u;
}

VisibleRect visibleRect() { return {visibleArea.x0, visibleArea.y0, visibleArea.x1, visibleArea.y1}; }

int panelTop(uint32_t placement, int h) {
  const VisibleRect v = visibleRect();
  // The corners are inclusive, hence the 1: with y1 = 479 and h = 100 the top is 380 and the panel
  // fills rows 380 to 479.
  return placement == 1 ? v.y0 : v.y1 - h + 1;
}

const XCHAR* editorText(uint32_t id) {
  const XCHAR* text = editorStrings ? resGetString(editorStrings, id) : nullptr;
  return text ? text : kEmpty;
}

int labelColumn(uint32_t id) { return vgTextLength(editorText(id)) + 8; }

const GuiImage* editorImage(uint32_t id) { return pooledImage(editorImages, id); }

const GuiImage* toolkitImage(uint32_t id) { return pooledImage(vgGetGuiResource(), id); }

void setShortcut(VgHandle panel, VgHandle gadget, uint32_t shortcut) {
  // A zero handle is skipped, so builders can pass on the result of an add call untested.
  if (gadget) vgChangeElement(panel, gadget, ATTR_SHORTCUT, shortcut, 0);
}

void setHelp(VgHandle panel, VgHandle gadget, uint32_t helpId) {
  if (!gadget) return;
  vgChangeElement(panel, gadget, ATTR_HELP_GROUP, editorStrings, 0);
  vgChangeElement(panel, gadget, ATTR_HELP_ID, helpId, 0);
}

void setEnabled(VgHandle panel, VgHandle gadget, bool enabled) {
  if (!gadget) return;
  if (enabled)
    vgEnableElement(panel, gadget);
  else
    vgDisableElement(panel, gadget);
}

VgHandle textButton(VgHandle panel, int x, int y, int w, int h, uint32_t text, uint32_t shortcut) {
  const VgHandle g = vgAddTextButton(panel, x, y, w, h, editorText(text), 0, nullptr);
  setShortcut(panel, g, shortcut);
  return g;
}

VgHandle imageButton(VgHandle panel, int x, int y, int w, int h, const GuiImage* image, uint32_t shortcut,
                     uint32_t help) {
  const VgHandle g = vgAddImageButton(panel, x, y, w, h, image, 0, nullptr);
  setShortcut(panel, g, shortcut);
  setHelp(panel, g, help);
  return g;
}

namespace {

VgHandle addPopup(VgHandle panel, int x, int y, int w, int h, uint32_t kind, const void* const* items, int count,
                  long selected, const GadgetExtension* ext) {
  // The list, its nodes and the elements all live on this stack frame, so the list is emptied
  // again before the return. Each node's data points back to its element.
  NodeList list;
  initList(&list);
  GadgetListElement elements[8]{};
  // Matches the element array and the item arrays of both callers; of ten entries the first eight
  // are shown.
  if (count > 8) count = 8;
  for (int i = 0; i < count; ++i) {
    elements[i].kind = kind;
    elements[i].item = items[i];
    appendNodeWithData(&list, &elements[i].link, reinterpret_cast<uintptr_t>(&elements[i]));
  }
  const VgHandle popup = vgAddPopup(panel, x, y, w, h, &list, selected, ext ? ext->label : nullptr, 0, ext);
  while (removeFirstNode(&list)) {
  }
  return popup;
}

}  // namespace

VgHandle addTextPopup(VgHandle panel, int x, int y, int w, int h, uint32_t kind, const uint32_t* textIds, int count,
                      long selected, const GadgetExtension* ext) {
  const void* items[8] = {};
  for (int i = 0; i < count && i < 8; ++i) items[i] = editorText(textIds[i]);
  return addPopup(panel, x, y, w, h, kind, items, count, selected, ext);
}

VgHandle addImagePopup(VgHandle panel, int x, int y, int w, int h, const uint32_t* imageIds, int count, long selected,
                       const GadgetExtension* ext) {
  const void* items[8] = {};
  for (int i = 0; i < count && i < 8; ++i) items[i] = toolkitImage(imageIds[i]);
  return addPopup(panel, x, y, w, h, 0x202, items, count, selected, ext);
}

PanelRegion* registerPanelRegion(const int16_t rect[4]) {
  // closeEditorPanel releases the region with std::free, so it has to come from the C allocator.
  auto* region = static_cast<PanelRegion*>(std::calloc(1, sizeof(PanelRegion)));
  if (!region) {
    loggerMessage(3, __LINE__, "src\\util", TITLE_MODULE, " ");
    return nullptr;
  }
  region->x = rect[0];
  region->y = rect[1];
  region->width = rect[2];
  region->height = rect[3];
  if (region->width == 0) loggerMessage(3, __LINE__, "src\\util", TITLE_MODULE, " ");
  appendNodeWithData(&openPanelRegions, &region->link, reinterpret_cast<uintptr_t>(region));
  return region;
}

void closeEditorPanel(EditorPanel& head, VgHandle& panel) {
  // The region goes before the repaint, which it would otherwise clip. Region and handle are
  // cleared, so a second call just repaints.
  if (head.region) {
    removeNode(&openPanelRegions, &head.region->link);
    std::free(head.region);
    head.region = nullptr;
  }
  if (panel) {
    vgRemovePanel(panel);
    panel = 0;
  }
  if (screenImage) showImageRect(screenImage, head.x, head.y, head.width, head.height);
}

void flipPlacement(uint32_t* placement, int32_t height, bool virtualPointer) {
  if (!placement) return;
  const VisibleRect v = visibleRect();
  // The gap between the two top edges: for rows 0 to 479 and height 100 it is 380, so a pointer at
  // 40 goes to 420 and back. The height must be the panel's own, or the pointer misses the gadget
  // it was on.
  const int32_t distance = (v.y1 - v.y0) - height + 1;
  int16_t x = 0, y = 0;
  vgGetPointerPos(&x, &y);
  int32_t to;
  if (*placement == 1) {
    to = y + distance;
    *placement = 0;
  } else {
    to = y - distance;
    *placement = 1;
  }
  panelPlacement = *placement;
  if (virtualPointer) {
    vgVirtualPointerOn(0);
    vgMoveVirtualPointer(x, to);
    vgVirtualPointerOff(0);
  } else {
    vgMovePointer(x, to);
  }
}

bool nextPanelMessage(GuiMessage& message, const char* source) {
  while (!quitRequested) {
    const int32_t n = receiveGuiMessage(&message);
    if (n == GUI_MESSAGE_SIZE) {
      if (message.type != GUI_MSG_WINDOW_CLOSED) return true;
      quitRequested = 1;
      return false;
    }
    // A short receive is not returned, unlike in nextRequesterGadget; a negative count ends the
    // loop.
    loggerMessage(3, __LINE__, source, TITLE_MODULE, " ");
    if (n < 0) return false;
  }
  return false;
}
