#include "librarybrowsers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "panelkit.h"
#include "editorlinks.h"
#include "logger.h"
#include "picture.h"
#include "records.h"
#include "titlebox.h"

namespace {

// What tells the two browsers apart.
struct BrowserKind {
  const char* root;
  const char* extension;
  uint32_t titleString, cancelString, okString;
  const char* source;
  int logLine;
  bool categoryBelowAtTop;  // at the top the category panel hangs below the strip
  bool buttonHelp;          // image buttons get shortcut and help right away
  bool gadgetShortcuts;     // Cancel, OK, scroller and list get shortcuts
  uint32_t listFlags;
  bool centredRow;          // the row is shifted to the middle of the spare width
  bool busyPointer;         // a category change shows the busy pointer
};

constexpr BrowserKind kTexture{TEXTURE_LIBRARY_ROOT, ".jpg", 300, 350, 351, "src\\titleTexturePanel", 126,
                               true, true, true, 0x10000, false, true};
constexpr BrowserKind kOverlay{OVERLAY_LIBRARY_ROOT, ".png", 500, 550, 551, "src\\titleOverlayPanel", 102,
                               false, false, false, 0x30000, true, false};

constexpr uint32_t kScrollerPosition = 0x19;
constexpr uint32_t kScrollerMaximum = 0x23;
constexpr uint32_t kScrollerValue = 0x24;
constexpr YuvaColor kLight = 0xEB8080FF;
constexpr YuvaColor kDark = 0x408080FF;

using Units = BrowserUnits;

void freeCategories(NodeList* list) {
  while (Node* n = removeFirstNode(list)) std::free(n);
}

void closeBrowser(LibraryBrowser* b) {
  if (!b) return;
  removeBrowserRegion(b->stripRegion);
  removeBrowserRegion(b->categoryRegion);
  removeBrowserPanel(b->mainPanel);
  removeBrowserPanel(b->categoryPanel);
  if (screenImage) {
    showImageRect(screenImage, b->stripRect[0], b->stripRect[1], b->stripRect[2], b->stripRect[3]);
    showImageRect(screenImage, b->categoryRect[0], b->categoryRect[1], b->categoryRect[2], b->categoryRect[3]);
  }
  freeLibraryEntries(&b->entries);
  freeCategories(&b->categories);
}

LibraryEntry* selectedEntry(const LibraryBrowser* b) {
  return b->selection > 0 ? reinterpret_cast<LibraryEntry*>(getNthNode(&b->entries, b->selection)) : nullptr;
}

// The folder and file fields a browser writes, each char[TITLE_NAME_SIZE].
struct Target {
  char* folder = nullptr;
  char* file = nullptr;
};

Target textureTarget(TitleBox* box, TitleChar* ch, uint32_t selector) {
  SurfaceFill* fill = textureBrowserTarget(box, ch, selector);
  return fill ? Target{fill->textureFolder, fill->textureFile} : Target{};
}

Target overlayTarget(TitleChar* ch) { return ch ? Target{ch->overlayFolder, ch->overlayFile} : Target{}; }

// A cut name would name another file or none, so a pair that does not fit
// the fields leaves the target as it was.
bool fitsField(const char* name) { return std::strlen(name) < TITLE_NAME_SIZE; }

void storeSelection(LibraryBrowser* b, const Target& target) {
  LibraryEntry* entry = selectedEntry(b);
  if (!entry || !b->currentCategory || !target.file) return;
  if (!fitsField(entry->name) || !fitsField(b->currentCategory->name)) return;
  std::memcpy(target.file, entry->name, std::strlen(entry->name) + 1);
  std::memcpy(target.folder, b->currentCategory->name, std::strlen(b->currentCategory->name) + 1);
}

void drawGrid(LibraryBrowser* b, const BrowserKind& kind) {
  if (b->collapsed || !b->stripPanel) return;
  const Units u;
  vgDrawBoxNew(b->stripPanel, u.W(6) + 2, u.W(6) + 2, u.avail + u.W(6) + 5, u.S + u.W(6) + 9, 0, 5, 0, 0);
  uintptr_t position = 0;
  vgGetElementInfo(b->stripPanel, b->stripScroller, kScrollerPosition, &position);
  const int32_t p = int32_t(position);
  const int32_t x0 = u.W(6) + 6 + u.rowShift(kind.centredRow);
  const int32_t y0 = u.W(6) + 6;
  for (int32_t i = 0; i < u.N; ++i) {
    const auto* entry = reinterpret_cast<const LibraryEntry*>(getNthNode(&b->entries, p + 1 + i));
    if (!entry) break;
    const int32_t x = x0 + i * u.step;
    if (p + 1 + i == b->selection) drawThumbnailFrame(b->stripPanel, x, y0);
    if (entry->thumbnail) vgWriteImage(b->stripPanel, entry->thumbnail, x, y0);
  }
}

uint32_t pickEntry(LibraryBrowser* b, const BrowserKind& kind, int32_t x, int32_t y) {
  if (b->collapsed) return 0;
  const Units u;
  uintptr_t position = 0;
  vgGetElementInfo(b->stripPanel, b->stripScroller, kScrollerPosition, &position);
  const int32_t dx = x - u.L - 4 * u.W(6) - u.G - u.W(20) - 8 - u.rowShift(kind.centredRow);
  const int32_t dy = y - b->stripRect[1] - 2 * u.W(6) - u.F - u.A - 10;
  if (dx < 0 || dx >= u.V - 4 * u.G - 2 * (u.W(20) + 4 * u.W(6) + u.W(2) + 8) || dy < 0 || dy > u.S) return 0;
  if (u.step <= 0) return 0;
  const int32_t n = int32_t(position) + 1 + (dx - 2 * u.gap - 2) / u.step;
  if (n == b->selection) return 0;
  b->selection = n;
  drawGrid(b, kind);
  return 1;
}

XCHAR* browserTitle(const BrowserKind& kind, const LibraryCategory* category, XCHAR* out, size_t units) {
  const XCHAR* head = editorString(kind.titleString);
  size_t n = 0;
  for (; head[n] && n + 1 < units; ++n) out[n] = head[n];
  for (size_t i = 0; category && category->displayName[i] && n + 1 < units; ++i) out[n++] = category->displayName[i];
  out[n] = 0;
  return out;
}

VgHandle addImageButton(LibraryBrowser* b, const BrowserKind& kind, int32_t y, uint32_t image, uint32_t key,
                        uint32_t help) {
  const Units u;
  VgHandle button = vgAddImageButton(b->mainPanel, 2 * u.W(6) + 4, y, u.G, u.F + u.A + 4, toolkitImage(image), 0, 0);
  if (button && kind.buttonHelp) {
    vgChangeElement(b->mainPanel, button, ATTR_SHORTCUT, key, 0);
    vgChangeElement(b->mainPanel, button, ATTR_HELP_GROUP, uintptr_t(editorStrings), 0);
    vgChangeElement(b->mainPanel, button, ATTR_HELP_ID, help, 0);
  }
  return button;
}

// The two image buttons at their places lifted by dy; false when one failed.
bool addSideButtons(LibraryBrowser* b, const BrowserKind& kind, int32_t dy) {
  const Units u;
  b->placementButton = addImageButton(b, kind, u.buttonRow2() - dy, 20, 0x79, 2100);
  if (!b->placementButton) return false;
  b->collapseButton = addImageButton(b, kind, u.buttonRow1() - dy, 43, 0x78, 2101);
  return b->collapseButton != 0;
}

// The overlay browser's image buttons get their shortcuts only once built.
void lateButtonShortcuts(LibraryBrowser* b, const BrowserKind& kind) {
  if (kind.buttonHelp) return;
  vgChangeElement(b->mainPanel, b->collapseButton, ATTR_SHORTCUT, 0x78, 0);
  vgChangeElement(b->mainPanel, b->placementButton, ATTR_SHORTCUT, 0x79, 0);
}

VgHandle addTextButton(LibraryBrowser* b, const BrowserKind& kind, int32_t y, uint32_t text, uint32_t key) {
  const Units u;
  VgHandle button = vgAddTextButton(b->mainPanel, u.V - 3 * u.G - 2 * u.W(6) - 2 * u.W(2) - 4, y,
                                    3 * u.G + 2 * u.W(2), u.F + u.A + 4, editorString(text), 0, 0);
  if (button && kind.gadgetShortcuts) vgChangeElement(b->mainPanel, button, ATTR_SHORTCUT, key, 0);
  return button;
}

// The category rows as a temporary list; null when an element or text cannot be had.
NodeList* categoryRows(const LibraryBrowser* b) {
  auto* list = static_cast<NodeList*>(std::malloc(sizeof(NodeList)));
  if (!list) return nullptr;
  initList(list);
  for (Node* n = getFirstNode(&b->categories); n; n = getNextNode(n)) {
    GadgetListElement* row = newGadgetListElement(0x101);
    if (row) row->item = copyGadgetText(reinterpret_cast<const LibraryCategory*>(n)->displayName);
    if (!row || !row->item) {
      if (row) freeGadgetListElement(row);
      freeGadgetList(list);
      return nullptr;
    }
    appendNodeWithData(list, &row->link, reinterpret_cast<uintptr_t>(row));
  }
  return list;
}

bool buildExpanded(LibraryBrowser* b, const BrowserKind& kind, VgHandle parent) {
  const Units u;
  if (!createBrowserPanel(b->mainPanel, parent, b->stripRect, 0x900)) return false;
  if (!createBrowserPanel(b->categoryPanel, parent, b->categoryRect, 0x800)) return false;
  const int32_t frameHeight = 3 * (u.F + u.A) + 2 * (u.W(6) + u.W(4) + 8);
  b->stripPanel = vgCreatePanel(b->mainPanel, 3 * u.W(6) + u.G + u.W(20) + 6, u.F + u.W(6) + u.A + 6,
                                u.V - 4 * u.G - 12 - 2 * (u.W(20) + 3 * u.W(6) + u.W(2)), frameHeight, 0x40, 0, 0);
  b->sideButtonFrame = vgCreatePanel(b->mainPanel, u.W(6) + 2, 2 * (u.F + u.A) + u.W(6) + u.W(4) + 10,
                                     u.G + 2 * u.W(6) + 4, u.W(4) + 2 * (u.F + u.W(6) + u.A + 6), 0x40, 0, 0);
  b->okButtonFrame = vgCreatePanel(b->mainPanel, u.V - 3 * u.G - 3 * u.W(6) - 2 * u.W(2) - 6, u.F + u.W(6) + u.A + 6,
                                   3 * u.G + 2 * u.W(6) + 2 * u.W(2) + 4, frameHeight, 0x40, 0, 0);
  XCHAR title[300];
  drawBrowserTitle(b, browserTitle(kind, b->currentCategory, title, 300));
  b->categoryListFrame =
      vgCreatePanel(b->categoryPanel, u.W(6) + 2, u.F + u.W(6) + u.W(4) + u.A + 6,
                    3 * u.W(2) + 2 * (u.W(6) + 2 * u.G + 2), 2 * (u.W(6) + 2) + u.listHeight(), 0x40, 0, 0);
  if (b->categoryListFrame) vgDrawPanelTitle(b->categoryListFrame, editorString(304), 0);
  if (!addSideButtons(b, kind, 0)) return false;
  b->cancelButton = addTextButton(b, kind, u.buttonRow1(), kind.cancelString, 0xE011);
  if (!b->cancelButton) return false;
  b->okButton = addTextButton(b, kind, u.buttonRow2(), kind.okString, 0xE004);
  if (!b->okButton) return false;
  const int32_t count = int32_t(countNodes(&b->entries));
  b->stripScroller = vgAddScroller(b->stripPanel, u.W(6) + 2, 2 * (u.F + u.A) + u.W(6) + 2 * u.W(4) + 10,
                                   u.V - 4 * u.G - 2 * (4 * u.W(6) + u.W(2) + u.W(20) + 8), u.F + u.A + 4, 0,
                                   std::max(0, count - u.N), std::max(0, b->selection - u.N), 0x30000, 0);
  if (!b->stripScroller) return false;
  if (kind.gadgetShortcuts) vgChangeElement(b->stripPanel, b->stripScroller, ATTR_SHORTCUT, 0x74, 0);
  NodeList* rows = categoryRows(b);
  if (!rows) return false;
  b->categoryList = vgAddListview(b->categoryPanel, 2 * u.W(6) + 4, u.F + 2 * u.W(6) + u.W(4) + u.A + 8,
                                  4 * u.G + 3 * u.W(2), u.listHeight(), rows,
                                  long(b->currentCategory->number) - 1, kind.listFlags, 0);
  freeGadgetList(rows);
  if (!b->categoryList) return false;
  if (kind.gadgetShortcuts) vgChangeElement(b->categoryPanel, b->categoryList, ATTR_SHORTCUT, 0x67, 0);
  drawGrid(b, kind);
  lateButtonShortcuts(b, kind);
  return true;
}

bool buildCollapsed(LibraryBrowser* b, const BrowserKind& kind, VgHandle parent) {
  const Units u;
  if (!createBrowserPanel(b->mainPanel, parent, b->stripRect, 0x900)) return false;
  vgCreatePanel(b->mainPanel, u.W(6) + 2, 2 * (u.F + u.A) + u.W(6) + u.W(4) + 10 - u.D, u.G + 2 * u.W(6) + 4,
                u.W(4) + 2 * (u.F + u.W(6) + u.A + 6), 0x40, 0, 0);
  if (!addSideButtons(b, kind, u.D)) return false;
  lateButtonShortcuts(b, kind);
  return true;
}

uint32_t createBrowser(LibraryBrowser* b, const BrowserKind& kind, VgHandle parent, const Target& target) {
  b->currentCategory = scanLibraryCategories(kind.root, &b->categories, target.folder, 1);
  if (!b->currentCategory) b->currentCategory = reinterpret_cast<LibraryCategory*>(getFirstNode(&b->categories));
  if (!b->currentCategory) {
    loggerMessage(3, kind.logLine, kind.source, TITLE_MODULE, " ");
    return 0;
  }
  const Units u;
  b->selection = scanImageLibrary(kind.root, &b->entries, b->currentCategory, target.file, uint16_t(u.S),
                                  uint16_t(u.S), kind.extension) + 1;
  const int32_t mainH = u.mainHeight();
  const int32_t catW = 3 * u.W(2) + 4 * (u.G + u.W(6) + 2);
  const int32_t catH = u.F + u.listHeight() + 4 * (u.W(6) + 3) + u.W(4) + u.A;
  const int32_t catBottomY = u.B - 2 * (u.W(4) + 2 * (u.F + 2 * u.W(6) + u.A)) - u.listHeight() - u.W(4) - u.A -
                             u.F - 35;
  setBrowserRect(b->categoryRect, u.R - catW, catBottomY, catW, catH);
  setBrowserRect(b->stripRect, u.L, u.B - 2 * (u.W(4) + 2 * (u.F + u.W(6) + u.A)) - 23, u.V, mainH);
  if (b->placement) {
    b->stripRect[1] = int16_t(u.T);
    if (kind.categoryBelowAtTop) b->categoryRect[1] = int16_t(u.T + mainH);
  }
  bool built;
  if (b->collapsed) {
    setBrowserRect(b->stripRect, b->stripRect[0], b->stripRect[1] + u.D, u.G + 4 * u.W(6) + 8, u.collapsedHeight());
    built = buildCollapsed(b, kind, parent);
  } else {
    built = buildExpanded(b, kind, parent);
  }
  if (!built) {
    closeBrowser(b);
    return 0;
  }
  b->stripRegion = registerPanelRegion(b->stripRect);
  if (!b->collapsed) b->categoryRegion = registerPanelRegion(b->categoryRect);
  return 1;
}

void changeCategory(LibraryBrowser* b, const BrowserKind& kind, const Target& target) {
  if (kind.busyPointer) vgBusyPointer();
  const Units u;
  freeLibraryEntries(&b->entries);
  b->selection = b->currentCategory ? scanImageLibrary(kind.root, &b->entries, b->currentCategory, target.file,
                                                       uint16_t(u.S), uint16_t(u.S), kind.extension) + 1
                                    : 0;
  vgChangeElement(b->stripPanel, b->stripScroller, kScrollerMaximum,
                  uintptr_t(std::max(0, int32_t(countNodes(&b->entries)) - u.N)), 0);
  storeSelection(b, target);
  if (b->currentCategory) {
    XCHAR title[300];
    drawBrowserTitle(b, browserTitle(kind, b->currentCategory, title, 300));
  }
  vgChangeElement(b->stripPanel, b->stripScroller, kScrollerValue, uintptr_t(std::max(0, b->selection - u.N)), 1);
  drawGrid(b, kind);
  if (kind.busyPointer) vgStandardPointer();
}

}  // namespace

