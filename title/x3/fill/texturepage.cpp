// The texture page: the texture library's three levels in popups, the
// textures of the chosen level as a grid of 16:9 thumbnails, the library's
// own requester with the icon row beside it, the alpha, mapping and scale of
// the fill, and for box backgrounds the positioning button; also the
// refreshes after a move in the library and the thumbnail scaler.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filleditor.h"
#include "logger.h"
#include "panelunits.h"
#include "records.h"
#include "xchar.h"

namespace {

constexpr const char* kSource = "src\\x3PatternPanel";
constexpr uint32_t kImageFormatMask = 0xFFFE7FC7;

struct TextureUnits : PanelUnits {
  int32_t M = W(6) + 2;
};

bool isMask(const FillEditorPanel* p) { return p->surfaceId == SURFACE_MASK || p->surfaceId == SURFACE_BOX_MASK; }

// The named entries of a list as popup elements owning copies of their texts.
struct TextElements {
  std::vector<std::u16string> texts;
  std::vector<GadgetListElement> elements;
  NodeList list{};

  TextElements(TxRequest* request, int32_t listNumber, bool maskEntriesOnly) {
    for (TxListEntry* e = txGetListEntry(request, listNumber, TX_LIST_FIRST); e;
         e = txGetListEntry(request, listNumber, TX_LIST_NEXT)) {
      if (e->text && (!maskEntriesOnly || (e->flags & TX_ENTRY_ALPHA))) {
        GadgetListElement g{};
        g.kind = 0x101;
        texts.emplace_back(e->text);
        if (listNumber != 1 && e->text2) {
          g.kind = 0x4010101;
          texts.emplace_back(e->text2);
        } else {
          texts.emplace_back();
        }
        elements.push_back(g);
      }
      txFreeListEntry(e);
    }
    initList(&list);
    for (size_t i = 0; i < elements.size(); ++i) {
      elements[i].item = texts[2 * i].c_str();
      if (elements[i].kind == 0x4010101) elements[i].text2 = texts[2 * i + 1].c_str();
      appendNodeWithData(&list, &elements[i].link, reinterpret_cast<uintptr_t>(&elements[i]));
    }
  }
  ~TextElements() {
    while (removeFirstNode(&list)) {
    }
  }
  size_t count() const { return elements.size(); }
};

void enableWhen(VgHandle panel, VgHandle gadget, bool enabled) {
  if (enabled)
    vgEnableElement(panel, gadget);
  else
    vgDisableElement(panel, gadget);
}

VgHandle popupOfList(FillEditorPanel* p, int32_t listNumber) {
  return listNumber == 1 ? p->list1Popup : listNumber == 2 ? p->list2Popup : p->list3Popup;
}

// The thumbnails of list 4 into gridElements.
void fillGridElements(FillEditorPanel* p) {
  for (TxListEntry* e = txGetListEntry(p->textureRequest, 4, TX_LIST_FIRST); e;
       e = txGetListEntry(p->textureRequest, 4, TX_LIST_NEXT)) {
    if (e->image) {
      GuiImage* thumb = nullptr;
      if (GuiImage* converted = vgConvertResImage(reinterpret_cast<const ResImage*>(e->image))) {
        int32_t w = p->cellWidth, h = p->cellHeight;
        if (e->pixelAspect) {
          w = converted->width;
          h = converted->height;
          opCalcDims(&w, &h, e->pixelAspect, p->cellWidth, p->cellHeight, vgGetPixelAspect(4), 4);
        }
        thumb = vgAllocImage(converted->flags & kImageFormatMask, w, h);
        if (thumb) {
          thumb->flags = converted->flags;
          scaleGuiImage(converted, thumb);
        }
        vgFreeImage(converted);
      }
      auto* element = new GadgetListElement{};
      element->kind = 0x210;
      element->item = thumb;
      element->flags = (e->flags & TX_ENTRY_MARKED) ? 1 : 0;
      appendNodeWithData(&p->gridElements, &element->link, reinterpret_cast<uintptr_t>(element));
    }
    txFreeListEntry(e);
  }
}

// The icons of list 5 from the row's start, side pixels square; entries
// without an image take no place.
void drawIcons(FillEditorPanel* p, int32_t side, int32_t gap) {
  int32_t x = p->iconRowX;
  for (TxListEntry* e = txGetListEntry(p->textureRequest, 5, TX_LIST_FIRST); e;
       e = txGetListEntry(p->textureRequest, 5, TX_LIST_NEXT)) {
    if (e->image) {
      vgScaleAndWriteResImage(p->areaPanel[0], reinterpret_cast<const ResImage*>(e->image), x, p->iconRowY, side,
                              side);
      x += side + gap;
    }
    txFreeListEntry(e);
  }
}

uint32_t chosenGridFlag(FillEditorPanel* p) {
  uintptr_t flag = 0;
  vgGetElementInfo(p->areaPanel[1], p->textureGrid, 0x3F, &flag);
  return uint32_t(flag);
}

}  // namespace

