// The fill editor's panel: its four areas at the top or the bottom of the
// visible area, the fixed fourth area with the page buttons, the close button
// and the preview frame, the page switch and the compositing both previews
// use.
#include <algorithm>
#include <cstring>

#include "panelkit.h"
#include "filleditor.h"
#include "panelunits.h"
#include "picture.h"
#include "records.h"
#include "redraw.h"

namespace {

constexpr uint32_t kPageButton = 0xA0000;

struct FillUnits : PanelUnits {
  int32_t M = W(6) + 2;
};

}  // namespace

void computeFillEditorLayout(FillEditorPanel* panel, bool texturePage) {
  const FillUnits u;
  const int32_t G = u.G, M = u.M, W2 = u.W(2);
  int32_t widths[4] = {2 * (5 * G + M) + 9 * W2, 2 * (3 * G + M) + 5 * W2, 2 * (3 * G + M) + 5 * W2,
                       2 * (2 * G + M) + 3 * W2};
  if (texturePage) widths[0] = widths[1] = 2 * (4 * G + M) + 7 * W2;
  const int32_t areaHeight = 4 * u.R + 3 * u.W(4) + 2 * M;
  int32_t x = M, total = 0;
  for (int i = 0; i < 4; ++i) {
    panel->areaRect[i][0] = int16_t(x);
    panel->areaRect[i][1] = int16_t(M);
    panel->areaRect[i][2] = int16_t(widths[i]);
    panel->areaRect[i][3] = int16_t(areaHeight);
    x += widths[i] + u.W(20);
    total += widths[i];
  }
  const int16_t width = int16_t(2 * M + 3 * u.W(20) + total);
  const int16_t height = int16_t(2 * M + areaHeight);
  int16_t px = int16_t((vgGetScreenWidth() - width) / 2);
  if (px % 2 != 0) ++px;
  panel->rect[0] = px;
  panel->rect[1] = panel->placement ? visibleArea.y0 : int16_t(visibleArea.y1 - height + 1);
  panel->rect[2] = width;
  panel->rect[3] = height;
}

int32_t openFillEditorPanel(FillEditorPanel* panel, VgHandle parent, uint32_t* fillType, uint32_t* fillColor,
                            void* fillPrefs, uint32_t* fillMapping, int32_t* fillScale, int32_t* carriedX,
                            int32_t* carriedY) {
  refreshCurrentBox();
  panel->fillType = fillType;
  panel->fillColor = fillColor;
  panel->fillPrefs = fillPrefs;
  panel->fillMapping = fillMapping;
  panel->fillScale = fillScale;
  panel->carriedX = carriedX;
  panel->carriedY = carriedY;
  if (*fillType == FILL_TEXTURE_FILE) *fillType = FILL_LIBRARY_TEXTURE;
  initList(&panel->gridElements);
  loadDefaultColors(panel);
  panel->color = *fillColor;
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  std::memset(ext, 0, sizeof *ext);
  const int monitor = vgGetDefaultMonitor();
  vgDisableRefresh(monitor);
  auto fail = [&] {
    vgFreeGadExt(ext);
    vgEnableRefresh(monitor);
    return 0;
  };
  computeFillEditorLayout(panel, false);
  const int16_t* r = panel->rect;
  panel->mainPanel = vgCreatePanel(parent, r[0], r[1], r[2], r[3], 0x100, 0x800, 0);
  if (!panel->mainPanel) return fail();
  const int16_t* a4 = panel->areaRect[3];
  const VgHandle area = panel->areaPanel[3] = vgCreatePanel(panel->mainPanel, a4[0], a4[1], a4[2], a4[3], 0x40, 0, 0);

  const FillUnits u;
  const int32_t G = u.G, M = u.M, W2 = u.W(2);
  const bool colorShown = *fillType == FILL_COLOR;
  const bool mask = panel->surfaceId == SURFACE_MASK || panel->surfaceId == SURFACE_BOX_MASK;
  ext->group = 2;
  panel->colorPageButton = vgAddImageButton(area, M, M, G, u.R, editorImage(408),
                                            kPageButton | (colorShown ? 1 : 0) | (mask ? 2 : 0), ext);
  setShortcutAndHelp(area, panel->colorPageButton, 0x10, 0x63, 4200);
  panel->texturePageButton =
      vgAddImageButton(area, M + G + W2, M, G, u.R, editorImage(409), kPageButton | (colorShown ? 0 : 1), ext);
  setShortcutAndHelp(area, panel->texturePageButton, 0x10, 0x70, 4201);
  panel->closeButton = vgAddImageButton(area, M + 3 * G + 3 * W2, M, G, u.R, editorImage(373), 0, nullptr);
  if (!panel->closeButton) return fail();
  setShortcutAndHelp(area, panel->closeButton, 0, 0xE011, 4020);

  const int32_t x1 = M, y1 = M + u.R + u.W(4), x2 = M + 4 * G + 3 * W2 - 1, y2 = y1 + 3 * u.R + 2 * u.W(4);
  vgDrawBoxNew(area, x1, y1, x2, y2, 11, 0, 0, 0);
  panel->previewRect[0] = int16_t(x1 + 4);
  panel->previewRect[1] = int16_t(y1 + 4);
  panel->previewRect[2] = int16_t(x2 - 4);
  panel->previewRect[3] = int16_t(y2 - 4);

  if (colorShown)
    buildColorPage(panel, panel->mainPanel);
  else
    buildTexturePage(panel, panel->mainPanel);
  panel->regionNode = registerPanelRegion(panel->rect);
  vgFreeGadExt(ext);
  vgEnableRefresh(monitor);
  return 1;
}

