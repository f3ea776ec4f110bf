// The styles tab of the full main panel: its gadgets, their refresh, and what
// the full main loop does with their messages, including saving the cursor
// character's look as a new user style.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "messagerequester.h"
#include "editorstate.h"
#include "edit.h"
#include "glyph.h"
#include "panelunits.h"
#include "qncommon/homepath.h"
#include "qnvelmreq.h"
#include "qnzxtoollib.h"
#include "redraw.h"
#include "stylefile.h"
#include "styletab.h"
#include "titlebox.h"
#include "titlepage.h"

namespace {

constexpr uint32_t kActionButton = 0x80000;
constexpr uint32_t kActionDisabled = 0x80002;
constexpr const char* kUserCategory = "user_0000";
constexpr int kNameInUse = int((0x135u << 16) | ZXTL_ERR_NAME_IN_USE);
constexpr size_t kStyleNameLength = 30;

TitleChar* cursorChar() { return currentBox ? currentBox->cursor : nullptr; }

LibraryEntry* entryAt(FullMainPanel* panel, uintptr_t index) {
  return reinterpret_cast<LibraryEntry*>(getNthNode(&panel->styleEntries, static_cast<int>(index) + 1));
}

void showName(FullMainPanel* panel, const XCHAR* name) {
  vgChangeElement(fullMainUserPanel(panel), panel->styleNameText, 0x2B, reinterpret_cast<uintptr_t>(name), 1);
}

void redraw() {
  if (currentBox) redrawBox(currentDocument, currentBox, currentBox->cursor, REDRAW_CURSOR | REDRAW_SHOW);
}

bool blockMarked() { return markAnchor && currentBox && markAnchor != currentBox->cursor; }

void refresh(FullMainPanel* panel) { refreshFullMainPanel(panel, currentBox, currentPage); }

// The loaded style in the current attributes and on the marked block or the
// cursor's paragraph.
void applyLoadedStyle(FullMainPanel* panel, TitleChar* style) {
  applyStylePreset(style, &currentAttributes);
  freeTitleChar(style);
  vgBusyPointer();
  if (blockMarked())
    setSelectionCurrentStyle();
  else
    setParagraphCurrentStyle();
  redraw();
  vgStandardPointer();
  refresh(panel);
  documentModified = 1;
}

// Marks the cursor character's style in the grid; the entry or null.
LibraryEntry* selectCursorStyle(FullMainPanel* panel) {
  const TitleChar* c = cursorChar();
  const VgHandle P = fullMainUserPanel(panel);
  for (Node* n = getFirstNode(&panel->styleEntries); n && c; n = getNextNode(n)) {
    auto* entry = reinterpret_cast<LibraryEntry*>(n);
    if (entry->styleId != c->uniqueId) continue;
    vgChangeElement(P, panel->styleGrid, 6, entry->number - 1, 1);
    vgChangeElement(P, panel->styleGrid, 0xAB, 1, 1);
    return entry;
  }
  vgChangeElement(P, panel->styleGrid, 0xAB, 0, 1);
  return nullptr;
}

bool sameFill(const SurfaceFill& a, const SurfaceFill& b) {
  return a.fillType == b.fillType && a.color == b.color &&
         std::memcmp(&a.textureSettings, &b.textureSettings, sizeof a.textureSettings) == 0 &&
         a.mapping == b.mapping && a.textureScale == b.textureScale;
}

// Gives every character of the title that looks like the new style its identity.
void adoptStyleIdentity(const TitleChar* style) {
  if (!currentDocument) return;
  for (Node* p = getFirstNode(&currentDocument->pages); p; p = getNextNode(p))
    for (Node* b = getFirstNode(&reinterpret_cast<TitlePage*>(p)->boxes); b; b = getNextNode(b))
      for (Node* c = getFirstNode(&reinterpret_cast<TitleBox*>(b)->characters); c; c = getNextNode(c)) {
        auto* ch = reinterpret_cast<TitleChar*>(c);
        if (sameStyleLook(style, ch) != 1) continue;
        ch->uniqueId = style->uniqueId;
        std::memcpy(ch->styleCategory, style->styleCategory, sizeof ch->styleCategory);
        std::memcpy(ch->displayName, style->displayName, sizeof ch->displayName);
      }
}

void newStyle(FullMainPanel* panel) {
  const char* root = qn::homeRoot();
  TitleChar* cursor = cursorChar();
  if (!root || !cursor) return;
  const std::string below = std::string(X3_STYLES_FOLDER) + kUserCategory + "/";
  const std::string folder = std::string(root) + below;
  char shortName[ZXTL_SHORT_NAME_SIZE] = {};
  XCHAR name[kStyleNameLength + 1] = {};
  while (true) {
    // A default name the folder does not hold yet.
    const XCHAR* base = editorString(4017);
    snxprintf(name, kStyleNameLength + 1, u"%s", base);
    for (long n = 2; zxtlUcFnMakeUcn(folder.c_str(), name, shortName) != 0; ++n) {
      if (errno != kNameInUse) break;  // an unusable folder: the request below still names the style
      snxprintf(name, kStyleNameLength + 1, u"%s %ld", base, n);
    }
    KeyRequestDescriptor ask{};
    ask.title = editorString(4551);
    ask.text = name;
    ask.maxLength = kStyleNameLength;
    vreqKeyRequest(&ask);
    if (ask.result != 1) return;
    if (zxtlUcFnMakeUcn(folder.c_str(), name, shortName) == 0) break;
    if (errno != kNameInUse) return;
    showMessageRequester(1001, 4630, 1);
  }

  TitleChar* style = allocTitleChar(cursor);
  if (!style) return;
  style->code = name[0];
  style->uniqueId = zxtlGetUniqueID();
  std::memset(style->styleCategory, 0, sizeof style->styleCategory);
  std::strcpy(style->styleCategory, kUserCategory);
  std::memset(style->displayName, 0, sizeof style->displayName);
  for (size_t i = 0; i + 1 < std::size(style->displayName) && name[i]; ++i) style->displayName[i] = name[i];
  if (renderCharImage(currentDocument, nullptr, style) == 1) {
    if (zxtlUcFnWriteUcn(folder.c_str(), shortName, name) == 0)
      saveStyleFile(style, (folder + shortName).c_str(), style->charImage);
  }
  documentModified = 1;
  adoptStyleIdentity(style);
  freeTitleChar(style);

  vgChangeElement(fullMainUserPanel(panel), panel->styleCategoryPopup, 0x1B, 2, 1);
  showStyleTabCategory(panel, 1);
  refresh(panel);
  if (LibraryEntry* entry = selectCursorStyle(panel)) showName(panel, entry->displayName);
}

}  // namespace