TextureGridLayout textureGridLayout(int32_t areaWidth, int32_t areaHeight, int32_t rowGap, int32_t columnGap,
                                    int32_t scrollBarWidth) {
  TextureGridLayout g{};
  int32_t h = 2;
  while (2 * rowGap + 3 * h < areaHeight) h += 2;
  g.cellHeight = h - 2;
  g.gridHeight = 2 * rowGap + 3 * g.cellHeight;
  g.cellWidth = g.cellHeight * 16 / 9;
  if (g.cellWidth % 2 != 0) ++g.cellWidth;
  int32_t n = 1;
  while (scrollBarWidth + n * g.cellWidth + (n + 1) * columnGap < areaWidth) ++n;
  const int32_t columns = n - 1;
  g.gridWidth = scrollBarWidth + columns * g.cellWidth + (columns + 1) * columnGap;
  g.y = evenDown((areaHeight - g.gridHeight) / 2);
  g.x = evenDown((areaWidth - g.gridWidth) / 2);
  return g;
}

void formatTextureScalePercent(long value, XCHAR* buffer) {
  const long percent = value <= 0 ? value + 100 : 10 * value + 100;
  snxsprintf(buffer, 50, u"%d%%", int(percent));
}

void buildTexturePage(FillEditorPanel* p, VgHandle mainPanel) {
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return;
  std::memset(ext, 0, sizeof *ext);
  const int monitor = vgGetDefaultMonitor();
  vgDisableRefresh(monitor);
  computeFillEditorLayout(p, true);
  for (int i = 0; i < 3; ++i) {
    const int16_t* r = p->areaRect[i];
    p->areaPanel[i] = vgCreatePanel(mainPanel, r[0], r[1], r[2], r[3], 0x40, 0, 0);
  }
  const bool mask = isMask(p);
  p->textureRequest = txAllocRequest(0);
  if (mask)
    txSetTypes(p->textureRequest, TX_TYPE_ALPHA);
  else
    txAddOptions(p->textureRequest, TX_OPTION_ALPHA);
  txSetPrefs(p->textureRequest, p->fillPrefs);

  const TextureUnits u;
  const int32_t G = u.G, M = u.M, W2 = u.W(2), W4 = u.W(4), R = u.R, row = R + W4;
  const VgHandle a1 = p->areaPanel[0], a2 = p->areaPanel[1], a3 = p->areaPanel[2];
  TxListEntry* labels[3] = {};
  std::u16string labelTexts[3];
  int32_t lw1 = 0;
  for (int i = 0; i < 3; ++i) {
    labels[i] = txGetListEntry(p->textureRequest, i + 1, TX_LIST_LABEL);
    if (labels[i] && labels[i]->text) labelTexts[i] = labels[i]->text;
    lw1 = std::max(lw1, textLength(labelTexts[i].c_str()) + 2 * W4 + u.W(6));
  }
  if (lw1 % 2 != 0) ++lw1;
  static constexpr uint32_t kListKeys[3] = {0x70, 0x74, 0x67};
  for (int i = 0; i < 3; ++i) {
    TextElements entries(p->textureRequest, i + 1, mask && i == 1);
    const long position = mask && i == 1 ? 0 : txGetListPos(p->textureRequest, i + 1, 0);
    const VgHandle popup = vgAddPopup(a1, M + lw1, M + i * row, 8 * G + 7 * W2 - lw1, R, &entries.list, position,
                                      labelTexts[i].c_str(), 0, nullptr);
    (i == 0 ? p->list1Popup : i == 1 ? p->list2Popup : p->list3Popup) = popup;
    enableWhen(a1, popup, entries.count() >= 2);
    setShortcut(a1, popup, 2, kListKeys[i]);
  }
  p->libraryButton = vgAddTextButton(a1, M, M + 3 * row, 3 * G + 2 * W2, R, editorString(4076), 0, nullptr);
  setShortcut(a1, p->libraryButton, 2, 0x69);
  p->iconRowX = int16_t(M + 3 * G + 3 * W2);
  p->iconRowY = int16_t(M + 3 * row);
  drawIcons(p, R, W2);
  for (TxListEntry* label : labels)
    if (label) txFreeListEntry(label);

  const TextureGridLayout grid = textureGridLayout(8 * G + 7 * W2, 4 * R + 3 * W4, u.H(4), W4, u.W(26));
  p->cellWidth = uint16_t(grid.cellWidth);
  p->cellHeight = uint16_t(grid.cellHeight);
  fillGridElements(p);
  p->textureGrid = vgAddGridview(a2, M + grid.x, M + grid.y, grid.gridWidth, grid.gridHeight, grid.cellWidth,
                                 grid.cellHeight, &p->gridElements, txGetListPos(p->textureRequest, 4, 0), 0x410000,
                                 nullptr);
  enableWhen(a2, p->textureGrid, countNodes(&p->gridElements) >= 2);
  setShortcut(a2, p->textureGrid, 2, 0x6C);

  const int32_t lw3 = u.labelWidth({4075, 4077});
  const int32_t w3 = 6 * G + 5 * W2;
  p->textureAlphaSlider = 0;
  if (!mask) {
    p->textureAlphaSlider = vgAddSlider(a3, M + lw3, M, w3 - lw3, R, 0, 100, txGetAlphaValue(p->textureRequest, 0),
                                        editorString(4075), u"%ld%%", 0x130000, nullptr);
    setShortcut(a3, p->textureAlphaSlider, 3, 0x61);
  }
  uint32_t mappingFlags = 0;
  if (p->surfaceId == SURFACE_BOX_MASK && chosenGridFlag(p) == 1) {
    *p->fillMapping = MAPPING_CENTER;
    mappingFlags = 2;
  }
  {
    const bool characterMask = p->surfaceId == SURFACE_MASK;
    std::vector<GadgetListElement> entries;
    for (uint32_t id : characterMask ? std::vector<uint32_t>{4133, 4132} : std::vector<uint32_t>{4130, 4131, 4132, 4133}) {
      GadgetListElement e{};
      e.kind = 0x101;
      e.item = editorString(id);
      entries.push_back(e);
    }
    NodeList list;
    initList(&list);
    for (GadgetListElement& e : entries) appendNodeWithData(&list, &e.link, reinterpret_cast<uintptr_t>(&e));
    p->mappingPopup = vgAddPopup(a3, M + lw3, M + row, w3 - lw3, R, &list, long(*p->fillMapping),
                                 editorString(4077), mappingFlags, nullptr);
    while (removeFirstNode(&list)) {
    }
    setShortcut(a3, p->mappingPopup, 2, 0x6D);
  }
  long lo = -90, hi = 30;
  const GadgetExtension* scaleExt = ext;
  if (p->surfaceId == SURFACE_MASK) {
    lo = 1;
    hi = 100;
    scaleExt = nullptr;
  } else {
    if (p->surfaceId == SURFACE_BOX_BACKGROUND || p->surfaceId == SURFACE_BOX_MASK) lo = -75;
    ext->valueText = formatTextureScalePercent;
  }
  const uint32_t scaleFlags = p->surfaceId != SURFACE_MASK && *p->fillMapping < MAPPING_CENTER ? 0x130002 : 0x130000;
  p->scaleSlider = vgAddSlider(a3, M, M + 2 * row, w3, R, lo, hi, *p->fillScale, nullptr, u"%ld%%", scaleFlags,
                               scaleExt);
  setShortcut(a3, p->scaleSlider, 2, 0x73);
  p->positionButton = 0;
  if (p->surfaceId == SURFACE_BOX_BACKGROUND) {
    p->positionButton = vgAddImageButton(a3, M + 5 * G + 5 * W2, M + 3 * row, G, R, editorImage(402),
                                         *p->fillMapping == MAPPING_STRETCH ? 0x80002 : 0x80000, nullptr);
    setShortcutAndHelp(a3, p->positionButton, 2, 0x64, 4202);
  }
  drawTexturePreview(p);
  vgFreeGadExt(ext);
  vgEnableRefresh(monitor);
}