void setBrowserRect(int16_t rect[4], int32_t x, int32_t y, int32_t w, int32_t h) {
  rect[0] = int16_t(x);
  rect[1] = int16_t(y);
  rect[2] = int16_t(w);
  rect[3] = int16_t(h);
}

void removeBrowserRegion(PanelRegion*& region) {
  if (!region) return;
  removeNode(&openPanelRegions, &region->link);
  std::free(region);
  region = nullptr;
}

void removeBrowserPanel(VgHandle& panel) {
  if (panel) vgRemovePanel(panel);
  panel = 0;
}

bool createBrowserPanel(VgHandle& panel, VgHandle parent, const int16_t rect[4], uint32_t flags) {
  panel = vgCreatePanel(parent, rect[0], rect[1], rect[2], rect[3], 0x100, flags, 0);
  return panel != 0;
}

LibraryBrowser::LibraryBrowser() : placement(panelPlacement) {
  initList(&categories);
  initList(&entries);
}

SurfaceFill* textureBrowserTarget(TitleBox* box, TitleChar* titleChar, uint32_t selector) {
  if (titleChar) {
    if (selector == 2) return &titleChar->border;
    if (selector == 4) return &titleChar->side;
    return &titleChar->face;
  }
  if (!box) return nullptr;
  return selector == 8 ? &box->shadowFill : &box->background;
}

