// The classic main loop and its panel.
#include "mainloop.h"

#include <cstdlib>
#include <new>

#include "backgroundframe.h"
#include "boxinfopanel.h"
#include "boxops.h"
#include "boxpanel.h"
#include "edit.h"
#include "editarea.h"
#include "editorstate.h"
#include "panelkit.h"
#include "extcharrequester.h"
#include "guientries.h"
#include "guiinput.h"
#include "keyboardpanel.h"
#include "inforequester.h"
#include "logger.h"
#include "messagerequester.h"
#include "opbridge.h"
#include "pagepanel.h"
#include "picture.h"
#include "records.h"
#include "redraw.h"
#include "sliderformat.h"
#include "titlebox.h"
#include "titlefiles.h"

namespace {

constexpr const char* kSource = "src\\classicmain";
constexpr uint32_t kRedrawEdited = REDRAW_CURSOR | REDRAW_SHOW;  // flags 9
constexpr uint32_t kRedrawPage = 3;
constexpr uint32_t kShortcut = 0x39;
constexpr uint32_t kHelpGroup = 0x50;
constexpr uint32_t kHelpText = 0x52;
constexpr uint32_t kSliderValue = 0x28;
constexpr uint32_t kLabelText = 0x2B;
// Ctrl+X is the edit area's cut, so the collapse button has no key of its
// own. Ctrl+Delete deletes the cursor's paragraph where the panel has that
// button (wide screens), else it is the box deletion's, which asks first: no
// key takes more than the user asked for.
constexpr uint32_t kCollapseShortcut = 0;
constexpr uint32_t kDeleteShortcut = 0x2E002;
constexpr uint32_t kQuestionTitle = 1001;
constexpr uint32_t kDeleteBoxQuestion = 4812;

int U(int n) { return vgConvertWidth(n); }
int G() { return vgConvertGadgetWidth(32); }
int F() { return vgGetFontHeightMonitor(vgGetDefaultMonitor()); }
int A() { return vgGetAddHeight(); }
bool wideScreen() { return vgGetScreenWidth() >= 1280; }

const XCHAR* text(uint32_t id) {
  const XCHAR* t = editorStrings ? resGetString(editorStrings, id) : nullptr;
  return t ? t : u"";
}

int rowY(int k) { return U(6) + 2 + k * (A() + F() + U(4) + 4); }
int rowHeight() { return A() + F() + 4; }
int gadgetX(int column) { return U(6) + 2 + column * (G() + U(2)); }

// Builds the gadgets; false as soon as one cannot be made.
class PanelBuilder {
 public:
  PanelBuilder(ClassicMainPanel* record, GadgetExtension* ext) : r_(record), ext_(ext) {}

  GuiImage* image(uint32_t pool, uint32_t id) {
    const ResImage* res = pool ? resGetImage(pool, id) : nullptr;
    GuiImage* converted = res ? vgConvertResImage(res) : nullptr;
    if (converted && images_ < CLASSIC_MAIN_IMAGES) r_->images[images_++] = converted;
    else if (converted) {
      vgFreeImage(converted);
      converted = nullptr;
    }
    return converted;
  }

  bool add(VgHandle* id, VgHandle handle, VgHandle panel, uint32_t shortcut, uint32_t help) {
    *id = handle;
    if (!handle) return ok_ = false;
    if (shortcut) vgChangeElement(panel, handle, kShortcut, shortcut, 0);
    if (help) {
      vgChangeElement(panel, handle, kHelpGroup, editorStrings, 0);
      vgChangeElement(panel, handle, kHelpText, help, 0);
    }
    return true;
  }

  bool imageButton(VgHandle* id, VgHandle panel, int column, int row, int width, uint32_t pool, uint32_t image,
                   uint32_t flags, uint32_t shortcut, uint32_t help) {
    return add(id, vgAddImageButton(panel, gadgetX(column), rowY(row), width, rowHeight(), this->image(pool, image),
                                    flags, nullptr),
               panel, shortcut, help);
  }

  bool textButton(VgHandle* id, VgHandle panel, int x, int row, int width, uint32_t textId, uint32_t shortcut) {
    return add(id, vgAddTextButton(panel, x, rowY(row), width, rowHeight(), text(textId), 0, nullptr), panel,
               shortcut, 0);
  }