void drawTexturePreview(FillEditorPanel* p) {
  const int monitor = vgGetDefaultMonitor();
  vgDisableRefresh(monitor);
  if (p->textureRequest) txSetPrefs(p->textureRequest, p->fillPrefs);
  OpImage* image = txGetOpImage(p->fillPrefs, 1, isMask(p) ? 0 : TX_IMAGE_WITH_ALPHA);
  const int32_t w = p->previewRect[2] - p->previewRect[0] + 1, h = p->previewRect[3] - p->previewRect[1] + 1;
  OpImage* background = w > 0 && h > 0 ? opAllocImage(w, h, OP_IMAGE_YUVA, 0) : nullptr;
  if (background) {
    txCheckersFill(background, 0, 0, 0, 0, 0);
    if (image) {
      int32_t fw = image->width, fh = image->height;
      opCalcDims(&fw, &fh, image->pixelAspect, w, h, vgGetPixelAspect(4), 4);
      if (OpImage* scaled = opAllocImage(fw, fh, OP_IMAGE_YUVA, 0)) {
        opScaleImage(image, scaled, 0);
        compositeImageOver(scaled, background, evenDown((w - fw) / 2), evenDown((h - fh) / 2));
        opFreeImage(scaled);
      }
    }
    showPreviewImage(p, background);
    opFreeImage(background);
  }
  opFreeImage(image);
  vgEnableRefresh(monitor);
}

