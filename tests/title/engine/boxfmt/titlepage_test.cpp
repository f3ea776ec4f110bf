// Pages: the page list, the current page, copies, and TitlePageFormat
// checked against the Python reader and writer.
#include "titlepage.h"

#include <memory>

#include "boxfixture.h"
#include "qnvelmgui_driver.h"
#include "title/engine/recordfields.h"
#include "titlebox.h"

namespace {

// Pages from readTitlePage and duplicateCurrentPage come back outside a page list, so the test has
// to free them. The pointer does so even when an ASSERT leaves the test body early. Pages made by
// pageWith belong to live_.pages and must not be put in a PagePtr, or they would be freed twice.
struct PageDeleter {
  void operator()(TitlePage* page) const { freeTitlePage(page); }
};
using PagePtr = std::unique_ptr<TitlePage, PageDeleter>;

// Positions count from 1. The cast works because the list node sits at the start of each record.
TitleBox* boxAt(TitlePage* page, int n) { return reinterpret_cast<TitleBox*>(getNthNode(&page->boxes, n)); }
TitlePage* pageAt(NodeList* pages, int n) { return reinterpret_cast<TitlePage*>(getNthNode(pages, n)); }
TitleChar* lastChar(TitleBox* box) { return reinterpret_cast<TitleChar*>(getLastNode(&box->characters)); }

class Pages : public TitleFiles {
 protected:
  void SetUp() override {
    TitleFiles::SetUp();
    initList(&live_.pages);
    templ_ = allocTitleChar(nullptr);
  }
  void TearDown() override {
    // Freeing the list also clears currentPage and currentBox, so the globals don't carry dangling
    // pointers into the next test.
    freePageList(&live_.pages);
    freeTitleChar(templ_);
    TitleFiles::TearDown();
  }

  // A page of the live document with one box per text.
  TitlePage* pageWith(const std::vector<const char16_t*>& texts) {
    TitlePage* page = allocTitlePage(&live_.pages);
    for (const char16_t* text : texts) EXPECT_NE(allocTitleBox(&live_, page, text, templ_, 0, 0, 120, 40), nullptr);
    return page;
  }

  // EXPECT is used because ASSERT needs a function that returns void. An empty pointer means that
  // the read failed.
  PagePtr readFile(const std::string& file, uint32_t startFlags = 0) {
    FILE* f = std::fopen(file.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    PagePtr page(readTitlePage(&live_, &stored_, f, startFlags));
    std::fclose(f);
    return page;
  }

  // The boxes are finished JSON objects, while fields is the inside of an object, such as
  // "lastTab": 4. The current position is 1-based, with 0 for no stored choice.
  static std::string jsonPage(uint32_t magic, uint32_t current, const std::vector<std::string>& boxes,
                              const std::string& fields = "") {
    std::string list;
    for (const std::string& b : boxes) list += (list.empty() ? "" : ", ") + b;
    return R"({"format": "page", "magic": )" + std::to_string(magic) + R"(, "fields": {)" + fields +
           R"(}, "current": )" + std::to_string(current) + R"(, "boxes": [)" + list + "]}";
  }
  // A stored box whose x tells which one it is.
  static std::string jsonBoxNamed(int x, int z = 0) {
    // Box 2 gets x 2 and the letter c. Each box holds exactly two characters, which the byte count
    // in the first-only test depends on.
    return jsonBox(BOX_MAGIC, R"("x": )" + std::to_string(x) + R"(, "z": )" + std::to_string(z), 0,
                   {jsonChar(0xE004, 6400), jsonChar('a' + x, 6400)});
  }

  TitleChar* templ_ = nullptr;
};

TEST_F(Pages, WrittenPageReadsTheSameInPython) {
  setMode(1, 0);
  TitlePage* page = pageWith({u"one", u"two", u"three"});
  page->lastTab = 3;
  // Marking both ends of the reserved bytes shows that the whole array is stored.
  page->reserved[0] = 0x5A;
  page->reserved[395] = 0xA5;
  boxAt(page, 2)->x = 77;
  page->currentBox = boxAt(page, 2);
  const std::string file = path("page.bin");
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_EQ(writeTitlePage(f, page), 1);
  // Closing flushes the buffered bytes, which must be on disk before Python opens the file.
  std::fclose(f);

  FieldMap dumped = pythonDump("page", file);
  EXPECT_EQ(dumped["magic"], std::to_string(PAGE_MAGIC));
  EXPECT_EQ(dumped["page.lastTab"], "3");
  EXPECT_EQ(dumped["page.reserved"].substr(0, 2), "5a");
  // Byte 395 starts at hex digit 790. Since substr runs to the end, this also proves that the dump
  // has exactly 396 bytes.
  EXPECT_EQ(dumped["page.reserved"].substr(790), "a5");
  EXPECT_EQ(dumped["current"], "2");
  EXPECT_EQ(dumped["count"], "3");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string prefix = "box[" + std::to_string(i) + "].";
    TitleBox* box = boxAt(page, i + 1);
    // Live positions include the document offset and stored ones don't. The subtraction is done on
    // a copy to leave the live box as it is.
    TitleBox expected = *box;
    expected.x -= live_.offsetX;
    expected.y -= live_.offsetY;
    for (const auto& [name, value] : boxFields(expected, box->extension)) {
      // Extension fields already carry their "ext." prefix; the others need "box." added, giving
      // keys such as box[0].box.x.
      const bool ext = name.rfind("ext.", 0) == 0;
      EXPECT_PRED2(sameValue, dumped[prefix + (ext ? name : "box." + name)], value) << name;
    }
    EXPECT_EQ(dumped[prefix + "count"], std::to_string(countNodes(&box->characters)));
    // The cursor is stored as a 1-based position. A new box has it on the last character, so it
    // equals the count: 4 for "one", with its leading paragraph marker.
    EXPECT_EQ(dumped[prefix + "cursor"], std::to_string(countNodes(&box->characters)));
  }

