// The page list of a title: pages, the current page and its reordering,
// copies, and TitlePageFormat, the stored form of a page inside title
// document files and archives.
//
// TitlePageFormat, in this order:
//   u32 PAGE_MAGIC (older pages carry PAGE_MAGIC_V2, read the same way)
//   the 432-byte TitlePage record
//   u32 1-based position of the current box, 0 without one
//   u32 box count
//   each box in list order in TitleBoxFormat (titlebox.h)
#pragma once

#include <cstdint>
#include <cstdio>

#include "editorstate.h"
#include "records.h"

constexpr uint32_t PAGE_MAGIC = 0x9E700303;
constexpr uint32_t PAGE_MAGIC_V2 = 0x9E700302;

// A zeroed page with an empty box list, appended to list when one is given.
TitlePage* allocTitlePage(NodeList* list);
void freeBoxList(NodeList* boxes);
void freeTitlePage(TitlePage* page);
void freePageList(NodeList* pages);

// 1, or 0 at the first failed write.
int32_t writeTitlePage(FILE* stream, TitlePage* page);
// A new unlinked page read from stream, or null; doc is the live document,
// stored the document stored in the same file (see readTitleBox).
TitlePage* readTitlePage(TitleDocument* doc, const TitleDocument* stored, FILE* stream, uint32_t startFlags);

// Makes newPage the current page and draws it; 0 for a null new page.
int32_t setCurrentPage(TitlePage* oldPage, TitlePage* newPage);
void moveCurrentPageLater();
void moveCurrentPageEarlier();
// A new unlinked copy of currentPage with copies of its boxes, or null.
TitlePage* duplicateCurrentPage(TitleDocument* doc);