int32_t scaleGuiImage(const GuiImage* source, GuiImage* destination) {
  const uint32_t format = source->flags & kImageFormatMask;
  struct Row {
    uint32_t format, convertTo, opType;
    int lineSource;
  };
  static constexpr Row kRows[] = {
      {0x4000, 0, 0x60, 1293}, {1, 0, 0x62, 1329},      {2, 0, 1, 1311},          {0x40, 1, 0x62, 1347},
      {0x80, 1, 0x62, 1365},   {0x100, 0x1000, 1, 1383}, {0x200, 1, 0x62, 1401},
  };
  const Row* row = nullptr;
  for (const Row& r : kRows)
    if (r.format == format) row = &r;
  if (!row) {
    loggerMessage(4, 1474, kSource, TITLE_MODULE, " ");
    return -1;
  }
  GuiImage* convertedSource = row->convertTo ? vgConvertImage(source, row->convertTo) : nullptr;
  GuiImage* convertedDestination = row->convertTo ? vgConvertImage(destination, row->convertTo) : nullptr;
  const GuiImage* from = row->convertTo ? convertedSource : source;
  GuiImage* to = row->convertTo ? convertedDestination : destination;
  auto release = [&] {
    vgFreeImage(convertedSource);
    vgFreeImage(convertedDestination);
  };
  if (!from || !to) {
    release();
    return -1;
  }
  OpImage* a = opAllocImage(from->width, from->height, row->opType, 8);
  if (!a) {
    loggerMessage(4, row->lineSource, kSource, TITLE_MODULE, " ");
    release();
    return -1;
  }
  OpImage* b = opAllocImage(to->width, to->height, row->opType, 8);
  if (!b) {
    loggerMessage(4, row->lineSource + 6, kSource, TITLE_MODULE, " ");
    opFreeImage(a);
    release();
    return -1;
  }
  a->data = static_cast<uint8_t*>(from->data);
  b->data = static_cast<uint8_t*>(to->data);
  opScaleImage(a, b, 0);
  a->data = nullptr;
  b->data = nullptr;
  opFreeImage(a);
  opFreeImage(b);
  if (row->convertTo) {
    GuiImage* back = vgConvertImage(convertedDestination, format);
    if (back) {
      std::free(destination->data);
      destination->data = back->data;
      back->data = nullptr;
      vgFreeImage(back);
    }
  }
  release();
  return 0;
}

