#include "stylebrowser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "panelkit.h"
#include "editorlinks.h"
#include "librarybrowsers.h"
#include "logger.h"
#include "picture.h"
#include "qncommon/homepath.h"
#include "recordcodec.h"
#include "records.h"
#include "stylefile.h"
#include "styletab.h"
#include "titlebox.h"

namespace {

constexpr const char* kSource = "src\\titleStylePanel";
constexpr int kLineNoCategory = 446;
constexpr int kLineNoCursor = 537;
constexpr uint32_t kListCurrentLine = 0x11;
constexpr uint32_t kScrollerPosition = 0x19;
constexpr uint32_t kScrollerMaximum = 0x23;
constexpr uint32_t kScrollerValue = 0x24;

using Units = BrowserUnits;

void freeLists(StyleBrowser* b) {
  freeLibraryEntries(&b->entries);
  while (Node* n = removeFirstNode(&b->categories)) std::free(n);
  b->selectedEntry = nullptr;
  b->currentCategory = nullptr;
}

int32_t selectedNumber(const StyleBrowser* b) { return b->selectedEntry ? int32_t(b->selectedEntry->number) : 0; }

int32_t scrollerPosition(const StyleBrowser* b) {
  uintptr_t position = 0;
  vgGetElementInfo(b->stripPanel, b->stripScroller, kScrollerPosition, &position);
  return int32_t(position);
}

void setDeleteEnabled(StyleBrowser* b, bool enabled) {
  if (b->deleteButton) setEnabled(b->mainPanel, b->deleteButton, enabled);
}

bool expanded(const StyleBrowser* b) { return !b->collapsed && b->stripPanel; }

bool buildExpanded(StyleBrowser* b, VgHandle parent, const TitleChar* current) {
  const Units u;
  const int32_t rowH = u.F + u.A + 4;
  if (!createBrowserPanel(b->mainPanel, parent, b->stripRect, 0x900)) return false;
  if (!createBrowserPanel(b->categoryPanel, parent, b->categoryRect, 0x800)) return false;
  const int32_t frameY = u.A + u.F + u.W(6) + u.W(4) + 6;
  const int32_t frameH = 2 * (u.W(6) + u.W(4) + 8) + 3 * (u.F + u.A);
  b->stripPanel = vgCreatePanel(b->mainPanel, 3 * u.W(6) + 6 + u.G + u.W(20), frameY,
                                u.V - 3 * (u.G + 4) - 2 * (u.W(20) + 3 * u.W(6) + u.W(2)) - u.G, frameH, 0x40, 0, 0);
  b->sideButtonFrame = vgCreatePanel(b->mainPanel, u.W(6) + 2, frameY, u.G + 2 * u.W(6) + 4, frameH, 0x40, 0, 0);
  const int32_t okX = u.V - 3 * u.G - 3 * u.W(6) - 2 * u.W(2) - 6;
  b->okButtonFrame = vgCreatePanel(b->mainPanel, okX, frameY, 3 * u.G + 2 * u.W(6) + 2 * u.W(2) + 4, frameH, 0x40,
                                   0, 0);
  if (!b->stripPanel) return false;
  drawStyleBrowserTitle(b, current->displayName);
  b->categoryListFrame =
      vgCreatePanel(b->categoryPanel, u.W(6) + 2, u.F + u.W(6) + u.W(4) + u.A + 6,
                    3 * u.W(2) + 2 * (u.W(6) + 2 * u.G + 2), 2 * (u.W(6) + 2) + u.listHeight(), 0x40, 0, 0);
  if (b->categoryListFrame) vgDrawPanelTitle(b->categoryListFrame, editorString(1155), 0);

  // Three button rows in each framed column: the left one uses the lower two.
  const int32_t row1 = frameY + u.W(6) + 2, row2 = row1 + rowH + u.W(4), row3 = row2 + rowH + u.W(4);
  b->placementButton =
      imageButton(b->mainPanel, 2 * u.W(6) + 4, row3, u.G, rowH, toolkitImage(0x14), COMMAND_KEY + 0x79, 2100);
  b->collapseButton =
      imageButton(b->mainPanel, 2 * u.W(6) + 4, row2, u.G, rowH, toolkitImage(0x2B), COMMAND_KEY + 0x78, 2101);
  const int32_t textX = okX + u.W(6) + 2, textW = 3 * u.G + 2 * u.W(2);
  b->editButton = textButton(b->mainPanel, textX, row1, textW, rowH, 1101, COMMAND_KEY + 0x65);
  b->deleteButton = textButton(b->mainPanel, textX, row2, textW, rowH, 1102, 0x2E002);
  b->okButton = imageButton(b->mainPanel, textX + textW - u.G, row3, u.G, rowH, editorImage(10), COMMAND_KEY + 0x30, 5);
  if (!b->placementButton || !b->collapseButton || !b->editButton || !b->deleteButton || !b->okButton) return false;

  const int32_t count = int32_t(countNodes(&b->entries));
  b->stripScroller = vgAddScroller(b->stripPanel, u.W(6) + 2, 2 * (u.F + u.A) + u.W(6) + 2 * u.W(4) + 10,
                                   u.V - 4 * u.G - 2 * (4 * u.W(6) + u.W(2) + u.W(20) + 8), rowH, 0,
                                   std::max(0, count - u.N), std::max(0, selectedNumber(b) - u.N), 0x30000, 0);
  if (!b->stripScroller) return false;
  setShortcut(b->stripPanel, b->stripScroller, COMMAND_KEY + 0x74);
  NodeList* rows = buildStyleBrowserCategoryList(b);
  if (!rows) return false;
  b->categoryList = vgAddListview(b->categoryPanel, 2 * u.W(6) + 4, u.F + 2 * u.W(6) + u.W(4) + u.A + 8,
                                  3 * u.W(2) + 4 * u.G, u.listHeight(), rows, long(b->currentCategory->number) - 1,
                                  0x30000, 0);
  freeGadgetList(rows);
  if (!b->categoryList) return false;
  setShortcut(b->categoryPanel, b->categoryList, COMMAND_KEY + 0x67);
  drawStyleGrid(b);
  return true;
}

bool buildCollapsed(StyleBrowser* b, VgHandle parent) {
  const Units u;
  const int32_t rowH = u.F + u.A + 4;
  if (!createBrowserPanel(b->mainPanel, parent, b->stripRect, 0x900)) return false;
  vgCreatePanel(b->mainPanel, u.W(6) + 2, u.W(6) + 2, u.G + 2 * u.W(6) + 4, b->stripRect[3] - 2 * (u.W(6) + 2),
                0x40, 0, 0);
  const int32_t row1 = 2 * u.W(6) + 4, row2 = row1 + rowH + u.W(4);
  b->placementButton =
      imageButton(b->mainPanel, 2 * u.W(6) + 4, row2, u.G, rowH, toolkitImage(0x14), COMMAND_KEY + 0x79, 2100);
  b->collapseButton =
      imageButton(b->mainPanel, 2 * u.W(6) + 4, row1, u.G, rowH, toolkitImage(0x2B), COMMAND_KEY + 0x78, 2101);
  return b->placementButton && b->collapseButton;
}

bool sameStyle(const TitleChar* a, const TitleChar* b) {
  return a->uniqueId == b->uniqueId && std::strcmp(a->styleCategory, b->styleCategory) == 0;
}

}  // namespace