uint32_t sameStyleLook(const TitleChar* a, const TitleChar* b) {
  if (!a || !b || !a->extension || !b->extension) return 0;
  const bool styleWords = a->borderWidth == b->borderWidth && a->bevelWidth == b->bevelWidth &&
                          a->bevelSecond == b->bevelSecond && a->distortionAmount == b->distortionAmount &&
                          a->distortionSubdivision == b->distortionSubdivision &&
                          a->distortionStyle == b->distortionStyle && a->distortionScope == b->distortionScope &&
                          a->depth3D == b->depth3D && a->direction3D == b->direction3D && a->option3D == b->option3D;
  if (!styleWords) return 0;
  if (!sameFill(a->face, b->face) || !sameFill(a->border, b->border) || !sameFill(a->side, b->side)) return 0;
  const TitleCharExt& x = *a->extension;
  const TitleCharExt& y = *b->extension;
  return sameFill(x.maskFill, y.maskFill) && x.effectFlags == y.effectFlags && sameFill(x.shadowFill, y.shadowFill) &&
                 x.shadowDistance == y.shadowDistance && x.shadowDirection == y.shadowDirection &&
                 x.shadowBlur == y.shadowBlur && x.borderMode == y.borderMode
             ? 1
             : 0;
}

void buildStylesTab(FullMainPanel* panel, TitleBox* box, VgHandle P, int32_t userWidth) {
  const PanelUnits u;
  auto W = [&](int32_t n) { return u.W(n); };
  const int32_t G = u.G, S = u.S, R = u.R;
  const int32_t c = evenDown((userWidth - 2 * (2 * W(6) + 4)) / 3);
  const int32_t gx = c + 2 * W(6) + 4;
  const int32_t gw = evenDown(userWidth - c - 2 * W(6) - 4);
  vgDrawBox(P, c + W(6), 0, c + W(6), 3 * S, 0x100);
  int32_t LW = textLength(editorString(4067)) + 2 * W(4) + W(6);
  if (LW % 2 != 0) LW += 1;
  const int32_t gh = 3 * (u.F + u.A) + 2 * (W(4) + 4);
  int32_t thumb = 0;
  for (int32_t t = 2; u.H(4) + 2 * t < gh; t += 2) thumb = t;
  panel->thumbWidth = panel->thumbHeight = static_cast<int16_t>(thumb);
  int32_t columns = 0;
  while (W(26) + (columns + 1) * thumb + (columns + 2) * W(4) < gw && thumb > 0) ++columns;
  const int32_t gridW = W(26) + columns * thumb + (columns + 1) * W(4);
  const int32_t gridH = u.H(4) + 2 * thumb;
  const int32_t gridX = evenDown(gx + (gw - gridW) / 2);
  const int32_t gridY = evenDown((gh - gridH) / 2);

  TitleChar* cursor = box ? box->cursor : nullptr;
  scanStyleTabLibrary(panel, cursor ? cursor->styleCategory : nullptr, cursor);

  NodeList* rows = buildStyleCategoryPopupList(panel);
  const long shown = panel->currentCategory ? static_cast<long>(panel->currentCategory->number) : 0;
  panel->styleCategoryPopup = vgAddPopup(P, LW, 0, c - LW, R, rows, shown, editorString(4067), 0, nullptr);
  setShortcut(P, panel->styleCategoryPopup, 0x2, 0x67);
  freeGadgetList(rows);

  GadgetExtension* ext = vgAllocGadExt();
  if (ext) {
    std::memset(ext, 0, sizeof *ext);
    ext->label = editorString(4068);
  }
  panel->useStyleFontCheck = vgAddCheckBox(P, c - G, S, G, R, editorSettings.keepFont == 0 ? 1 : 0, 0, ext);
  if (ext) vgFreeGadExt(ext);
  setShortcut(P, panel->useStyleFontCheck, 0x2, 0x74);
  panel->styleNameText = vgAddTextGadget(P, 0, 2 * S, c - 2 * G - 2 * W(2), R, u" ", 0, nullptr);
  panel->newStyleButton = vgAddImageButton(P, c - 2 * G - W(2), 2 * S, G, R, editorImage(428), 0, nullptr);
  setShortcutAndHelp(P, panel->newStyleButton, 0x2002, 0xE009, 4550);
  panel->deleteStyleButton = vgAddImageButton(P, c - G, 2 * S, G, R, editorImage(400),
                                              panel->selectedStyle ? kActionButton : kActionDisabled, nullptr);
  setShortcutAndHelp(P, panel->deleteStyleButton, 0x2, 0xE002, 4209);

  NodeList cells;
  initList(&cells);
  appendThumbnailCells(&panel->styleEntries, &cells);
  const bool selected = panel->selectedStyle != nullptr;
  panel->styleGrid = vgAddGridview(P, gridX, gridY, gridW, gridH, thumb, thumb, &cells,
                                   selected ? static_cast<long>(panel->selectedStyle->number) - 1 : 0,
                                   selected ? 0x450000u : 0x20450000u, nullptr);
  while (Node* n = removeFirstNode(&cells)) std::free(n);
  setShortcut(P, panel->styleGrid, 0x2, 0x6C);
  if (selected) {
    uintptr_t index = 0;
    vgGetElementInfo(P, panel->styleGrid, 0x12, &index);
    if (const LibraryEntry* entry = entryAt(panel, index)) showName(panel, entry->displayName);
  }
}

