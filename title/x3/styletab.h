// The lists behind the styles tab of the full main panel: the generation-3
// style library's categories and the style entries shown in the thumbnail
// grid, the popup list of categories, deleting a style's files, and a picked
// style copied into the editor's current attributes.
#pragma once

#include <cstdint>

#include "fullmainpanel.h"
#include "libraryscan.h"

// Rebuilds the category list and the entries of the category named
// categoryName (else the second of the list); 0 when there is none (logged).
uint32_t scanStyleTabLibrary(FullMainPanel* panel, const char* categoryName, const TitleChar* currentStyle);
// Shows the category at the 0-based index in the grid.
void showStyleTabCategory(FullMainPanel* panel, int32_t index);
// Shows the styles of every category, one category after the other.
void showAllStyleTabStyles(FullMainPanel* panel);
// Row 0 for all categories, then one row per category carrying its folder
// name; null when the list head cannot be allocated.
NodeList* buildStyleCategoryPopupList(FullMainPanel* panel);
// One image cell per entry with a thumbnail, pointing to it (the entries keep
// their images; the caller frees the cells with free).
void appendThumbnailCells(const NodeList* entries, NodeList* cells);
// Deletes the selected style's four files and shows the lists again.
void deleteStyleTabStyle(FullMainPanel* panel);
// The style part of a character (its first style word up to its size) over
// the target's, which drops its rendered image and glyph maps and keeps its
// own extension, taking the style's extension content when both have one.
void copyStylePart(const TitleChar* style, TitleChar* target);
// Copies the preset's style part and effects into target, keeping the
// target's font when the settings say so, and maps old category names.
void applyStylePreset(const TitleChar* preset, TitleChar* target);

// The styles tab on the user panel P of the given width (the cursor
// character of box supplies the category and the style to select).
void buildStylesTab(FullMainPanel* panel, TitleBox* box, VgHandle P, int32_t userWidth);
// The name of the grid's selected style and the delete button's state.
void refreshStylesTab(FullMainPanel* panel, VgHandle P);
// Handles a message of the styles tab's gadgets; false when it is none of them.
bool handleStylesTab(FullMainPanel* panel, uint32_t id, int32_t value);
// The styles tab's reset: the first style of the first category.
void resetStylesTab(FullMainPanel* panel);
// 1 when the two characters look the same (fonts, sizes and style identity
// aside), else 0; 0 when either lacks its extension.
uint32_t sameStyleLook(const TitleChar* a, const TitleChar* b);
