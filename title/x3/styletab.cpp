#include "styletab.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editorstate.h"
#include "logger.h"
#include "qncommon/homepath.h"
#include "recordcodec.h"
#include "stylefile.h"
#include "titlebox.h"
#include "xchar.h"

namespace {

constexpr const char* kSource = "src\\x3FullMainPanel";
constexpr int kLineNoCategory = 526;
constexpr int kLineNoSuchCategory = 543;
constexpr uint32_t kAllCategoriesString = 4670;
constexpr uint32_t kTextRow = 0x101;
constexpr uint32_t kImageCell = 0x210;

// Category folders of older libraries and the names they have now.
constexpr const char* kRenamedCategories[][2] = {
    {"Eigene_0000", "user_0000"},   {"Elemente_0000", "elements_0000"}, {"Holz_0000", "wood_0000"},
    {"Metall_0000", "metal_0000"},  {"Natur_0000", "nature_0000"},      {"Spezial_0000", "special_0000"},
    {"Stein_0000", "stone_0000"},   {"Rahmen_0000", "default_0000"},
};

const TitleChar* cursorChar() { return currentBox ? currentBox->cursor : nullptr; }

LibraryCategory* categoryAt(FullMainPanel* panel, int32_t position) {
  return reinterpret_cast<LibraryCategory*>(getNthNode(&panel->categoryList, position));
}

void freeCategories(NodeList* list) {
  while (Node* n = removeFirstNode(list)) std::free(n);
}

// Hands the thumbnails of the shown entries to the grid, cell 0 current.
void refillGrid(FullMainPanel* panel) {
  NodeList cells;
  initList(&cells);
  appendThumbnailCells(&panel->styleEntries, &cells);
  const VgHandle user = fullMainUserPanel(panel);
  vgChangeElement(user, panel->styleGrid, 0x3B, reinterpret_cast<uintptr_t>(&cells), 0);
  vgChangeElement(user, panel->styleGrid, 6, 0, 1);
  while (Node* n = removeFirstNode(&cells)) std::free(n);
}

}  // namespace

void appendThumbnailCells(const NodeList* entries, NodeList* cells) {
  for (Node* n = getFirstNode(entries); n; n = getNextNode(n)) {
    const auto* entry = reinterpret_cast<const LibraryEntry*>(n);
    if (!entry->thumbnail) continue;
    GadgetListElement* cell = newGadgetListElement(kImageCell);
    if (!cell) break;
    cell->item = entry->thumbnail;
    appendNodeWithData(cells, &cell->link, reinterpret_cast<uintptr_t>(cell));
  }
}

uint32_t scanStyleTabLibrary(FullMainPanel* panel, const char* categoryName, const TitleChar* currentStyle) {
  freeLibraryEntries(&panel->styleEntries);
  freeCategories(&panel->categoryList);
  panel->selectedStyle = nullptr;
  panel->currentCategory = scanLibraryCategories(X3_STYLES_FOLDER, &panel->categoryList, categoryName, 1);
  if (!panel->currentCategory) panel->currentCategory = categoryAt(panel, 2);
  if (!panel->currentCategory) {
    loggerMessage(3, kLineNoCategory, kSource, TITLE_MODULE, " ");
    return 0;
  }
  panel->selectedStyle = scanStyleLibrary(panel->currentCategory->name, &panel->styleEntries, currentStyle,
                                          static_cast<uint16_t>(panel->thumbWidth),
                                          static_cast<uint16_t>(panel->thumbHeight));
  return 1;
}

void showStyleTabCategory(FullMainPanel* panel, int32_t index) {
  freeLibraryEntries(&panel->styleEntries);
  panel->selectedStyle = nullptr;
  panel->currentCategory = index >= 0 ? categoryAt(panel, index + 1) : nullptr;
  if (!panel->currentCategory)
    loggerMessage(3, kLineNoSuchCategory, kSource, TITLE_MODULE, " ");
  else
    panel->selectedStyle = scanStyleLibrary(panel->currentCategory->name, &panel->styleEntries, cursorChar(),
                                            static_cast<uint16_t>(panel->thumbWidth),
                                            static_cast<uint16_t>(panel->thumbHeight));
  refillGrid(panel);
}