void refreshStylesTab(FullMainPanel* panel, VgHandle P) {
  uintptr_t index = 0;
  vgGetElementInfo(P, panel->styleGrid, 0x12, &index);
  const LibraryEntry* entry = entryAt(panel, index);
  if (entry && panel->selectedStyle) {
    showName(panel, entry->displayName);
    vgEnableElement(P, panel->deleteStyleButton);
  } else {
    showName(panel, u" ");
    vgDisableElement(P, panel->deleteStyleButton);
  }
}

void syncStyleTabToCursor(FullMainPanel* panel) {
  if (!panel || fullPanelTab != 4 || panel->collapsed || !panel->tabPanel) return;
  const TitleChar* c = cursorChar();
  if (!c) return;
  if (!panel->currentCategory || std::strcmp(panel->currentCategory->name, c->styleCategory) != 0) {
    scanStyleTabLibrary(panel, c->styleCategory, c);
    const VgHandle P = fullMainUserPanel(panel);
    vgChangeElement(P, panel->styleCategoryPopup, 0x1B, panel->currentCategory ? panel->currentCategory->number : 0,
                    1);
    uintptr_t index = 0;
    vgGetElementInfo(P, panel->styleCategoryPopup, 0x1C, &index);
    showStyleTabCategory(panel, static_cast<int32_t>(index) - 1);
  }
  panel->selectedStyle = selectCursorStyle(panel);
  showName(panel, panel->selectedStyle ? panel->selectedStyle->displayName : u" ");
}

