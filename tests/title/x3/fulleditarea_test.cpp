// The full main loop's edit-area input in scripted sessions: typing, cursor
// placement and box picking by clicks, handle drags with the panel away, the
// Ctrl shortcuts and the command keys; the edited title saved and read back
// by the record reader.
#include "x3fixture.h"

using namespace x3test;

namespace {

constexpr uint32_t kOk = 0x71;  // the OK button's shortcut key (Command)

GuiMessage keyMessage(uint16_t code, uint16_t qualifiers = 0) {
  GuiMessage m{};
  m.type = GUI_MSG_KEY;
  m.u.key.code = code;
  m.u.key.qualifiers = qualifiers;
  return m;
}
void type(const std::u16string& text) {
  for (char16_t c : text) qnguiScriptMessage(keyMessage(c));
}
void click(int x, int y) {
  qnguiScriptPointer(x, y);
  qnguiScriptClick(x, y);
}
void ctrl(char16_t letter) { qnguiScriptMessage(keyMessage(letter, QUAL_CTRL)); }

class FullEditArea : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    panelPlacement = 0;  // the panel at the bottom, clear of the boxes
  }
  void TearDown() override {
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    FullRun::TearDown();
  }

  static bool panelShown() { return countNodes(&openPanelRegions) != 0 && byShortcut(0x10, kOk) != 0; }

  std::map<std::string, std::string> savedRecords() { return titleRecords(saveFullTitle(0x4321)); }
  static std::u16string storedText(std::map<std::string, std::string>& m, int box) {
    const std::string prefix = "page[0].box[" + std::to_string(box) + "].";
    std::u16string codes;
    const int count = std::stoi(m[prefix + "count"].empty() ? "0" : m[prefix + "count"]);
    for (int i = 0; i < count; ++i)
      codes.push_back(char16_t(std::stoul(m[prefix + "char[" + std::to_string(i) + "].code"])));
    return codes;
  }
};

// Typed keys go into the current box; a click at the start of its text puts
// the cursor there; a click into another box makes that one current and the
// next keys go there. All of it is in the saved title.
TEST_F(FullEditArea, TypingClickingAndPickingEditTheRightBox) {
  TitlePage* page = addPage();
  TitleBox* lower = addBox(page, u"B", 100, 200, 300, 100);
  TitleBox* upper = addBox(page, u"", 100, 40, 300, 100);
  upper->background.color = 0x208080FF;
  copyToCurrentAttributes(upper->cursor);
  type(u"Hi yo");
  qnguiScriptAction([&] { EXPECT_EQ(textOf(upper), std::u16string(1, M) + u"Hi yo"); });
  // The pointer comes to each point before it is pressed there.
  click(117, 52);  // the left half of the 'i'
  type(u">");
  click(150, 250);  // inside the lower box, right of its text
  type(u"x");
  qnguiScriptMessage(keyMessage(u'z', QUAL_KEY_UP));  // a key-up is no text key
  pressShortcut(0x10, kOk);
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(textOf(upper), std::u16string(1, M) + u"H>i yo");
  EXPECT_EQ(textOf(lower), std::u16string(1, M) + u"Bx");
  EXPECT_EQ(currentBox, lower);

  auto m = savedRecords();
  EXPECT_EQ(m["page[0].count"], "2");
  EXPECT_EQ(storedText(m, 0), std::u16string(1, M) + u"Bx");
  EXPECT_EQ(storedText(m, 1), std::u16string(1, M) + u"H>i yo");
}