  // A percent slider with its extension label, value text and shortcut.
  bool slider(VgHandle* id, VgHandle panel, int x, int row, int width, long min, long max, long value,
              uint32_t textId, uint32_t labelId, uint32_t widthOfId, GadgetValueTextHook hook, uint32_t shortcut) {
    *ext_ = GadgetExtension{};
    ext_->label = text(labelId);
    ext_->labelWidth = uint16_t(vgTextLength(text(widthOfId)) + U(8));
    ext_->valueText = hook;
    return add(id, vgAddSlider(panel, x, rowY(row), width, rowHeight(), min, max, value, text(textId), nullptr,
                               0x130000, ext_),
               panel, shortcut, 0);
  }

  bool ok() const { return ok_; }

 private:
  ClassicMainPanel* r_;
  GadgetExtension* ext_;
  int images_ = 0;
  bool ok_ = true;
};

void freeImages(ClassicMainPanel* r) {
  for (GuiImage*& image : r->images) {
    if (image) vgFreeImage(image);
    image = nullptr;
  }
}

void updateLabel(ClassicMainPanel* r) {
  formatBoxLabel(r, currentPage, currentBox);
  if (!r->head.collapsed && r->boxLabel)
    vgChangeElement(r->boxPanel, r->boxLabel, kLabelText, reinterpret_cast<uintptr_t>(r->label), 0);
}

void recreate(ClassicMainPanel* r) {
  closeMainPanel(r);
  if (!createClassicMainPanel(r, basePanel)) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
}

TitleBox* neighbour(TitleBox* box, bool after) {
  Node* n = after ? getNextNode(&box->link) : getPreviousNode(&box->link);
  return reinterpret_cast<TitleBox*>(n);
}

void newBox(ClassicMainPanel* r) {
  const TitleDocument* doc = currentDocument;
  const int32_t width = int32_t(doc->frameWidth * 0.8 * doc->scaleX);
  const int32_t height = int32_t(doc->frameHeight * 0.8 * doc->scaleY);
  TitleBox* box = allocTitleBox(currentDocument, currentPage, nullptr, &currentAttributes, 0, 0, width, height);
  if (!box) return;
  box->x = (vgGetScreenWidth() - box->width) / 2;
  box->y = (vgGetScreenHeight() - box->height) / 2;
  if (redrawPageForBox(currentDocument, currentBox, box, kRedrawPage) == 1) {
    documentModified = 1;
    currentBox = box;
    updateLabel(r);
  } else {
    removeNode(&currentPage->boxes, &box->link);
    if (currentPage->currentBox == box) currentPage->currentBox = currentBox;
    freeTitleBox(box);
  }
}

void deleteBox(ClassicMainPanel* r) {
  TitleBox* box = currentBox;
  TitleBox* target = neighbour(box, true);
  if (!target) target = neighbour(box, false);
  if (!target) return;
  // A whole box with its text goes only when the user says so.
  if (showMessageRequester(kQuestionTitle, kDeleteBoxQuestion, TEXTREQ_OK | TEXTREQ_CANCEL | TEXTREQ_YESNO) != 1) return;
  documentModified = 1;
  for (Node* n = getNextNode(&box->link); n; n = getNextNode(n)) reinterpret_cast<TitleBox*>(n)->z += 1;
  removeNode(&currentPage->boxes, &box->link);
  if (currentPage->currentBox == box) currentPage->currentBox = target;
  // A mark or a clipboard anchor in the deleted box must not outlive it.
  if (markAnchor) {
    markAnchor = nullptr;
    markActive = 0;
  }
  freeTitleBox(box);
  currentBox = target;
  redrawPageForBox(currentDocument, nullptr, target, kRedrawPage);
  if (target->cursor) copyToCurrentAttributes(target->cursor);
  updateLabel(r);
}

void dragState(uint16_t subCode, bool started) {
  if (started && subCode == 1) sliderDragActive = 1;
  if (!started && (subCode == 3 || subCode == 4)) sliderDragActive = 0;
}

int32_t cursorValue(TitleBox* box, int32_t (*get)(TitleBox*), int32_t fallback) {
  if (!box || !box->cursor) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return fallback;
  }
  return get(box);
}

}  // namespace

// The size slider: the cursor paragraph, or the marked block when one starts
// elsewhere than at the cursor.
void applyFontSizeSlider(int32_t value) {
  const int32_t size = value * 320;
  if (!markAnchor || markAnchor == currentBox->cursor) {
    currentAttributes.size = size;
    currentAttributes.widthSize = size;
    setParagraphCurrentStyleAndSize();
  } else {
    setSelectionFontSize(size);
  }
}