uint32_t createTextureBrowser(TextureBrowser* browser, VgHandle parent, TitleBox* box, TitleChar* titleChar,
                              uint32_t selector) {
  return createBrowser(browser, kTexture, parent, textureTarget(box, titleChar, selector));
}
void closeTextureBrowser(TextureBrowser* browser) { closeBrowser(browser); }
void drawTextureGrid(TextureBrowser* browser) { drawGrid(browser, kTexture); }
uint32_t pickTextureGridEntry(TextureBrowser* browser, int32_t x, int32_t y) {
  return pickEntry(browser, kTexture, x, y);
}
void storeTextureSelection(TextureBrowser* browser, TitleBox* box, TitleChar* titleChar, uint32_t selector) {
  storeSelection(browser, textureTarget(box, titleChar, selector));
}
void changeTextureCategory(TextureBrowser* browser, TitleBox* box, TitleChar* titleChar, uint32_t selector) {
  changeCategory(browser, kTexture, textureTarget(box, titleChar, selector));
}

OverlayBrowser* initOverlayBrowser() { return new OverlayBrowser(); }
uint32_t createOverlayBrowser(OverlayBrowser* browser, VgHandle parent, TitleChar* titleChar) {
  freeLibraryEntries(&browser->entries);
  freeCategories(&browser->categories);
  return createBrowser(browser, kOverlay, parent, overlayTarget(titleChar));
}
void closeOverlayBrowser(OverlayBrowser* browser) { closeBrowser(browser); }
void drawOverlayGrid(OverlayBrowser* browser) { drawGrid(browser, kOverlay); }
uint32_t pickOverlayGridEntry(OverlayBrowser* browser, int32_t x, int32_t y) {
  return pickEntry(browser, kOverlay, x, y);
}
void storeOverlaySelection(OverlayBrowser* browser, TitleChar* titleChar) {
  storeSelection(browser, overlayTarget(titleChar));
}
void changeOverlayCategory(OverlayBrowser* browser, TitleChar* titleChar) {
  changeCategory(browser, kOverlay, overlayTarget(titleChar));
}