// A press on a handle closes the main panel for the drag and makes it again
// afterwards; the handle decides which edges follow the pointer. The box's
// rectangle is saved with the title (in frame coordinates).
TEST_F(FullEditArea, HandleDragsRunWithThePanelClosed) {
  struct Case {
    const char* what;
    int pressX, pressY;
    uint32_t state;
    int toX, toY;
    uint16_t endCode;  // the message that ends the drag
    const char* moved;  // the edges that moved: Left, Top, Right, Bottom
  };
  const Case cases[] = {
      {"move, held", 103, 43, BUTTON_HELD, 153, 63, 0x81, "LTRB"},
      {"bottom-right corner, until the next press", 397, 137, 0, 447, 157, 1, "RB"},
      {"lower-left corner: nearer the left edge", 103, 137, BUTTON_HELD, 83, 157, 0x81, "LB"},
      {"upper-right corner: nearer the right edge", 397, 43, BUTTON_HELD, 417, 23, 0x81, "TR"},
      {"right edge", 398, 90, BUTTON_HELD, 428, 90, 0x81, "R"},
      {"top edge", 250, 42, BUTTON_HELD, 250, 22, 0x81, "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    TitleBox* box = addBox(addPage(), u"drag", 100, 40, 300, 100);
    documentModified = 0;
    bool hiddenDuringDrag = false, shownAfter = false;
    qnguiScriptPointer(c.pressX, c.pressY);
    qnguiScriptButton(1, c.pressX, c.pressY, c.state);
    qnguiScriptPointer((c.pressX + c.toX) / 2, (c.pressY + c.toY) / 2);
    qnguiScriptAction([&] { hiddenDuringDrag = byShortcut(0x10, kOk) == 0; });
    qnguiScriptPointer(c.toX, c.toY);
    qnguiScriptButton(c.endCode, c.toX, c.toY, 0);
    qnguiScriptAction([&] { shownAfter = panelShown(); });
    pressShortcut(0x10, kOk);
    EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
    EXPECT_TRUE(hiddenDuringDrag);
    EXPECT_TRUE(shownAfter);
    std::string moved;
    if (box->x != 100) moved += 'L';
    if (box->y != 40) moved += 'T';
    if (box->x + box->width != 400) moved += 'R';
    if (box->y + box->height != 140) moved += 'B';
    EXPECT_EQ(moved, c.moved);
    if (moved == "LTRB") {
      EXPECT_EQ(box->width, 300) << "a move keeps the size";
      EXPECT_EQ(box->height, 100);
    }
    auto m = savedRecords();
    EXPECT_EQ(m["page[0].box[0].box.x"], std::to_string(box->x - doc_.offsetX));
    EXPECT_EQ(m["page[0].box[0].box.y"], std::to_string(box->y - doc_.offsetY));
    EXPECT_EQ(m["page[0].box[0].box.width"], std::to_string(box->width));
    EXPECT_EQ(m["page[0].box[0].box.height"], std::to_string(box->height));
  }
}

// The Ctrl shortcuts: without a mark the clipboard keys work on the cursor's
// paragraph.
TEST_F(FullEditArea, CtrlKeysWorkOnTheMarkOrTheCursorsParagraph) {
  const std::u16string one = std::u16string(1, M) + u"one", two = std::u16string(1, M) + u"two";
  struct Case {
    const char* what;
    int cursor, anchor;  // indexes into one + two; -1: nothing marked
    std::function<void()> script;
    std::u16string text, clipboard;
    uint32_t modified;
  };
  // The mark covers the characters after the anchor up to the cursor's.
  const Case cases[] = {
      {"copy without a mark: the paragraph", 6, -1, [] { ctrl('c'); }, one + two, two.substr(1) + M, 0},
      {"copy of the mark", 3, 1, [] { ctrl('C'); }, one + two, u"ne", 0},
      {"cut without a mark: the paragraph goes", 2, -1, [] { ctrl('x'); }, two, one.substr(1) + M, 1},
      {"cut of the mark", 7, 5, [] { ctrl('x'); }, one + std::u16string(1, M) + u"t", u"wo", 1},
      {"copy then paste the paragraph", 7, -1, [] { ctrl('c'); ctrl('v'); }, one + two + two, two.substr(1) + M, 1},
      {"the system clipboard pasted after the cursor", 3, -1,
       [] { qnguiScriptAction([] { qnguiSetSystemClipboard(u"SYS"); }); ctrl('v'); },
       one + u"SYS" + two, u"", 1},
      {"an empty system clipboard changes nothing", 3, -1,
       [] { qnguiScriptAction([] { qnguiSetSystemClipboard(u""); }); ctrl('v'); }, one + two, u"", 0},
      {"a letter without a shortcut", 3, -1, [] { ctrl('q'); }, one + two, u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    clearCharClipboard();
    systemClipboardNewer = 0;
    TitleBox* box = oneBox(one + two, c.cursor, c.anchor);
    documentModified = 0;
    qnguiReset();
    basePanel = vgCreateRootPanelNew(0, 0, kScreenWidth, kScreenHeight, 0x20, 0, 0);
    vgShowPanel(basePanel);
    std::u16string clipboard;
    c.script();
    qnguiScriptAction([&] { clipboard = clipboardText(); });
    closeWindow();
    runLoop();
    EXPECT_EQ(textOf(box), c.text);
    EXPECT_EQ(clipboard, c.clipboard);
    EXPECT_EQ(documentModified, c.modified);
  }
}

TEST_F(FullEditArea, CtrlBSwitchesMarkingOnThenOffAndCtrlASelectsAll) {
  TitleBox* box = oneBox(std::u16string(1, M) + u"all", 2);
  fullPanelTab = 7;
  ctrl('b');
  qnguiScriptAction([&] {
    EXPECT_EQ(markActive, 1u);
    EXPECT_EQ(markAnchor, charAt(box, 2));
    EXPECT_EQ(documentModified, 0u) << "switching marking on changes nothing";
  });
  ctrl('b');
  qnguiScriptAction([&] {
    EXPECT_EQ(markActive, 0u);
    EXPECT_EQ(markAnchor, nullptr);
    EXPECT_EQ(documentModified, 1u);
  });
  pressHelp(1701);  // the tools tab's mark toggle, on
  ctrl('a');
  qnguiScriptAction([&] {
    EXPECT_EQ(markActive, 0u);
    EXPECT_EQ(markAnchor, charAt(box, 0));
    EXPECT_EQ(box->cursor, charAt(box, 3));
    EXPECT_FALSE(info(byHelp(1701)).active) << "the mark toggle is off";
  });
  std::u16string clipboard;
  ctrl('c');
  qnguiScriptAction([&] { clipboard = clipboardText(); });
  closeWindow();
  runLoop();
  EXPECT_EQ(clipboard, u"all");
}

// The page keys with Command: 0x20 steps one page, Ctrl goes to the first or
// last page; 'p' opens the page overview with the panel closed meanwhile.
TEST_F(FullEditArea, CommandKeysChangeThePage) {
  for (const PageKeyCase& c : pageKeyCases()) {
    SCOPED_TRACE(c.what);
    std::vector<TitlePage*> pages;
    std::vector<TitleBox*> boxes;
    threePages(c.start, pages, boxes);
    fullPanelTab = 6;
    std::u16string label;
    qnguiScriptMessage(keyMessage(c.code, c.qualifiers));
    qnguiScriptAction([&] {
      for (VgHandle g : qnguiGadgets())
        if (info(g).text.rfind(u"Page ", 0) == 0) label = info(g).text;
    });
    closeWindow();
    runLoop();
    expectPageKeyResult(c, pages, boxes);
    EXPECT_EQ(label, u"Page " + std::u16string(1, char16_t(u'1' + c.page)) + u" of 3") << "the pages tab's label";
  }
}

TEST_F(FullEditArea, PageOverviewAndShortcutListOpenFromTheirKeys) {
  TitleBox* secondBox = checkOverviewAndShortcutList([] { return byShortcut(0x10, kOk) != 0; }, [] {
    closeWindow();
    runLoop();
  });
  EXPECT_EQ(textOf(secondBox), std::u16string(1, M) + u"2") << "the list's key types nothing";
}

// Command with 'r' and 't' open the archive panel and the apply-attributes
// request over the editor; the request marks the title changed even when
// cancelled, the archive panel only when it loaded something.
TEST_F(FullEditArea, ArchiveAndApplyAttributeKeysOpenTheirRequesters) {
  struct Case {
    uint16_t key;
    uint32_t modified;
  };
  for (const Case& c : {Case{'r', 0}, Case{'t', 1}}) {
    SCOPED_TRACE(char(c.key));
    freePageList(&doc_.pages);
    currentPage = nullptr;
    TitleBox* box = oneBox(u"keep");
    documentModified = 0;
    qnguiReset();
    basePanel = vgCreateRootPanelNew(0, 0, kScreenWidth, kScreenHeight, 0x20, 0, 0);
    vgShowPanel(basePanel);
    size_t windows = 0;
    qnguiScriptMessage(keyMessage(c.key, QUAL_COMMAND));
    qnguiScriptAction([&] { windows = qnguiRootPanels().size(); });
    qnguiScriptPressText(u"Cancel");
    closeWindow();
    runLoop();
    EXPECT_EQ(windows, 2u);
    EXPECT_EQ(documentModified, c.modified);
    EXPECT_EQ(textOf(box), std::u16string(1, M) + u"keep") << "the key typed nothing";
  }
}

}  // namespace