bool handleStylesTab(FullMainPanel* panel, uint32_t id, int32_t value) {
  const VgHandle P = fullMainUserPanel(panel);
  if (id == panel->styleCategoryPopup) {
    if (value == 0)
      showAllStyleTabStyles(panel);
    else
      showStyleTabCategory(panel, value - 1);
    refresh(panel);
    selectCursorStyle(panel);
  } else if (id == panel->useStyleFontCheck) {
    editorSettings.keepFont = value == 1 ? 0 : 1;
  } else if (id == panel->deleteStyleButton) {
    if (!panel->selectedStyle) return true;
    if (panel->selectedStyle->protectedStyle == 1 && showMessageRequester(1001, 4140, 0x43) != 1) return true;
    deleteStyleTabStyle(panel);
    refresh(panel);
  } else if (id == panel->styleGrid) {
    uintptr_t index = 0;
    vgGetElementInfo(P, panel->styleGrid, 0x12, &index);
    panel->selectedStyle = entryAt(panel, index);
    if (!panel->selectedStyle) return true;
    TitleChar* style = nullptr;
    uintptr_t popup = 0;
    vgGetElementInfo(P, panel->styleCategoryPopup, 0x1C, &popup);
    if (popup == 0) {
      panel->currentCategory = nullptr;
      for (Node* n = getFirstNode(&panel->categoryList); n && !style; n = getNextNode(n)) {
        auto* category = reinterpret_cast<LibraryCategory*>(n);
        style = loadStyleFromLibrary(category->name, panel->selectedStyle->name);
        if (style) panel->currentCategory = category;
      }
    } else if (panel->currentCategory) {
      style = loadStyleFromLibrary(panel->currentCategory->name, panel->selectedStyle->name);
    }
    if (style) applyLoadedStyle(panel, style);
  } else if (id == panel->newStyleButton) {
    newStyle(panel);
  } else {
    return false;
  }
  return true;
}

void resetStylesTab(FullMainPanel* panel) {
  const VgHandle P = fullMainUserPanel(panel);
  vgChangeElement(P, panel->styleCategoryPopup, 0x1B, 1, 1);
  editorSettings.keepFont = 1;
  vgChangeElement(P, panel->useStyleFontCheck, 0x3C, 0, 1);
  showStyleTabCategory(panel, 0);
  refresh(panel);
  panel->selectedStyle = reinterpret_cast<LibraryEntry*>(getFirstNode(&panel->styleEntries));
  if (panel->selectedStyle && panel->currentCategory)
    if (TitleChar* style = loadStyleFromLibrary(panel->currentCategory->name, panel->selectedStyle->name))
      applyLoadedStyle(panel, style);
  selectCursorStyle(panel);
}