  struct Case {
    TitlePage* page;
    const char* current;
  };
  TitleBox stray{};
  TitlePage* other = pageWith({u"x"});
  // This box is in no page's list, so the search for its position finds nothing and 0 must be
  // stored, as for a page without boxes.
  other->currentBox = &stray;
  for (const Case& c : {Case{allocTitlePage(&live_.pages), "0"}, Case{other, "0"}}) {
    f = std::fopen(file.c_str(), "wb");
    ASSERT_EQ(writeTitlePage(f, c.page), 1);
    std::fclose(f);
    EXPECT_EQ(pythonDump("page", file)["current"], c.current);
  }
}

TEST_F(Pages, WriteStopsAtTheFirstShortWrite) {
  TitlePage* page = pageWith({u"ab", u"c"});
  const size_t head = 4 + TITLE_PAGE_STORED_SIZE + 8;
  // A box starts with a paragraph marker, so "ab" takes three character records and "c" takes two.
  const size_t firstBox = 4 + TITLE_BOX_STORED_SIZE + 8 + 3 * (4 + TITLE_CHAR_STORED_SIZE);
  const size_t whole = head + firstBox + 4 + TITLE_BOX_STORED_SIZE + 8 + 2 * (4 + TITLE_CHAR_STORED_SIZE);
  std::vector<char> buffer(whole + 16);
  // The sizes run out in turn at the magic, in the page record, in the two numbers after it, in
  // the first box, in the second box's magic and in the last character. The final size just fits.
  for (size_t room : {size_t(1), size_t(4 + 200), head - 3, head + 10, head + firstBox + 2, whole - 1, whole}) {
    SCOPED_TRACE(room);
    FILE* f = fmemopen(buffer.data(), room, "w");
    ASSERT_NE(f, nullptr);
    // Without buffering, a short write shows up inside writeTitlePage. With it, the failure could
    // surface as late as fclose, after the result was returned.
    std::setvbuf(f, nullptr, _IONBF, 0);
    // This byte uses up the only room, so the very first write of the page fails.
    if (room == 1) std::fputc('x', f);
    EXPECT_EQ(writeTitlePage(f, page), room == whole ? 1 : 0);
    std::fclose(f);
    EXPECT_EQ(qnguiState().busy, 0);
  }
  loggerCaptureClear();
  EXPECT_EQ(writeTitlePage(nullptr, page), 0);
  EXPECT_EQ(writeTitlePage(stdout, nullptr), 0);
  EXPECT_EQ(level3Events("src\\page"), 2u);
}

TEST_F(Pages, StoredPositionPicksTheCurrentBox) {
  struct Case {
    uint32_t magic;
    uint32_t stored;
    int boxes;
    int expected;  // 0: none
  };
  // A stored position of 0 or one past the end (7 of 2) falls back to the last box. With no boxes
  // there is no current box. The older magic follows the same rule.
  const Case cases[] = {
      {PAGE_MAGIC, 0, 3, 3}, {PAGE_MAGIC, 2, 3, 2}, {PAGE_MAGIC_V2, 1, 3, 1},
      {PAGE_MAGIC, 7, 2, 2}, {PAGE_MAGIC, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " of " << c.boxes);
    std::vector<std::string> boxes;
    // Stored z numbers mean nothing: a page numbers its boxes itself.
    for (int i = 0; i < c.boxes; ++i) boxes.push_back(jsonBoxNamed(i, 5 - 7 * i));
    PagePtr page = readFile(pythonMake(jsonPage(c.magic, c.stored, boxes, R"("lastTab": 4)")));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->lastTab, 4u);
    EXPECT_EQ(page->link.next, nullptr);
    ASSERT_EQ(countNodes(&page->boxes), uint32_t(c.boxes));
    for (int i = 1; i <= c.boxes; ++i) {
      // Stored z values 5, -2, -9 become -1, -2, -3 by list order.
      EXPECT_EQ(boxAt(page.get(), i)->z, -i);
      EXPECT_EQ(boxAt(page.get(), i)->x, i - 1 + live_.offsetX);
    }
    EXPECT_EQ(page->currentBox, c.expected ? boxAt(page.get(), c.expected) : nullptr);
    EXPECT_EQ(qnguiState().busy, 0);
  }
}