void freeTextureGridElements(FillEditorPanel* panel) {
  while (Node* n = removeFirstNode(&panel->gridElements)) {
    auto* element = reinterpret_cast<GadgetListElement*>(n);
    vgFreeImage(static_cast<GuiImage*>(const_cast<void*>(element->item)));
    delete element;
  }
}

void closeFillEditorPanel(FillEditorPanel* panel) {
  saveDefaultColors(panel);
  if (panel->regionNode) {
    removeNode(&openPanelRegions, &panel->regionNode->link);
    std::free(panel->regionNode);
    panel->regionNode = nullptr;
  }
  if (panel->mainPanel) vgRemovePanel(panel->mainPanel);
  panel->mainPanel = 0;
  if (panel->textureRequest) {
    txFreeRequest(panel->textureRequest);
    panel->textureRequest = nullptr;
  }
  freeTextureGridElements(panel);
  if (screenImage) showImageRect(screenImage, panel->rect[0], panel->rect[1], panel->rect[2], panel->rect[3]);
  if (currentBox) redrawBox(currentDocument, currentBox, currentBox->cursor, REDRAW_CURSOR | REDRAW_FRAME_GREEN | REDRAW_SHOW);
}

void switchFillEditorPage(FillEditorPanel* panel) {
  for (int i = 0; i < 3; ++i) {
    if (panel->areaPanel[i]) vgRemovePanel(panel->areaPanel[i]);
    panel->areaPanel[i] = 0;
  }
  const FillUnits u;
  VgRect main{}, area4{};
  vgGetPanelRect(panel->mainPanel, &main);
  vgGetPanelRect(panel->areaPanel[3], &area4);
  vgFillBackground(panel->mainPanel, u.M, u.M, main.width - u.W(6) - area4.width - 3, main.height - u.W(6) - 3, 1,
                   0);
  if (*panel->fillType == FILL_COLOR) {
    *panel->fillType = FILL_LIBRARY_TEXTURE;
    buildTexturePage(panel, panel->mainPanel);
  } else {
    if (panel->textureRequest) txFreeRequest(panel->textureRequest);
    panel->textureRequest = nullptr;
    freeTextureGridElements(panel);
    *panel->fillType = FILL_COLOR;
    buildColorPage(panel, panel->mainPanel);
  }
}

void compositeImageOver(const OpImage* source, OpImage* destination, int32_t x, int32_t y) {
  if (!source || !destination || !source->data || !destination->data) return;
  for (int32_t r = 0; r < source->height; ++r) {
    const int32_t dy = y + r;
    if (dy < 0 || dy >= destination->height) continue;
    const auto* src = reinterpret_cast<const uint32_t*>(source->data + size_t(r) * source->bytesPerRow);
    auto* dst = reinterpret_cast<uint32_t*>(destination->data + size_t(dy) * destination->bytesPerRow);
    for (int32_t c = 0; c < source->width; ++c) {
      const int32_t dx = x + c;
      if (dx < 0 || dx >= destination->width) continue;
      const uint32_t s = src[c];
      const uint32_t a = s & 0xFF;
      if (a >= 252) {
        dst[dx] = s;
      } else if (a > 3) {
        const uint32_t d = dst[dx];
        uint32_t out = 0xFF;
        for (int shift = 8; shift <= 24; shift += 8) {
          const uint32_t mixed = (((d >> shift) & 0xFF) * (255 - a) + ((s >> shift) & 0xFF) * a) / 255;
          out |= mixed << shift;
        }
        dst[dx] = out;
      }
    }
  }
}