uint32_t scanStyleBrowserLibrary(StyleBrowser* b, const char* categoryName, const TitleChar* currentStyle) {
  freeLists(b);
  b->currentCategory = scanLibraryCategories(stylesFolder(), &b->categories, categoryName, 1);
  if (!b->currentCategory) b->currentCategory = reinterpret_cast<LibraryCategory*>(getFirstNode(&b->categories));
  if (!b->currentCategory) {
    loggerMessage(3, kLineNoCategory, kSource, TITLE_MODULE, " ");
    return 0;
  }
  const uint16_t side = uint16_t(browserThumbnailSide());
  b->selectedEntry = scanStyleLibrary(b->currentCategory->name, &b->entries, currentStyle, side, side);
  return 1;
}

NodeList* buildStyleBrowserCategoryList(StyleBrowser* b) {
  auto* list = static_cast<NodeList*>(std::malloc(sizeof(NodeList)));
  if (!list) return nullptr;
  initList(list);
  appendCategoryRows(&b->categories, list);
  return list;
}

uint32_t createStyleBrowser(StyleBrowser* b, VgHandle parent, TitleChar* current) {
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  std::memset(ext, 0, sizeof *ext);
  if (!scanStyleBrowserLibrary(b, current ? current->styleCategory : nullptr, current)) {
    vgFreeGadExt(ext);
    return 0;
  }
  const Units u;
  const int32_t rows = u.listHeight();
  const int32_t mainH = 3 * u.W(4) + 4 * (u.A + 6 + u.F + u.W(6));
  const int32_t mainY = b->placement ? u.T : u.B - 3 * u.W(4) - 4 * (u.F + u.W(6) + u.A) - 23;
  const int32_t catW = 3 * u.W(2) + 4 * (u.G + 2 + u.W(6));
  const int32_t catH = u.A + 4 * (u.W(6) + 3) + u.F + rows + u.W(4);
  const int32_t catY = b->placement ? u.T + mainH
                                    : u.B - 4 * (u.F + 2 * u.W(6) + u.A) - rows - 4 * u.W(4) - u.A - u.F - 35;
  setBrowserRect(b->categoryRect, u.R - catW, catY, catW, catH);
  bool built;
  if (b->collapsed) {
    const int32_t h = u.W(4) + 2 * (u.A + 8 + u.F + 2 * u.W(6));
    setBrowserRect(b->stripRect, u.L, mainY + mainH - h, u.G + 2 * (2 * u.W(6) + 4), h);
    built = buildCollapsed(b, parent);
  } else {
    setBrowserRect(b->stripRect, u.L, mainY, u.V, mainH);
    built = buildExpanded(b, parent, current);
  }
  if (!built) {
    closeStyleBrowser(b);
    vgFreeGadExt(ext);
    return 0;
  }
  refreshStyleBrowser(b, currentBox);
  b->stripRegion = registerPanelRegion(b->stripRect);
  if (!b->collapsed) b->categoryRegion = registerPanelRegion(b->categoryRect);
  vgFreeGadExt(ext);
  return 1;
}