void drawBrowserTitle(VgHandle mainPanel, VgHandle stripPanel, const XCHAR* title) {
  const Units u;
  vgDrawBoxNew(mainPanel, 2, 2, u.V - 2 * u.W(6) - 3, u.F + u.W(6) + u.A + 5, 0, 4, 0, 0);
  vgDrawPanelTitle(stripPanel, title, 0);
}

void drawThumbnailFrame(VgHandle panel, int32_t x, int32_t y) {
  const int32_t s = browserThumbnailSide();
  vgSetColorYUV(kLight);
  vgRectFill(panel, x - 4, y - 4, x + s + 1, y - 3);
  vgRectFill(panel, x - 4, y - 4, x - 3, y + s + 3);
  vgRectFill(panel, x, y + s, x + s + 1, y + s + 1);
  vgRectFill(panel, x + s, y, x + s + 1, y + s + 1);
  vgSetColorYUV(kDark);
  vgRectFill(panel, x - 2, y - 2, x + s + 1, y - 1);
  vgRectFill(panel, x - 2, y - 2, x - 1, y + s + 1);
  vgRectFill(panel, x - 2, y + s + 2, x + s + 3, y + s + 3);
  vgRectFill(panel, x + s + 2, y - 4, x + s + 3, y + s + 3);
  vgSetColorYUV(kLight);
  vgSetPixel(panel, x - 1, y + s + 1);
  vgSetPixel(panel, x + s + 1, y - 1);
  vgSetPixel(panel, x + s + 2, y - 4);
  vgSetColorYUV(kDark);
  vgSetPixel(panel, x - 3, y + s + 3);
}

int32_t browserThumbnailSide() { return BrowserUnits().S; }

BrowserUnits::BrowserUnits() {
  G = vgConvertGadgetWidth(32);
  F = vgGetFontHeightMonitor(vgGetDefaultMonitor());
  FH = vgGetFontHeight();
  A = vgGetAddHeight();
  E = (vgGetVideoMode() == 1 || vgGetDefaultMonitor() == 1 || vgGetDVIMode() == 1) ? H(4) : H(2);
  L = visibleArea.x0;
  R = visibleArea.x1;
  T = visibleArea.y0;
  B = visibleArea.y1;
  V = visibleWidth;
  S = 2 * (F + A) + W(4);
  K = std::min(10, (B - T - 2 * (W(4) + 2 * (F + A + 2 * W(6) + 9)) - W(4) - A - F) / (FH + 2 * E));
  D = mainHeight() - collapsedHeight();
  C = S + 4;
  avail = V - 4 * G - 2 * (W(20) + 4 * W(6) + W(2) + 10);
  N = C > 0 ? avail / C : 0;
  spare = avail - N * C;
  // One cell has no space between cells to spread the spare width over.
  Q = N > 1 ? spare / (N - 1) : 0;
  gap = Q / 2;
  step = C + 2 * gap;
}