namespace {

void refillListPopup(FillEditorPanel* p, int32_t listNumber) {
  const VgHandle popup = popupOfList(p, listNumber);
  TextElements entries(p->textureRequest, listNumber, false);
  vgChangeElement(p->areaPanel[0], popup, 62, reinterpret_cast<uintptr_t>(&entries.list), 0);
  vgChangeElement(p->areaPanel[0], popup, 27, uintptr_t(txGetListPos(p->textureRequest, listNumber, 0)), 1);
  enableWhen(p->areaPanel[0], popup, entries.count() >= 2);
}

}  // namespace

void refillTextureList1Popup(FillEditorPanel* p) { refillListPopup(p, 1); }
void refillTextureList2Popup(FillEditorPanel* p) { refillListPopup(p, 2); }
void refillTextureList3Popup(FillEditorPanel* p) { refillListPopup(p, 3); }

void refillTextureGrid(FillEditorPanel* p) {
  freeTextureGridElements(p);
  fillGridElements(p);
  const VgHandle a2 = p->areaPanel[1], a3 = p->areaPanel[2];
  vgChangeElement(a2, p->textureGrid, 59, reinterpret_cast<uintptr_t>(&p->gridElements), 0);
  vgChangeElement(a2, p->textureGrid, 6, uintptr_t(txGetListPos(p->textureRequest, 4, 0)), 1);
  enableWhen(a2, p->textureGrid, countNodes(&p->gridElements) >= 2);
  if (p->surfaceId != SURFACE_BOX_MASK) return;
  if (chosenGridFlag(p) == 1) {
    *p->fillMapping = MAPPING_CENTER;
    vgChangeElement(a3, p->mappingPopup, 27, MAPPING_CENTER, 1);
    vgDisableElement(a3, p->mappingPopup);
    vgEnableElement(a3, p->scaleSlider);
  } else {
    vgEnableElement(a3, p->mappingPopup);
    enableWhen(a3, p->scaleSlider, *p->fillMapping >= MAPPING_CENTER);
  }
}

void refreshTextureAlphaSlider(FillEditorPanel* p) {
  if (p->textureAlphaSlider)
    vgChangeElement(p->areaPanel[2], p->textureAlphaSlider, 40, uintptr_t(txGetAlphaValue(p->textureRequest, 0)), 1);
}

void drawTextureListIcons(FillEditorPanel* p) {
  const int32_t side = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  const int32_t gap = vgConvertWidth(2);
  const VgHandle a1 = p->areaPanel[0];
  const int monitor = vgGetPanelMonitor(a1);
  vgDisableRefresh(monitor);
  vgFillBackground(a1, p->iconRowX, p->iconRowY, p->iconRowX + 5 * side + 4 * gap - 1, p->iconRowY + side - 1, 2, 0);
  drawIcons(p, side, gap);
  vgEnableRefresh(monitor);
}