// The alignment common to the marked paragraphs (or the cursor's), -1 when
// they differ or no paragraph marker is found.
int32_t selectionAlignment(TitleBox* box) {
  TitleChar* cursor = box ? box->cursor : nullptr;
  auto markerAtOrBefore = [&](TitleChar* ch) -> TitleChar* {
    for (Node* n = ch ? &ch->link : nullptr; n; n = getPreviousNode(n))
      if (reinterpret_cast<TitleChar*>(n)->code == PARAGRAPH_MARKER) return reinterpret_cast<TitleChar*>(n);
    return nullptr;
  };
  if (!markAnchor || markAnchor == cursor) {
    TitleChar* marker = markerAtOrBefore(cursor);
    return marker ? marker->alignment : -1;
  }
  TitleChar* first = markBackward ? cursor : markAnchor;
  TitleChar* last = markBackward ? markAnchor : cursor;
  TitleChar* marker = markerAtOrBefore(first);
  if (!marker) return -1;
  const int32_t value = marker->alignment;
  for (Node* n = getNextNode(&first->link); n; n = getNextNode(n)) {
    auto* ch = reinterpret_cast<TitleChar*>(n);
    if (ch->code == PARAGRAPH_MARKER && ch->alignment != value) return -1;
    if (ch == last) break;
  }
  return value;
}

ClassicMainGeometry classicMainPanelGeometry(uint32_t placement, uint32_t collapsed) {
  const bool wide = wideScreen();
  const int g = G();
  const int s = 4 * A() + 4 * F() + 3 * U(4) + 2 * U(6) + 20;
  const int h = s + 2 * U(6) + 4;
  int w = wide ? 25 * g + 20 * U(2) + 4 * U(20) + 12 * U(6) + 24 : 15 * g + 11 * U(2) + 3 * U(20) + 10 * U(6) + 20;
  const int x = (vgGetScreenWidth() - w) / 2;
  int y = placement == 1 ? visibleArea.y0 : visibleArea.y1 - h + 1;
  if (!collapsed) return {x, y, w, h, wide};
  const int hc = 2 * A() + 2 * F() + U(4) + 4 * U(6) + 16;
  return {x, y + h - hc, g + 4 * U(6) + 8, hc, wide};
}

const XCHAR* formatBoxLabel(ClassicMainPanel* record, TitlePage* page, TitleBox* box) {
  const uint32_t position = page && box ? findNodePosition(&page->boxes, &box->link) : 0;
  const uint32_t count = page ? countNodes(&page->boxes) : 0;
  snxprintf(record->label, 100, u"%ls %d/%d", text(1501), int(position), int(count));
  return record->label;
}

void closeMainPanel(ClassicMainPanel* record) {
  if (!record) return;
  EditorPanel& head = record->head;
  if (head.region) {
    removeNode(&openPanelRegions, &head.region->link);
    std::free(head.region);
    head.region = nullptr;
  }
  if (record->panel) vgRemovePanel(record->panel);
  if (screenImage) showImageRect(screenImage, head.x, head.y, head.width, head.height);
  freeImages(record);
  const EditorPanel kept = head;
  *record = ClassicMainPanel{};
  record->head = kept;
}