TEST_F(Pages, FirstOnlyReadsOneBoxAndLeavesTheRest) {
  const std::string file = pythonMake(jsonPage(PAGE_MAGIC, 3, {jsonBoxNamed(0, -4), jsonBoxNamed(1), jsonBoxNamed(2)}));
  FILE* f = std::fopen(file.c_str(), "rb");
  // The file is opened here and not through readFile, because the stream position is checked after
  // the read.
  PagePtr page(readTitlePage(&live_, &stored_, f, START_FLAG_FIRST_ONLY));
  ASSERT_TRUE(page);
  ASSERT_EQ(countNodes(&page->boxes), 1u);
  EXPECT_EQ(boxAt(page.get(), 1)->z, -1);
  // The file asks for box 3, but with one box read the choice falls back to that one.
  EXPECT_EQ(page->currentBox, boxAt(page.get(), 1));
  // The stream stands at the start of the second box.
  const long firstBoxEnd = 4 + TITLE_PAGE_STORED_SIZE + 8 + 4 + TITLE_BOX_STORED_SIZE + 8 + 2 * (4 + 1680);
  EXPECT_EQ(std::ftell(f), firstBoxEnd);
  std::fclose(f);
}

TEST_F(Pages, DamagedPagesFailAndAreLogged) {
  const std::string file = pythonMake(jsonPage(PAGE_MAGIC, 1, {jsonBoxNamed(0), jsonBoxNamed(1)}));
  const std::vector<uint8_t> whole = bytesOf(file);
  // Unlike in the write test, head leaves out the 8 bytes of position and count, so head + 3 and
  // head + 7 cut into those two numbers.
  const size_t head = 4 + TITLE_PAGE_STORED_SIZE;
  for (size_t length : {size_t(0), size_t(2), head - 1, head + 3, head + 7, head + 8 + 10, whole.size() - 1}) {
    SCOPED_TRACE(length);
    save(path("cut.bin"), std::vector<uint8_t>(whole.begin(), whole.begin() + length));
    loggerCaptureClear();
    EXPECT_FALSE(readFile(path("cut.bin")));
    // A cut deep inside a box still gives exactly one event from the page code.
    EXPECT_EQ(level3Events("src\\page"), 1u);
    EXPECT_EQ(qnguiState().busy, 0);
  }
  std::vector<uint8_t> wrong = whole;
  // The rest of the file stays intact, so the failure can come from the magic alone.
  wrong[0] = 0x04;
  save(path("wrong.bin"), wrong);
  loggerCaptureClear();
  EXPECT_FALSE(readFile(path("wrong.bin")));
  EXPECT_EQ(readTitlePage(&live_, &stored_, nullptr, 0), nullptr);
  EXPECT_EQ(level3Events("src\\page"), 2u);
}