void closeStyleBrowser(StyleBrowser* b) {
  if (!b) return;
  removeBrowserRegion(b->stripRegion);
  removeBrowserRegion(b->categoryRegion);
  removeBrowserPanel(b->mainPanel);
  removeBrowserPanel(b->categoryPanel);
  b->stripPanel = b->sideButtonFrame = b->okButtonFrame = b->categoryListFrame = 0;
  b->placementButton = b->collapseButton = b->stripScroller = b->categoryList = 0;
  b->editButton = b->deleteButton = b->okButton = 0;
  if (screenImage) {
    showImageRect(screenImage, b->stripRect[0], b->stripRect[1], b->stripRect[2], b->stripRect[3]);
    showImageRect(screenImage, b->categoryRect[0], b->categoryRect[1], b->categoryRect[2], b->categoryRect[3]);
  }
  freeLists(b);
}

void drawStyleBrowserTitle(StyleBrowser* b, const XCHAR* styleName) {
  if (!expanded(b)) return;
  std::u16string title = editorString(1100);
  // A stored name fills its 16 units without an end mark.
  for (size_t i = 0; styleName && i < 16 && styleName[i]; ++i) title += styleName[i];
  drawBrowserTitle(b->mainPanel, b->stripPanel, title.c_str());
}

void drawStyleGrid(StyleBrowser* b) {
  if (!expanded(b)) return;
  const Units u;
  vgDrawBoxNew(b->stripPanel, u.W(6) + 2, u.W(6) + 2, u.avail + u.W(6) + 5, u.S + u.W(6) + 9, 0, 5, 0, 0);
  const int32_t first = scrollerPosition(b) + 1;
  auto* entry = reinterpret_cast<LibraryEntry*>(getNthNode(&b->entries, first));
  for (int32_t i = 0; i < u.N && entry; ++i, entry = reinterpret_cast<LibraryEntry*>(getNextNode(&entry->link))) {
    const int32_t x = u.W(6) + 6 + i * u.step, y = u.W(6) + 6;
    if (entry == b->selectedEntry) drawThumbnailFrame(b->stripPanel, x, y);
    if (entry->thumbnail) vgWriteImage(b->stripPanel, entry->thumbnail, x, y);
  }
}

uint32_t pickStyleGridEntry(StyleBrowser* b, int32_t x, int32_t y) {
  if (!expanded(b)) return 0;
  const Units u;
  const int32_t lx = x - u.L - 4 * u.W(6) - u.G - u.W(20) - 8;
  const int32_t ly = y - b->stripRect[1] - 2 * u.W(6) - u.F - u.A - u.W(4) - 10;
  if (lx < 0 || lx >= u.V - 4 * u.G - 2 * (u.W(20) + 4 * u.W(6) + u.W(2) + 8) || ly < 0 || ly > u.S) return 0;
  if (u.step <= 0) return 0;
  const int32_t number = (lx - 2 * u.gap - 2) / u.step + scrollerPosition(b) + 1;
  if (number == selectedNumber(b)) return 0;
  auto* entry = reinterpret_cast<LibraryEntry*>(getNthNode(&b->entries, number));
  if (!entry) return 0;
  b->selectedEntry = entry;
  drawStyleGrid(b);
  return 1;
}