uint32_t createClassicMainPanel(ClassicMainPanel* r, VgHandle parent) {
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  *ext = GadgetExtension{};
  const ClassicMainGeometry geo = classicMainPanelGeometry(r->head.placement, r->head.collapsed);
  r->head.x = int16_t(geo.x);
  r->head.y = int16_t(geo.y);
  r->head.width = int16_t(geo.width);
  r->head.height = int16_t(geo.height);
  if (!r->head.collapsed && geo.width > visibleWidth) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  r->panel = vgCreatePanel(parent, geo.x, geo.y, geo.width, geo.height, 0x100, 0x900, 0);
  PanelBuilder b(r, ext);
  const uint32_t gui = vgGetGuiResource();
  const int g = G(), u2 = U(2), u6 = U(6), top = u6 + 2;
  const int subHeight = 4 * A() + 4 * F() + 3 * U(4) + 2 * U(6) + 20;
  auto sub = [&](int x, int width, int height) { return vgCreatePanel(r->panel, x, top, width, height, 0x40, 0, 0); };
  bool ok = r->panel != 0;
  if (ok && r->head.collapsed) {
    r->leftPanel = sub(top, g + 2 * u6 + 4, 2 * A() + 2 * F() + U(4) + 2 * u6 + 12);
    ok = r->leftPanel && b.imageButton(&r->placementFlip, r->leftPanel, 0, 0, g, gui, 20, 0, 0x20079, 2100) &&
         b.imageButton(&r->collapse, r->leftPanel, 0, 1, g, gui, 43, 0, kCollapseShortcut, 2101);
  } else if (ok) {
    int x = top;
    const int leftW = g + 2 * u6 + 4, boxW = 5 * g + 4 * u2 + 2 * u6 + 4, textW = 6 * g + 5 * u2 + 2 * u6 + 4;
    const int percentW = 10 * g + 9 * u2 + 2 * u6 + 4, commandW = 3 * g + 2 * u2 + 2 * u6 + 4;
    r->leftPanel = sub(x, leftW, subHeight);
    x += leftW + U(20);
    r->boxPanel = sub(x, boxW, subHeight);
    x += boxW + U(20);
    r->textPanel = sub(x, textW, subHeight);
    x += textW + U(20);
    if (geo.wide) {
      r->percentPanel = sub(x, percentW, subHeight);
      x += percentW + U(20);
    }
    r->commandPanel = sub(x, commandW, subHeight);
    ok = r->leftPanel && r->boxPanel && r->textPanel && r->commandPanel && (!geo.wide || r->percentPanel);
    const VgHandle L = r->leftPanel, B = r->boxPanel, T = r->textPanel, P = r->percentPanel, C = r->commandPanel;
    ok = ok && b.imageButton(&r->extendedSettings, L, 0, 0, g, editorImages, 39, 0, 0x2006F, 1580) &&
         b.imageButton(&r->information, L, 0, 1, g, gui, 69, 0, 0xE012, 2700) &&
         b.imageButton(&r->placementFlip, L, 0, 2, g, gui, 20, 0, 0x20079, 2100) &&
         b.imageButton(&r->collapse, L, 0, 3, g, gui, 43, 0, kCollapseShortcut, 2101);
    if (ok) {
      formatBoxLabel(r, currentPage, currentBox);
      const int labelW = 4 * g + 3 * u2 - U(8);
      ok = b.add(&r->boxLabel, vgAddTextGadget(B, gadgetX(0), rowY(0), labelW, rowHeight(), r->label, 0, nullptr), B,
                 0, 0);
      const int arrowX = gadgetX(0) + labelW;
      ok = ok &&
           b.add(&r->previousBox,
                 vgAddImageButton(B, arrowX, rowY(0), U(20), rowHeight(), b.image(gui, 2), 0, nullptr), B,
                 0x4002E007, 1571) &&
           b.add(&r->nextBox,
                 vgAddImageButton(B, arrowX + U(20), rowY(0), U(20), rowHeight(), b.image(gui, 3), 0, nullptr), B,
                 0x8002E008, 1570) &&
           b.textButton(&r->boxPanelButton, B, gadgetX(0), 1, 3 * g + 2 * u2, 1504, 0x20065) &&
           b.imageButton(&r->lowerBox, B, 3, 1, g, editorImages, 32, 0, 0x4002E005, 1573) &&
           b.imageButton(&r->raiseBox, B, 4, 1, g, editorImages, 33, 0, 0x8002E006, 1572) &&
           b.textButton(&r->newBox, B, gadgetX(0), 2, 5 * g + 4 * u2, 1502, 0x2E009) &&
           b.textButton(&r->deleteBox, B, gadgetX(0), 3, 5 * g + 4 * u2, 1503,
                        geo.wide ? 0 : kDeleteShortcut);
    }
    if (ok) {
      // The style button and the size slider end at the sub-panel's right
      // edge, so that their labels have the room to their left.
      const int textRight = gadgetX(0) + 6 * g + 5 * u2;
      *ext = GadgetExtension{};
      ext->label = text(1510);
      ok = b.add(&r->style,
                 vgAddTextButton(T, textRight - (4 * g + 4 * u2 - 4), rowY(0), 4 * g + 4 * u2 - 4, rowHeight(),
                                 text(1514), 0, ext),
                 T, 0x20073, 0);
      int32_t size = 10;
      if (currentBox && currentBox->cursor)
        size = currentBox->cursor->size / 320;
      else
        loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      ok = ok && b.slider(&r->sizeSlider, T, textRight - (4 * g + 3 * u2), 1, 4 * g + 3 * u2, 2, 100, size, 1513, 1511, 1512,
                          fontSizeText, 0x20064);
      ok = ok && b.add(&r->alignLeft,
                       vgAddTextGadget(T, gadgetX(0), rowY(2), 2 * g + u2, rowHeight(), text(1515), 0x20000, nullptr),
                       T, 0, 0);
      VgHandle* align[4] = {&r->alignLeft, &r->alignCentre, &r->alignRight, &r->justify};
      const uint32_t keys[4] = {0x4002006C, 0x80020063, 0x40020072, 0x80020062};
      const int32_t current = currentBox ? getParagraphAlignment(currentBox) : 0;
      for (int i = 0; i < 4 && ok; ++i) {
        *ext = GadgetExtension{};
        ext->group = 1;
        ok = b.add(align[i],
                   vgAddImageButton(T, gadgetX(2 + i), rowY(2), g, rowHeight(), b.image(editorImages, 35 + i),
                                    0x20000, ext),
                   T, keys[i], 1575 + i);
        if (ok && i == current) vgActivateElement(T, *align[i]);
      }
      if (geo.wide) {
        ok = ok && b.textButton(&r->editCommands, T, gadgetX(0), 3, 6 * g + 5 * u2, 1517, 0x2006D);
      } else {
        ok = ok && b.textButton(&r->extendedChar, T, gadgetX(0), 3, 3 * g + 2 * u2, 1516, 0x20065) &&
             b.textButton(&r->editCommands, T, gadgetX(3), 3, 3 * g + 2 * u2, 1517, 0x2006D);
      }
    }
    if (ok && geo.wide) {
      const int half = gadgetX(0) + 5 * g + 4 * u2;
      const int w = 5 * g + 5 * u2;
      ok = b.slider(&r->widthSlider, P, half, 0, w, 50, 200, cursorValue(currentBox, getCursorWidth, 100), 1804, 1802,
                    1803, widthPercentText, 0x20031) &&
           b.slider(&r->trackingSlider, P, half, 1, w, 50, 200, cursorValue(currentBox, getCursorTracking, 100), 1807,
                    1805, 1806, trackingPercentText, 0x20032) &&
           b.slider(&r->lineSpacingSlider, P, half, 2, w, 50, 200,
                    cursorValue(currentBox, getParagraphLineSpacing, 100), 1811, 1809, 1810, lineSpacingPercentText,
                    0x20033) &&
           b.textButton(&r->deleteParagraph, P, gadgetX(0), 3, 10 * g + 9 * u2, 1812, kDeleteShortcut);
    }
    if (ok) {
      ok = b.textButton(&r->savePreview, C, gadgetX(0), 0, 3 * g + 2 * u2, 1550, 0xE010) &&
           b.textButton(&r->pages, C, gadgetX(0), 1, 3 * g + 2 * u2, 1551, 0x20070) &&
           b.textButton(&r->quitWithoutSaving, C, gadgetX(0), 2, 3 * g + 2 * u2, 1552, 0x20071) &&
           b.imageButton(&r->keyboard, C, 0, 3, g, editorImages, 30, 0, 0x2006B, 1579) &&
           b.textButton(&r->close, C, gadgetX(1), 3, 2 * g + u2, 1553, 0x2E004);
      if (ok && activeStartBlock && (activeStartBlock->startFlags & START_FLAG_NO_PREVIEW))
        vgDisableElement(C, r->savePreview);
      if (ok && !(editorStartupFlags & STARTUP_PAGES)) vgDisableElement(C, r->pages);
    }
  }
  vgFreeGadExt(ext);
  if (!ok || !b.ok()) return 0;
  vgShowPanel(r->panel);
  const int16_t rect[4] = {r->head.x, r->head.y, r->head.width, r->head.height};
  r->head.region = registerPanelRegion(rect);
  refreshClassicMainPanel(r, currentBox, currentPage);
  return 1;
}