TEST_F(Pages, CurrentPageMovesWithinTheList) {
  struct Case {
    int current;
    bool later;
    const char* order;
  };
  // Each case starts from ABC. Moving page 2 earlier swaps it with A and gives BAC; the first page
  // can't go earlier nor the last one later, so the order stays.
  const Case cases[] = {
      {2, false, "BAC"}, {1, false, "ABC"}, {3, false, "ACB"},
      {1, true, "BAC"},  {3, true, "ABC"},  {2, true, "ACB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << (c.later ? " later" : " earlier"));
    freePageList(&live_.pages);
    // lastTab serves as a label here, so that the order can be read back as text.
    for (char name : std::string("ABC")) allocTitlePage(&live_.pages)->lastTab = uint32_t(name);
    currentPage = pageAt(&live_.pages, c.current);
    (c.later ? moveCurrentPageLater : moveCurrentPageEarlier)();
    std::string order;
    for (Node* n = getFirstNode(&live_.pages); n; n = getNextNode(n))
      order += char(reinterpret_cast<TitlePage*>(n)->lastTab);
    EXPECT_EQ(order, c.order);
    // The forward walk doesn't check back links, which a swap at the head must also update.
    EXPECT_EQ(getNthNode(&live_.pages, 1)->prev, nullptr);
    EXPECT_EQ(getLastNode(&live_.pages)->next, nullptr);
  }
}

TEST_F(Pages, SetCurrentPageHandsOverTheCurrentBox) {
  TitlePage* first = pageWith({u"a", u"b"});
  TitlePage* second = pageWith({u"cd", u"ef", u"gh"});
  // With no box remembered, setCurrentPage has to choose one, and takes the last.
  second->currentBox = nullptr;
  TitlePage* empty = pageWith({});
  currentPage = first;
  currentBox = boxAt(first, 1);

  EXPECT_EQ(setCurrentPage(first, second), 1);
  // The page being left keeps the box that was being edited.
  EXPECT_EQ(first->currentBox, boxAt(first, 1));
  EXPECT_EQ(currentPage, second);
  EXPECT_EQ(currentBox, boxAt(second, 3));
  // The attributes come from the character at the new box's cursor, here the h of "gh".
  EXPECT_EQ(currentAttributes.code, u'h');
  EXPECT_EQ(qnguiState().busy, 0);

  // Moving the cursor to the first character shows that the attributes follow the cursor, not the
  // end of the text.
  boxAt(first, 2)->cursor = reinterpret_cast<TitleChar*>(getFirstNode(&boxAt(first, 2)->characters));
  first->currentBox = boxAt(first, 2);
  // With no page to leave, nothing is saved, and the box set on the first page just above is used.
  EXPECT_EQ(setCurrentPage(nullptr, first), 1);
  EXPECT_EQ(currentBox, boxAt(first, 2));
  EXPECT_EQ(currentAttributes.code, PARAGRAPH_MARKER);

  loggerCaptureClear();
  // Switching to an empty page succeeds but leaves no current box and logs one event. A null
  // target is refused and the current page stays.
  EXPECT_EQ(setCurrentPage(first, empty), 1);
  EXPECT_EQ(currentBox, nullptr);
  EXPECT_EQ(level3Events("src\\page"), 1u);
  EXPECT_EQ(setCurrentPage(empty, nullptr), 0);
  EXPECT_EQ(currentPage, empty);
}

TEST_F(Pages, DuplicateCopiesTheBoxesNotThePageRecord) {
  EXPECT_EQ(duplicateCurrentPage(&live_), nullptr);
  TitlePage* page = pageWith({u"one", u"two", u"six"});
  page->currentBox = boxAt(page, 2);
  page->lastTab = 5;
  currentPage = page;
  PagePtr copy(duplicateCurrentPage(&live_));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->lastTab, 0u);
  EXPECT_EQ(copy->link.next, nullptr);
  ASSERT_EQ(countNodes(&copy->boxes), 3u);
  // The current box is carried over by position, so it must be the copy's own second box and not a
  // pointer into the original.
  EXPECT_EQ(copy->currentBox, boxAt(copy.get(), 2));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NE(boxAt(copy.get(), i), boxAt(page, i));
    EXPECT_EQ(boxAt(copy.get(), i)->z, -i);
    // The texts end in e, o and x, so a wrong box order would show.
    EXPECT_EQ(lastChar(boxAt(copy.get(), i))->code, lastChar(boxAt(page, i))->code);
  }
  EXPECT_EQ(qnguiState().busy, 0);

  // Without a current box in the original, the copy falls back to its last one.
  page->currentBox = nullptr;
  PagePtr again(duplicateCurrentPage(&live_));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->currentBox, boxAt(again.get(), 3));
}

TEST_F(Pages, FreeingForgetsTheEditedPageAndBox) {
  TitlePage* page = pageWith({u"a", u"b"});
  // A second page shows that the whole list is freed, not just the current page.
  pageWith({u"c"});
  currentPage = page;
  currentBox = boxAt(page, 2);
  freePageList(&live_.pages);
  EXPECT_EQ(countNodes(&live_.pages), 0u);
  EXPECT_EQ(currentPage, nullptr);
  EXPECT_EQ(currentBox, nullptr);
  // Both calls must accept null and do nothing; a crash here would fail the test.
  freeTitlePage(nullptr);
  freeBoxList(nullptr);
}

}  // namespace
