// The page list and TitlePageFormat.
#include "titlepage.h"

#include <cstdlib>
#include <vector>

#include "editorutil.h"
#include "logger.h"
#include "recordcodec.h"
#include "redraw.h"
#include "storedstream.h"
#include "titlebox.h"

namespace {

using namespace storedstream;

constexpr const char* kSource = "src\\page";

// The cast back from a list node works only while link sits at the very start of TitleBox; moving
// that member would break every list walk here. pageOf needs the same of TitlePage.
TitleBox* boxOf(Node* node) { return reinterpret_cast<TitleBox*>(node); }
TitlePage* pageOf(Node* node) { return reinterpret_cast<TitlePage*>(node); }

void appendBox(TitlePage* page, TitleBox* box) {
  appendNodeWithData(&page->boxes, &box->link, reinterpret_cast<uintptr_t>(box));
}

}  // namespace

// The page starts zeroed, so it has no current box. With a null list it stays unlinked and belongs
// to the caller, which is how duplicateCurrentPage uses it.
TitlePage* allocTitlePage(NodeList* list) {
  auto* page = static_cast<TitlePage*>(std::calloc(1, sizeof(TitlePage)));
  if (!page) return nullptr;
  initList(&page->boxes);
  if (list) appendNodeWithData(list, &page->link, reinterpret_cast<uintptr_t>(page));
  return page;
}

void freeBoxList(NodeList* boxes) {
  if (!boxes) return;
  while (Node* n = removeFirstNode(boxes)) freeTitleBox(boxOf(n));
}

// Frees the boxes along with the page but does not unlink the page, so a page that is in a list
// has to be removed from it first, as freePageList does.
void freeTitlePage(TitlePage* page) {
  if (!page) return;
  freeBoxList(&page->boxes);
  if (page == currentPage) currentPage = nullptr;
  std::free(page);
}

void freePageList(NodeList* pages) {
  if (!pages) return;
  while (Node* n = removeFirstNode(pages)) freeTitlePage(pageOf(n));
}

int32_t writeTitlePage(FILE* stream, TitlePage* page) {
  if (!stream || !page) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  qn::ByteWriter record(TITLE_PAGE_STORED_SIZE);
  writeTitlePage(record, *page);
  // Stored as a 1-based position because a pointer means nothing in a file; readTitlePage matches
  // it against i + 1.
  const uint32_t currentPosition =
      getNodePosition(&page->boxes, page->currentBox ? &page->currentBox->link : nullptr);
  if (!writeWord(stream, PAGE_MAGIC) ||
      !writeExact(stream, record.data(), record.size()) ||
      !writeWord(stream, currentPosition) || !writeWord(stream, countNodes(&page->boxes)))
    return 0;
  BusyPointer busy;
  for (Node* n = getFirstNode(&page->boxes); n; n = getNextNode(n))
    if (!writeTitleBox(stream, boxOf(n))) return 0;
  return 1;
}

// Returns an unlinked page that the caller owns. One unreadable box fails the whole page, and the
// boxes read before it are released with it.
TitlePage* readTitlePage(TitleDocument* doc, const TitleDocument* stored, FILE* stream, uint32_t startFlags) {
  uint32_t magic;
  if (!stream) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  if (!readWord(stream, magic) || (magic != PAGE_MAGIC && magic != PAGE_MAGIC_V2)) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  auto* page = static_cast<TitlePage*>(std::calloc(1, sizeof(TitlePage)));
  if (!page) return nullptr;
  std::vector<uint8_t> record(TITLE_PAGE_STORED_SIZE);
  qn::ByteReader in(record.data(), record.size());
  uint32_t currentPosition = 0;
  uint32_t count = 0;
  if (!readExact(stream, record.data(), record.size()) || !readTitlePage(in, *page) ||
      !readWord(stream, currentPosition) || !readWord(stream, count)) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    // Plain free, because the box list is not initialised until further down and freeTitlePage
    // would walk it.
    std::free(page);
    return nullptr;
  }
  page->currentBox = nullptr;
  initList(&page->boxes);
  {
    BusyPointer busy;
    // Every box costs at least its stored record, so a count beyond what the
    // stream holds ends at the first short read.
    for (uint32_t i = 0; i < count; ++i) {
      TitleBox* box = readTitleBox(doc, stored, stream);
      if (!box) {
        loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
        freeTitlePage(page);
        return nullptr;
      }
      // Stacking follows the order in the file: the first box gets -1, the second -2, as
      // allocTitleBox numbers them. The 64-bit step keeps a large i from overflowing.
      box->z = int32_t(-1 - int64_t(i));
      appendBox(page, box);
      // Position 3 matches at i = 2. A position of 0 or one past the count matches no box, and the
      // last box read is then taken below.
      if (i + 1 == currentPosition) page->currentBox = box;
      // The rest of the page stays unread: the caller reads nothing more.
      if (startFlags & START_FLAG_FIRST_ONLY) break;
    }
  }
  if (!page->currentBox) page->currentBox = boxOf(getLastNode(&page->boxes));
  return page;
}

int32_t setCurrentPage(TitlePage* oldPage, TitlePage* newPage) {
  if (!newPage) return 0;
  // The selection has to be saved before currentBox is replaced further down, or the old page
  // would forget which box was being edited. oldPage must still be allocated; null skips this.
  if (oldPage) oldPage->currentBox = currentBox;
  currentPage = newPage;
  {
    BusyPointer busy;
    redrawAllBoxes();
  }
  currentBox = newPage->currentBox ? newPage->currentBox : boxOf(getLastNode(&newPage->boxes));
  if (currentBox && currentBox->cursor)
    copyToCurrentAttributes(currentBox->cursor);
  else
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  return 1;
}

// With pages A B C and B current, C is looked up first, removal leaves A C, and inserting after C
// gives A C B. The last page stays where it is.
void moveCurrentPageLater() {
  if (!currentDocument || !currentPage) return;
  NodeList* pages = &currentDocument->pages;
  Node* next = getNextNode(&currentPage->link);
  if (!next) return;
  if (!removeNode(pages, &currentPage->link)) return;
  insertNodeAfter(pages, next, &currentPage->link);
}

// Moves the page behind its predecessor's predecessor: with A B C and C current, the anchor is A
// and the result is A C B.
void moveCurrentPageEarlier() {
  if (!currentDocument || !currentPage) return;
  NodeList* pages = &currentDocument->pages;
  Node* previous = getPreviousNode(&currentPage->link);
  if (!previous) return;
  // Null when the predecessor is first: the page then goes to the head.
  Node* anchor = getPreviousNode(previous);
  if (!removeNode(pages, &currentPage->link)) return;
  insertNodeAfter(pages, anchor, &currentPage->link);
}

// The copy is not linked into the document; the caller has to insert or free it. Boxes are
// appended in source order, and the copy of the current box becomes the copy's current box.
TitlePage* duplicateCurrentPage(TitleDocument* doc) {
  TitlePage* source = currentPage;
  if (!source) return nullptr;
  TitlePage* copy = allocTitlePage(nullptr);
  if (!copy) return nullptr;
  BusyPointer busy;
  for (Node* n = getFirstNode(&source->boxes); n; n = getNextNode(n)) {
    TitleBox* box = duplicateTitleBox(doc, boxOf(n));
    if (!box) {
      freeTitlePage(copy);
      return nullptr;
    }
    appendBox(copy, box);
    if (boxOf(n) == source->currentBox) copy->currentBox = box;
  }
  if (!copy->currentBox) copy->currentBox = boxOf(getLastNode(&copy->boxes));
  return copy;
}