void refreshClassicMainPanel(ClassicMainPanel* r, TitleBox* box, TitlePage* page) {
  if (!r || r->head.collapsed || sliderDragActive == 1 || !r->panel) return;
  VgHandle align[4] = {r->alignLeft, r->alignCentre, r->alignRight, r->justify};
  if (editorStartupFlags & STARTUP_IGNORE_HORIZONTAL_ALIGN) {
    for (VgHandle a : align) vgDisableElement(r->textPanel, a);
  } else {
    const int32_t common = selectionAlignment(box);
    if (common < 0) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    for (int i = 0; i < 4; ++i) {
      if (i == common)
        vgActivateElement(r->textPanel, align[i]);
      else
        vgInactivateElement(r->textPanel, align[i]);
    }
  }
  if (box) {
    vgChangeElement(r->textPanel, r->sizeSlider, kSliderValue, uintptr_t(getCursorFontSize(box)), 0);
    if (r->percentPanel) {
      vgChangeElement(r->percentPanel, r->trackingSlider, kSliderValue, uintptr_t(getCursorTracking(box)), 0);
      vgChangeElement(r->percentPanel, r->widthSlider, kSliderValue, uintptr_t(getCursorWidth(box)), 0);
      vgChangeElement(r->percentPanel, r->lineSpacingSlider, kSliderValue, uintptr_t(getParagraphLineSpacing(box)),
                      0);
      if (countNodes(&box->characters))
        vgEnableElement(r->percentPanel, r->deleteParagraph);
      else
        vgDisableElement(r->percentPanel, r->deleteParagraph);
    }
  }
  const uint32_t boxes = page ? countNodes(&page->boxes) : 0;
  const VgHandle B = r->boxPanel;
  if (boxes < 2 || !box) {
    for (VgHandle h : {r->deleteBox, r->previousBox, r->nextBox, r->raiseBox, r->lowerBox}) vgDisableElement(B, h);
    return;
  }
  vgEnableElement(B, r->deleteBox);
  auto enable = [&](VgHandle h, bool on) { on ? vgEnableElement(B, h) : vgDisableElement(B, h); };
  enable(r->previousBox, getPreviousNode(&box->link) != nullptr);
  enable(r->nextBox, getNextNode(&box->link) != nullptr);
  enable(r->raiseBox, box->z != -int32_t(boxes));
  enable(r->lowerBox, box->z != -1);
}

