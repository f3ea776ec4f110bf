// The style, texture and overlay libraries below the installation root: each
// root holds category folders, each beside its display-name file
// "<category>.uci"; the scanners turn a root or a category folder into sorted
// lists that the browsers and the style tab show.
#pragma once

#include <cstdint>

#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "records.h"
#include "xchar.h"

constexpr const char* TEXTURE_LIBRARY_ROOT = "/programs/lettrino/textures/";
constexpr const char* OVERLAY_LIBRARY_ROOT = "/programs/lettrino/overlay/";

constexpr size_t LIBRARY_NAME_SIZE = 128;
constexpr size_t LIBRARY_PATH_SIZE = 2048;
constexpr size_t STYLE_DISPLAY_NAME_SIZE = 16;

// One category of a library root; malloc'd, freed by the list's owner with free.
struct LibraryCategory {
  Node link;
  uint32_t number;  // 1-based position in the sorted list
  char name[LIBRARY_NAME_SIZE];
  XCHAR displayName[LIBRARY_NAME_SIZE];
  uint32_t isSystem;  // the folder holds a "systemdir" marker
};

// One item of a category (or, appended, of several); freed by freeLibraryEntries.
struct LibraryEntry {
  Node link;
  uint32_t number;  // 1-based; browsers use number - 1 as the row or cell
  // Pictures: the file name with its extension; styles: the base name.
  char name[LIBRARY_NAME_SIZE];
  GuiImage* thumbnail;  // owned; null for style scans without thumbnails
  XCHAR displayName[STYLE_DISPLAY_NAME_SIZE];
  uint32_t protectedStyle;  // the stored style's first style word
  uint32_t styleId;         // the stored style's unique id
};

// Appends the categories of root (system ones only when asked) and sorts the
// whole list; the appended category named nameToFind, or null.
LibraryCategory* scanLibraryCategories(const char* root, NodeList* list, const char* nameToFind,
                                       uint32_t includeSystem);
// By display name, equal names in their order; in generation 3 "default_0000"
// then "user_0000" in front. Renumbers from 1.
void sortLibraryCategories(NodeList* list);

// Appends the pictures of the category whose name contains extension, each
// with a thumbnail of width x height, and sorts the list; the 0-based
// position of the entry named nameToFind, or -1.
int32_t scanImageLibrary(const char* root, NodeList* list, const LibraryCategory* category, const char* nameToFind,
                         uint16_t width, uint16_t height, const char* extension);

// Appends the styles of the category of the running generation's styles root
// and sorts the list. Width 0 scans the name files only. In generation 3 the
// entry whose style id is currentStyle's unique id, else null.
LibraryEntry* scanStyleLibrary(const char* category, NodeList* list, const TitleChar* currentStyle, uint16_t width,
                               uint16_t height);
// The same, but the category's styles, sorted among themselves and numbered
// on from the list's count, follow the entries already in the list.
LibraryEntry* appendStyleLibrary(const char* category, NodeList* list, const TitleChar* currentStyle, uint16_t width,
                                 uint16_t height);

// Byte-wise by name, equal names in their order; numbered from 1, or (the
// appended form) from the number the first node carried before.
void sortLibraryEntries(NodeList* list);
void sortAppendedLibraryEntries(NodeList* list);
// Empties the list, freeing each entry with its thumbnail.
void freeLibraryEntries(NodeList* list);

// ---- Lists handed to the toolkit's popups, list views and grids ----

// A zeroed element of the kind; null when it cannot be allocated.
GadgetListElement* newGadgetListElement(uint32_t kind);
// A malloc'd copy of the wide text, or null.
XCHAR* copyGadgetText(const XCHAR* text);
// One text row with user data (kind 0x109) per category: its display name,
// and its folder name as the data; an allocation failure ends the rows there.
void appendCategoryRows(const NodeList* categories, NodeList* list);
// Frees the element with the text and user-data copies it owns.
void freeGadgetListElement(GadgetListElement* element);
// Frees a list of the library panels' list builders: every element with its
// copies, then the malloc'd list head.
void freeGadgetList(NodeList* list);