uint32_t loadSelectedStyle(StyleBrowser* b, TitleChar* target) {
  if (!b->selectedEntry || !b->currentCategory || !target) return 0;
  TitleChar* style = loadStyleFromLibrary(b->currentCategory->name, b->selectedEntry->name);
  if (!style) return 0;
  copyStylePart(style, target);
  drawStyleBrowserTitle(b, style->displayName);
  setDeleteEnabled(b, b->selectedEntry->protectedStyle == 0);
  freeTitleChar(style);
  return 1;
}

uint32_t deleteSelectedStyle(StyleBrowser* b, TitleChar* currentStyle) {
  LibraryEntry* entry = b->selectedEntry;
  if (!entry || !b->currentCategory) return 0;
  // The disabled button is not the only way in: a protected style stays.
  if (entry->protectedStyle != 0) return 0;
  // The files are those of the category the entry was listed from, which the
  // category list may have moved away from the current style's.
  const std::string category = b->currentCategory->name;
  const char* root = qn::homeRoot();
  if (root && storedNameIsSafe(category.c_str()) && storedNameIsSafe(entry->name) && !category.empty() &&
      entry->name[0]) {
    const std::string base = std::string(root) + stylesFolder() + category + "/" + entry->name;
    // Generation 3 names a style by its ".ucn": it goes too, or the scanner
    // would list the style again without its style file.
    for (const char* extension : {".stl", ".pic", ".uci", ".ucn"}) std::remove((base + extension).c_str());
  }
  removeNode(&b->entries, &entry->link);
  if (entry->thumbnail) vgFreeImage(entry->thumbnail);
  std::free(entry);
  b->selectedEntry = nullptr;
  changeStyleCategory(b, category.c_str(), currentStyle);
  refreshStyleBrowser(b, currentBox);
  return 1;
}

void changeStyleCategory(StyleBrowser* b, const char* categoryName, const TitleChar* currentStyle) {
  scanStyleBrowserLibrary(b, categoryName, currentStyle);
  if (!expanded(b)) return;
  const Units u;
  vgChangeElement(b->stripPanel, b->stripScroller, kScrollerMaximum,
                  uintptr_t(std::max(0, int32_t(countNodes(&b->entries)) - u.N)), 0);
  vgChangeElement(b->stripPanel, b->stripScroller, kScrollerValue,
                  uintptr_t(b->selectedEntry ? std::max(0, selectedNumber(b) - u.N) : 0), 0);
  drawStyleGrid(b);
}

void refreshStyleBrowser(StyleBrowser* b, TitleBox* box) {
  if (!expanded(b)) return;
  if (b->currentCategory)
    vgChangeElement(b->categoryPanel, b->categoryList, kListCurrentLine, b->currentCategory->number - 1, 0);
  if (countNodes(&b->entries) == 0)
    setDeleteEnabled(b, false);
  else
    syncStyleBrowserSelection(b, box);
}

void syncStyleBrowserSelection(StyleBrowser* b, TitleBox* box) {
  if (!box) return setDeleteEnabled(b, false);
  TitleChar* cursor = box->cursor;
  if (!cursor) {
    loggerMessage(3, kLineNoCursor, kSource, TITLE_MODULE, " ");
    return setDeleteEnabled(b, false);
  }
  const TitleChar* reference = cursor;
  if (markAnchor && markAnchor != cursor) {
    TitleChar* first = reinterpret_cast<TitleChar*>(getNextNode(markBackward ? &cursor->link : &markAnchor->link));
    const TitleChar* last = markBackward ? markAnchor : cursor;
    if (first) reference = first;
    for (TitleChar* ch = first; ch; ch = reinterpret_cast<TitleChar*>(getNextNode(&ch->link))) {
      if (!sameStyle(ch, reference)) {
        b->selectedEntry = nullptr;
        drawStyleGrid(b);
        drawStyleBrowserTitle(b, nullptr);
        return setDeleteEnabled(b, false);
      }
      if (ch == last) break;
    }
  }
  drawStyleBrowserTitle(b, cursor->displayName);
  if (b->currentCategory && std::strcmp(b->currentCategory->name, reference->styleCategory) == 0) {
    for (Node* n = getFirstNode(&b->entries); n; n = getNextNode(n)) {
      auto* entry = reinterpret_cast<LibraryEntry*>(n);
      if (entry->styleId != reference->uniqueId) continue;
      if (entry != b->selectedEntry) {
        b->selectedEntry = entry;
        drawStyleGrid(b);
      }
      return setDeleteEnabled(b, entry->protectedStyle == 0);
    }
  }
  if (b->selectedEntry) {
    b->selectedEntry = nullptr;
    drawStyleGrid(b);
  }
  setDeleteEnabled(b, false);
}