void setClassicMainPanelVisible(void* record, uint32_t show) {
  auto* r = static_cast<ClassicMainPanel*>(record);
  if (!show)
    closeMainPanel(r);
  else
    createClassicMainPanel(r, basePanel);
}

void flipMainPanelPlacement(ClassicMainPanel* record) {
  int16_t x = 0, y = 0;
  vgGetPointerPos(&x, &y);
  const int h = 3 * U(4) + 4 * (F() + A() + U(6)) + 24;
  const int d = (visibleArea.y1 - visibleArea.y0) - h + 1;
  vgVirtualPointerOn(0);
  if (record->head.placement == 1) {
    vgMoveVirtualPointer(x, y + d);
    record->head.placement = 0;
  } else {
    vgMoveVirtualPointer(x, y - d);
    record->head.placement = 1;
  }
  vgVirtualPointerOff(0);
  panelPlacement = record->head.placement;
}

uint32_t runClassicMainLoop() {
  if (!currentBox) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  auto* r = new (std::nothrow) ClassicMainPanel{};
  if (!r) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  r->head.placement = panelPlacement;
  if (!redrawPageForBox(currentDocument, nullptr, currentBox, kRedrawPage)) {
    delete r;
    return 0;
  }
  uint32_t result = 0;
  quitRequested = 0;
  bool running = true;
  if (!createClassicMainPanel(r, basePanel)) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    running = false;
  }
  auto textChange = [&] {
    redrawBox(currentDocument, currentBox, currentBox->cursor, kRedrawEdited);
    refreshClassicMainPanel(r, currentBox, currentPage);
    documentModified = 1;
  };
  auto refresh = [&] { refreshClassicMainPanel(r, currentBox, currentPage); };
  while (running && !quitRequested) {
    int16_t px = 0, py = 0;
    vgGetPointerPos(&px, &py);
    updatePointerShape(px, py, currentBox);
    GuiMessage m{};
    const int32_t n = receiveGuiMessage(&m);
    if (n < 0) break;  // the toolkit no longer delivers
    if (m.type == GUI_MSG_WINDOW_CLOSED) {
      quitRequested = 1;
      result = 0;
      break;
    }
    if (handleEditAreaInput(m, setClassicMainPanelVisible, r)) {
      updateLabel(r);
      refresh();
      continue;
    }
    if (m.type == GUI_MSG_BUTTON && m.u.button.code == 2) {
      if (r->head.collapsed) {
        closeMainPanel(r);
        r->head.collapsed = 0;
        createClassicMainPanel(r, basePanel);
      }
      continue;
    }
    if (m.type != GUI_MSG_GADGET) continue;
    const VgHandle id = m.u.gadget.id;
    const int32_t value = m.u.gadget.value;
    const uint16_t subCode = m.u.gadget.subCode;
    if (!id) continue;
    if (id == r->placementFlip) {
      closeMainPanel(r);
      flipMainPanelPlacement(r);
      createClassicMainPanel(r, basePanel);
    } else if (id == r->collapse) {
      closeMainPanel(r);
      r->head.collapsed = r->head.collapsed == 1 ? 0 : 1;
      createClassicMainPanel(r, basePanel);
    } else if (id == r->information) {
      runInfoRequester(currentDocument);
    } else if (id == r->extendedSettings) {
      runExtendedSettingsRequester();
    } else if (id == r->boxPanelButton) {
      closeMainPanel(r);
      if (runBoxPanel(basePanel) == 1) documentModified = 1;
      recreate(r);
      updateLabel(r);
      refresh();
    } else if (id == r->previousBox || id == r->nextBox) {
      if (TitleBox* other = neighbour(currentBox, id == r->nextBox)) {
        if (redrawPageForBox(currentDocument, currentBox, other, kRedrawPage) == 1) currentBox = other;
        updateLabel(r);
      }
      refresh();
    } else if (id == r->newBox) {
      newBox(r);
      refresh();
    } else if (id == r->deleteBox) {
      deleteBox(r);
      refresh();
    } else if (id == r->lowerBox || id == r->raiseBox) {
      id == r->lowerBox ? lowerBox() : raiseBox();
      documentModified = 1;
      updateLabel(r);
      refresh();
    } else if (id == r->style) {
      closeMainPanel(r);
      if (const auto browse = guiEntryPoints().runStyleBrowser) browse(basePanel);
      recreate(r);
    } else if (id == r->editCommands) {
      runEditCommandPanel();
      refresh();
    } else if (id == r->extendedChar) {
      if (runClassicExtendedCharRequester() == EXTENDED_REQUESTER_CHANGED) documentModified = 1;
      refresh();
    } else if (id == r->keyboard) {
      closeMainPanel(r);
      runClassicKeyboardLoop(basePanel);
      recreate(r);
    } else if (id == r->sizeSlider) {
      dragState(subCode, true);
      applyFontSizeSlider(value);
      redrawBox(currentDocument, currentBox, currentBox->cursor, kRedrawEdited);
      dragState(subCode, false);
      refresh();
      documentModified = 1;
    } else if (id == r->alignLeft || id == r->alignCentre || id == r->alignRight || id == r->justify) {
      setSelectionAlignment(id == r->alignLeft ? 0 : id == r->alignCentre ? 1 : id == r->alignRight ? 2 : 3);
      textChange();
    } else if (id == r->widthSlider || id == r->trackingSlider || id == r->lineSpacingSlider) {
      dragState(subCode, true);
      if (id == r->widthSlider)
        setSelectionWidth(currentBox, value);
      else if (id == r->trackingSlider)
        setSelectionTracking(currentBox, value);
      else
        setSelectionLineSpacing(currentBox, value);
      redrawBox(currentDocument, currentBox, currentBox->cursor, kRedrawEdited);
      refresh();
      dragState(subCode, false);
      documentModified = 1;
    } else if (id == r->deleteParagraph) {
      deleteCursorParagraph(currentBox);
      textChange();
    } else if (id == r->pages) {
      closeMainPanel(r);
      if (runPagePanel() == 1) documentModified = 1;
      recreate(r);
    } else if (id == r->quitWithoutSaving) {
      result = TITLE_RESULT_CANCELLED;
      break;
    } else if (id == r->close) {
      result = 0;
      break;
    } else if (id == r->savePreview) {
      saveTitleDocumentFile(&currentDocument->pages);
      opPreview(0);
      displayScale = 1.0;
    }
  }
  leaveEditingLoop();
  closeMainPanel(r);
  delete r;
  if (documentModified) result |= TITLE_RESULT_MODIFIED;
  return result;
}