void showAllStyleTabStyles(FullMainPanel* panel) {
  panel->selectedStyle = nullptr;
  panel->currentCategory = nullptr;
  freeLibraryEntries(&panel->styleEntries);
  for (Node* n = getFirstNode(&panel->categoryList); n; n = getNextNode(n)) {
    auto* category = reinterpret_cast<LibraryCategory*>(n);
    if (LibraryEntry* match = appendStyleLibrary(category->name, &panel->styleEntries, cursorChar(),
                                                 static_cast<uint16_t>(panel->thumbWidth),
                                                 static_cast<uint16_t>(panel->thumbHeight))) {
      panel->selectedStyle = match;
      panel->currentCategory = category;
    }
  }
  refillGrid(panel);
}

NodeList* buildStyleCategoryPopupList(FullMainPanel* panel) {
  auto* list = static_cast<NodeList*>(std::malloc(sizeof(NodeList)));
  if (!list) return nullptr;
  initList(list);
  GadgetListElement* all = newGadgetListElement(kTextRow);
  if (!all) return list;
  all->item = copyGadgetText(editorString(kAllCategoriesString));
  if (!all->item) {
    freeGadgetListElement(all);
    return list;
  }
  appendNodeWithData(list, &all->link, reinterpret_cast<uintptr_t>(all));
  appendCategoryRows(&panel->categoryList, list);
  return list;
}

void deleteStyleTabStyle(FullMainPanel* panel) {
  LibraryEntry* entry = panel->selectedStyle;
  const LibraryCategory* category = panel->currentCategory;
  const char* root = qn::homeRoot();
  if (!entry || !category || !root) return;
  // Both names came from folder listings; a name that could step out of the
  // library is not joined into a path.
  if (storedNameIsSafe(category->name) && storedNameIsSafe(entry->name) && category->name[0] && entry->name[0]) {
    const std::string base = std::string(root) + X3_STYLES_FOLDER + category->name + "/" + entry->name;
    for (const char* extension : {".stl", ".pic", ".uci", ".ucn"}) std::remove((base + extension).c_str());
  }
  removeNode(&panel->styleEntries, &entry->link);
  panel->selectedStyle = nullptr;

  const VgHandle user = fullMainUserPanel(panel);
  uintptr_t index = 0;
  vgGetElementInfo(user, panel->styleCategoryPopup, 0x1C, &index);
  if (index == 0) {
    showAllStyleTabStyles(panel);
    vgChangeElement(user, panel->styleGrid, 0xAB, 0, 1);
  } else {
    vgChangeElement(user, panel->styleGrid, 0xAB, 0, 1);
    showStyleTabCategory(panel, static_cast<int32_t>(index) - 1);
  }
  // The grid shows the entry's thumbnail until it has been given the new
  // cells, so the image goes only now.
  if (entry->thumbnail) vgFreeImage(entry->thumbnail);
  std::free(entry);
}

void copyStylePart(const TitleChar* style, TitleChar* target) {
  if (target->charImage) opFreeImage(target->charImage);
  target->charImage = nullptr;
  if (target->glyphMaps) freeGlyphMaps(target->glyphMaps);
  target->glyphMaps = nullptr;
  TitleCharExt* ownExtension = target->extension;
  constexpr size_t from = offsetof(TitleChar, legacyWord);
  constexpr size_t to = offsetof(TitleChar, size);
  std::memcpy(reinterpret_cast<uint8_t*>(target) + from, reinterpret_cast<const uint8_t*>(style) + from, to - from);
  target->extension = ownExtension;
  if (ownExtension && style->extension) *ownExtension = *style->extension;
}

void applyStylePreset(const TitleChar* preset, TitleChar* target) {
  if (!preset || !target) return;
  const bool keepFont = editorSettings.keepFont == 1;
  XCHAR font[std::size(TitleChar{}.fontName)];
  if (keepFont) std::memcpy(font, target->fontName, sizeof font);
  copyStylePart(preset, target);

  for (const auto& row : kRenamedCategories) {
    if (std::strcmp(target->styleCategory, row[0]) == 0) {
      std::memset(target->styleCategory, 0, sizeof target->styleCategory);
      std::strcpy(target->styleCategory, row[1]);
      break;
    }
  }
  if (keepFont) std::memcpy(target->fontName, font, sizeof font);
}
