// Text editing: key sequences with the text, cursor and marked block they
// leave, the cursor placed by pointer with word and paragraph selection, and
// the deletion of blocks and paragraphs.
#include "edittest.h"
#include "layout.h"

using namespace edittest;

namespace {

struct Key {
  uint16_t code;
  uint16_t qualifiers = 0;
  bool shift = false;
  bool ctrl = false;
};

class TextEdit : public EditTest {
 protected:
  // What the edit-area input of the GUI loops does with each key.
  void press(TitleBox* box, const Key& key) {
    GuiMessage m{};
    m.type = GUI_MSG_KEY;
    m.u.key.code = key.code;
    m.u.key.qualifiers = key.qualifiers;
    shiftKeyHeld = key.shift;
    ctrlKeyHeld = key.ctrl;
    TitleChar* result = handleEditKey(box, &m, box->cursor);
    box->cursor = result;
    layoutBox(currentDocument, box, 0);
  }
  void type(TitleBox* box, const std::u16string& text) {
    for (char16_t code : text) press(box, {code});
  }
};

constexpr Key kLeft{KEY_LEFT}, kRight{KEY_RIGHT}, kUp{KEY_UP}, kDown{KEY_DOWN};
constexpr Key kShiftLeft{KEY_LEFT, 0, true}, kShiftRight{KEY_RIGHT, 0, true};
constexpr Key kCtrlLeft{KEY_LEFT, 0, false, true}, kCtrlRight{KEY_RIGHT, 0, false, true};
constexpr Key kHome{KEY_HOME}, kEnd{KEY_END}, kCtrlHome{KEY_HOME, 0, false, true}, kCtrlEnd{KEY_END, 0, false, true};
constexpr Key kBackspace{KEY_BACKSPACE}, kDelete{KEY_DELETE};

TEST_F(TextEdit, KeySequencesLeaveTextCursorAndBlock) {
  // Twenty 10-pixel characters fill a line of the 200-pixel box.
  const std::u16string kWrapped = u"\uE004aaaa bbbb cccc dddd eeee ffff";
  struct Case {
    const char* what;
    std::u16string text;
    int cursor;
    std::vector<Key> keys;
    std::u16string expectText;
    int expectCursor;
    int expectAnchor;  // -1: no block
  };
  const std::vector<Case> cases = {
      {"typing", u"\uE004", 0, {{'a'}, {'b'}}, u"\uE004ab", 2, -1},
      {"backspace at the first character", u"\uE004ab", 0, {kBackspace}, u"\uE004ab", 0, -1},
      {"delete at the end", u"\uE004ab", 2, {kDelete}, u"\uE004ab", 2, -1},
      {"left twice and backspace", u"\uE004abc", 3, {kLeft, kLeft, kBackspace}, u"\uE004bc", 0, -1},
      {"left stops at the start", u"\uE004a", 1, {kLeft, kLeft, kLeft}, u"\uE004a", 0, -1},
      {"right stops at the end", u"\uE004a", 0, {kRight, kRight}, u"\uE004a", 1, -1},
      {"delete after the cursor", u"\uE004abc", 1, {kDelete}, u"\uE004ac", 1, -1},
      {"shift marks a block", u"\uE004abc", 1, {kShiftRight, kShiftRight}, u"\uE004abc", 3, 1},
      {"typing replaces the block", u"\uE004abc", 1, {kShiftRight, kShiftRight, {'X'}}, u"\uE004aX", 2, -1},
      {"backspace deletes the block", u"\uE004abcd", 4, {kShiftLeft, kShiftLeft, kBackspace}, u"\uE004ab", 2, -1},
      {"a plain move drops the block", u"\uE004abc", 1, {kShiftRight, kRight}, u"\uE004abc", 3, -1},
      {"ctrl-left to the previous space", u"\uE004ab cd", 5, {kCtrlLeft}, u"\uE004ab cd", 3, -1},
      {"ctrl-left without a space: the marker", u"\uE004abcd", 3, {kCtrlLeft}, u"\uE004abcd", 0, -1},
      {"ctrl-right to the next space", u"\uE004ab cd", 0, {kCtrlRight}, u"\uE004ab cd", 3, -1},
      {"ctrl-right without one stays", u"\uE004abcd", 1, {kCtrlRight}, u"\uE004abcd", 1, -1},
      {"end and home of the line", u"\uE004abc", 2, {kEnd}, u"\uE004abc", 3, -1},
      {"home to the marker", u"\uE004abc", 2, {kHome}, u"\uE004abc", 0, -1},
      {"ctrl-home and ctrl-end", u"\uE004ab\uE004cd", 4, {kCtrlEnd}, u"\uE004ab\uE004cd", 5, -1},
      {"ctrl-home", u"\uE004ab\uE004cd", 4, {kCtrlHome}, u"\uE004ab\uE004cd", 0, -1},
      {"end stops before the next marker", u"\uE004ab\uE004cd", 1, {kEnd}, u"\uE004ab\uE004cd", 2, -1},
      {"up keeps the column", u"\uE004ab\uE004cd", 5, {kUp}, u"\uE004ab\uE004cd", 2, -1},
      {"down keeps the column", u"\uE004ab\uE004cd", 1, {kDown}, u"\uE004ab\uE004cd", 4, -1},
      {"up from a line start reaches the text start", u"\uE004ab\uE004cd", 3, {kUp}, u"\uE004ab\uE004cd", 0, -1},
      {"up on the first line stays", u"\uE004ab", 2, {kUp}, u"\uE004ab", 2, -1},
      {"down on the last line stays", u"\uE004ab\uE004cd", 4, {kDown}, u"\uE004ab\uE004cd", 4, -1},
      {"shift-up marks back to the line above", u"\uE004ab\uE004cd", 5, {{KEY_UP, 0, true}}, u"\uE004ab\uE004cd", 2, 5},
      // A wrapped paragraph: the second line starts with the space at 20.
      {"home of a wrapped line", kWrapped, 27, {kHome}, kWrapped, 20, -1},
      {"end of a wrapped line", kWrapped, 3, {kEnd}, kWrapped, 19, -1},
      {"up into a wrapped paragraph's first line", kWrapped, 23, {kUp}, kWrapped, 3, -1},
      {"down onto the wrapped line", kWrapped, 8, {kDown}, kWrapped, 28, -1},
      {"text start and end", u"\uE004ab\uE004cd", 2, {{KEY_TEXT_END}}, u"\uE004ab\uE004cd", 5, -1},
      {"text start ignored with ctrl", u"\uE004ab", 2, {{KEY_TEXT_START, QUAL_CTRL}}, u"\uE004ab", 2, -1},
      {"text start ignored with command", u"\uE004ab", 2, {{KEY_TEXT_START, QUAL_COMMAND}}, u"\uE004ab", 2, -1},
      {"only Return as text with the qualifier", u"\uE004a", 1, {{'b', QUAL_RETURN_ONLY}, {PARAGRAPH_MARKER, QUAL_RETURN_ONLY}},
       u"\uE004a\uE004", 2, -1},
      {"ignored codes", u"\uE004a", 1, {{0xE009}, {0xE00E}, {0xE00F}, {0xE010}}, u"\uE004a", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = edit(c.text, c.cursor);
    layoutBox(currentDocument, box, 0);
    for (const Key& k : c.keys) press(box, k);
    EXPECT_EQ(textOf(box), c.expectText);
    EXPECT_EQ(indexOf(box, box->cursor), c.expectCursor);
    EXPECT_EQ(blockAnchor(box) ? indexOf(box, markAnchor) : -1, c.expectAnchor);
  }
}

TEST_F(TextEdit, KeyCodeZeroAnswersNoCharacterAndChangesNothing) {
  TitleBox* box = edit(u"\uE004ab", 2);
  GuiMessage m{};
  m.type = GUI_MSG_KEY;
  EXPECT_EQ(handleEditKey(box, &m, box->cursor), nullptr);
  EXPECT_EQ(textOf(box), u"\uE004ab");
  EXPECT_EQ(documentModified, 0u);
}

TEST_F(TextEdit, ModesDecideWhetherShiftAndTheBlockModeMark) {
  // The lite panel never marks.
  setMode(1, 1);
  TitleBox* box = edit(u"\uE004abc", 1);
  press(box, kShiftRight);
  EXPECT_EQ(blockAnchor(box), nullptr);
  // The block mode keeps the block through plain moves.
  setMode(0, 0);
  box = edit(u"\uE004abc", 1);
  EXPECT_EQ(setBlockMark(box, 1), 0);
  press(box, kRight);
  press(box, kRight);
  EXPECT_EQ(indexOf(box, blockAnchor(box)), 1);
  EXPECT_EQ(setBlockMark(box, 0), 1);
  EXPECT_EQ(setBlockMark(box, 0), 0);
}

TEST_F(TextEdit, TypedCharactersAndNewParagraphsTakeTheCurrentAttributes) {
  TitleBox* box = edit(u"\uE004ab", 1);
  charAt(box, 0)->alignment = 1;
  charAt(box, 0)->lineSpacing = 150;
  currentAttributes.borderWidth = 5;
  currentAttributes.alignment = 0;
  type(box, u"\uE004");
  TitleChar* marker = charAt(box, 2);
  ASSERT_EQ(marker->code, PARAGRAPH_MARKER);
  EXPECT_EQ(marker->alignment, 1);
  EXPECT_EQ(marker->lineSpacing, 150);
  EXPECT_EQ(marker->borderWidth, 5);
  EXPECT_EQ(marker->layoutX, 0) << "laid out after the insertion";
  EXPECT_EQ(box->cursor, marker);
  EXPECT_EQ(documentModified, 1u);
  EXPECT_EQ(renderedIndexes(box), std::vector<int>{2});

  // A character that cannot be rendered is not inserted.
  failRendering() = true;
  type(box, u"x");
  EXPECT_EQ(textOf(box), u"\uE004a\uE004b");
  EXPECT_EQ(box->cursor, marker);
}

TEST_F(TextEdit, SymbolRequesterInsertsItsPickUnlessCancelled) {
  static uint32_t answer = 1;
  static std::u16string fontSeen;
  symbolRequester = [](SymbolRequestDescriptor* desc) -> int32_t {
    fontSeen = reinterpret_cast<const char16_t*>(desc->fontName);
    desc->character = 0x263A;
    desc->result = answer;
    return 0;
  };
  TitleBox* box = edit(u"\uE004ab", 2);
  charAt(box, 2)->fontName[0] = u'Q';
  charAt(box, 2)->fontName[1] = 0;
  press(box, {KEY_SYMBOL});
  EXPECT_EQ(textOf(box), u"\uE004ab\u263A");
  EXPECT_EQ(fontSeen, u"Q");
  answer = 2;
  press(box, {KEY_SYMBOL});
  EXPECT_EQ(textOf(box), u"\uE004ab\u263A");
  symbolRequester = nullptr;
}

class Pointer : public TextEdit {
 protected:
  // "\uE004ab cd\uE004ef" in a box at (10, 10): line 0 is y 0-19 with the
  // characters 10 pixels apart from x 0, line 1 is y 20-39.
  TitleBox* laidOut(int cursor) {
    TitleBox* box = edit(u"\uE004ab cd\uE004ef", cursor);
    box->x = 10;
    box->y = 10;
    initList(&page_.boxes);
    appendNodeWithData(&page_.boxes, &box->link, reinterpret_cast<uintptr_t>(box));
    currentPage = &page_;
    layoutBox(currentDocument, box, 0);
    return box;
  }
  void TearDown() override {
    while (removeFirstNode(&page_.boxes)) {
    }
    while (Node* n = removeFirstNode(&openPanelRegions)) delete reinterpret_cast<PanelRegion*>(n);
    currentPage = nullptr;
    TextEdit::TearDown();
  }
  TitlePage page_{};
};

TEST_F(Pointer, PointPlacesTheCursorBeforeOrAfterTheNearerHalf) {
  struct Case {
    int16_t x, y;
    int cursor;
  };
  const Case cases[] = {
      {24, 15, 1},   // left half of 'b': after 'a'
      {26, 15, 2},   // right half of 'b'
      {160, 15, 5},  // right of the first line: its last character
      {10, 35, 6},   // start of the second line: its marker
      {160, 35, 8},  // right of the text's end
      {10, 15, 0},   // start of the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    TitleBox* box = laidOut(8);
    EXPECT_EQ(placeCursorAtPoint(box, c.x, c.y, 0), 1);
    EXPECT_EQ(indexOf(box, box->cursor), c.cursor);
    EXPECT_EQ(blockAnchor(box), nullptr);
  }
}

TEST_F(Pointer, PointsOutsideTheTextAreaAreRefused) {
  TitleBox* box = laidOut(3);
  EXPECT_EQ(placeCursorAtPoint(box, 5, 15, 0), 0);
  EXPECT_EQ(placeCursorAtPoint(box, 20, 200, 0), 0);
  auto* region = new PanelRegion{};
  region->x = 20;
  region->y = 10;
  region->width = 10;
  region->height = 10;
  appendNode(&openPanelRegions, &region->link);
  EXPECT_EQ(placeCursorAtPoint(box, 25, 15, 0), 0);
  BoxPtr above = makeBox(u"\uE004");
  above->x = 40;
  above->y = 10;
  above->width = 20;
  above->height = 20;
  appendNodeWithData(&page_.boxes, &above->link, reinterpret_cast<uintptr_t>(above.get()));
  EXPECT_EQ(placeCursorAtPoint(box, 45, 15, 0), 0);
  EXPECT_EQ(indexOf(box, box->cursor), 3) << "the cursor did not move";
  removeNode(&page_.boxes, &above->link);
}

TEST_F(Pointer, ClicksMarkTheWordOrTheParagraph) {
  struct Case {
    const char* what;
    int16_t x, y;
    bool doubleClick, tripleClick, ctrl, shift;
    int16_t lite;
    int anchor, cursor;
  };
  const Case cases[] = {
      {"double click: the word", 26, 15, true, false, false, false, 0, 0, 2},
      {"ctrl-click: the word", 46, 15, false, false, true, false, 0, 3, 5},
      {"triple click: the paragraph", 26, 15, false, true, false, false, 0, 0, 5},
      {"triple click in the last paragraph", 16, 35, false, true, false, false, 0, 6, 8},
      {"shift-click extends from the old cursor", 46, 15, false, false, false, true, 0, 8, 4},
      {"lite mode: no word", 26, 15, true, false, false, false, 1, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setMode(0, c.lite);
    TitleBox* box = laidOut(8);
    doubleClick = c.doubleClick;
    tripleClick = c.tripleClick;
    ctrlKeyHeld = c.ctrl;
    shiftKeyHeld = c.shift;
    EXPECT_EQ(placeCursorAtPoint(box, c.x, c.y, 0), 1);
    EXPECT_EQ(blockAnchor(box) ? indexOf(box, markAnchor) : -1, c.anchor);
    EXPECT_EQ(indexOf(box, box->cursor), c.cursor);
  }
}

TEST_F(TextEdit, DeletingTheWholeTextLeavesTheMarkerWithTheFirstLook) {
  TitleBox* box = edit(u"\uE004ab\uE004c", 0);
  charAt(box, 1)->size = 0x2400;
  charAt(box, 1)->borderWidth = 8;
  EXPECT_EQ(selectAllText(box), 1);
  deleteSelection(box);
  ASSERT_EQ(textOf(box), u"\uE004");
  TitleChar* marker = charAt(box, 0);
  EXPECT_EQ(marker->code, PARAGRAPH_MARKER);
  EXPECT_EQ(marker->size, 0x2400);
  EXPECT_EQ(marker->borderWidth, 8);
  EXPECT_EQ(box->cursor, marker);
  EXPECT_EQ(currentAttributes.size, 0x2400);
  EXPECT_EQ(markAnchor, nullptr);
  EXPECT_EQ(documentModified, 1u);
}

TEST_F(TextEdit, BackwardBlockDeletesFromAfterTheCursorThroughTheAnchor) {
  TitleBox* box = edit(u"\uE004abcd", 1, 3);
  TitleChar* cursor = box->cursor;
  deleteSelection(box);
  EXPECT_EQ(textOf(box), u"\uE004ad");
  EXPECT_EQ(box->cursor, cursor);
  EXPECT_EQ(markActive, 0u);
}

TEST_F(TextEdit, ParagraphDeletion) {
  struct Case {
    const char* what;
    std::u16string text;
    int cursor;
    std::u16string expectText;
    int expectCursor;
  };
  const std::vector<Case> cases = {
      {"the last paragraph takes its marker", u"\uE004ab\uE004cd", 4, u"\uE004ab", 2},
      {"the first merges the second into its marker", u"\uE004ab\uE004cd", 1, u"\uE004cd", 0},
      {"cursor on a marker: its own paragraph", u"\uE004ab\uE004cd\uE004e", 3, u"\uE004ab\uE004e", 3},
      {"a final empty marker", u"\uE004ab\uE004", 3, u"\uE004a", 1},
      {"a lone marker stays", u"\uE004", 0, u"\uE004", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = edit(c.text, c.cursor);
    deleteCursorParagraph(box);
    EXPECT_EQ(textOf(box), c.expectText);
    EXPECT_EQ(indexOf(box, box->cursor), c.expectCursor);
  }
  TitleBox* box = edit(u"\uE004ab\uE004cd\uE004ef", 7);
  clearBoxText();
  EXPECT_EQ(textOf(box), u"\uE004");
}

TEST_F(TextEdit, AttributeGroupsCopiedBetweenCharacters) {
  setMode(1, 0);
  TitleBox* box = edit(u"\uE004ab", 1);
  TitleChar* source = charAt(box, 1);
  TitleChar* target = charAt(box, 2);
  source->fontName[0] = u'K';
  source->size = 0x3000;
  source->borderWidth = 6;
  source->alignment = 2;
  source->extension->shadowBlur = 4;
  TitleCharExt* own = target->extension;
  copyCharAttributes(box, source, target, ATTR_SIZE | ATTR_STYLE);
  EXPECT_EQ(target->size, 0x3000);
  EXPECT_EQ(target->borderWidth, 6);
  EXPECT_EQ(target->extension, own);
  EXPECT_EQ(own->shadowBlur, 4);
  EXPECT_EQ(target->alignment, 0);
  EXPECT_EQ(renderedIndexes(box), std::vector<int>{2});
}

}  // namespace
