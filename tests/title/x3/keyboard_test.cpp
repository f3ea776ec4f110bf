// The keyboard panel and its loop: the panel's rectangle in both forms, the
// keyboard kind chosen by the cursor character's font (a symbol font made with
// fontTools and checked with FreeType), the loop's command keys, right click,
// done and close buttons, the text reset of the full form, and the loop's edit
// area: its Ctrl shortcuts, page and tool keys and handle drags.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "../../support/fonts/font_fixture.h"
#include "keyboardpanel.h"
#include "litemainpanel.h"
#include "qnftsupport.h"
#include "x3fixture.h"

using namespace x3test;

namespace {

GuiMessage key(uint16_t code, uint16_t qualifiers) { return keyGuiMessage(code, qualifiers); }
void ctrl(char16_t letter) { qnguiScriptMessage(keyGuiMessage(letter, QUAL_CTRL)); }
constexpr uint32_t kClose = 0xE011;  // the close button's shortcut key
constexpr uint32_t kBoldHelp = 4203;
GuiMessage rightClick() {
  GuiMessage m{};
  m.type = GUI_MSG_BUTTON;
  m.u.button.code = 2;
  m.u.button.x = 5;
  m.u.button.y = 5;
  return m;
}

class Keyboard : public FullRun {
 protected:
  static void SetUpTestSuite() {
    FullRun::SetUpTestSuite();
    const std::string symbol = fonttest::fixtureFont("QnSymbol.ttf");
    ASSERT_TRUE(fs::exists(symbol)) << "fontTools fixture";
    fs::copy_file(symbol, fs::path(home_) / "ttf_user/QnSymbol.ttf", fs::copy_options::overwrite_existing);
    ASSERT_EQ(ftspInit(), 0);
  }
  static void TearDownTestSuite() {
    ftspExit();
    FullRun::TearDownTestSuite();
  }
  void TearDown() override {
    liteMode = 0;
    FullRun::TearDown();
  }
  static uint32_t runKeyboard() {
    const uint32_t result = runKeyboardLoop(basePanel);
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    return result;
  }
  static void setFont(TitleChar* c, const char16_t* name) {
    std::memset(c->fontName, 0, sizeof c->fontName);
    std::memcpy(c->fontName, name, std::char_traits<char16_t>::length(name) * 2);
  }
};

TEST_F(Keyboard, TheFixtureIsASymbolFont) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, (fs::path(home_) / "ttf_user/QnSymbol.ttf").c_str(), 0, &face), 0);
  bool symbol = false;
  for (int k = 0; k < face->num_charmaps; ++k)
    if (face->charmaps[k]->encoding == FT_ENCODING_MS_SYMBOL) symbol = true;
  EXPECT_TRUE(symbol);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  EXPECT_EQ(ftspIsSymbolFont(u"QnSymbol"), 1);
  EXPECT_EQ(ftspIsSymbolFont(u"Sans"), 0);
}

TEST_F(Keyboard, RectangleByFormPlacementAndCollapse) {
  // W(n) = n, G = 32, R = 24, K = 600: left 48 wide, keys 608 by 5·20 + 4·13 =
  // 152, format 286 (full) or 218 (lite); outer 168 high.
  struct Case {
    int16_t lite;
    uint32_t placement, collapsed;
    int x, y, w, h;
  };
  const Case cases[] = {
      {0, 0, 0, 142, 720 - 168, 998, 168},
      {1, 0, 0, 176, 720 - 168, 930, 168},  // (1280 - 930) / 2 = 175, made even
      {1, 1, 0, 176, 0, 930, 168},
      {1, 1, 1, 176, 168 - 84, 64, 84},  // at the expanded form's bottom edge
      {0, 0, 1, 142, 720 - 84, 64, 84},
  };
  oneBox(u"ab");
  for (const Case& c : cases) {
    liteMode = c.lite;
    KeyboardPanel panel;
    panel.placement = c.placement;
    panel.collapsed = c.collapsed;
    ASSERT_EQ(createKeyboardPanel(&panel, basePanel), 1u);
    EXPECT_EQ(panel.x, c.x) << c.lite << c.placement << c.collapsed;
    EXPECT_EQ(panel.y, c.y) << c.lite << c.placement << c.collapsed;
    EXPECT_EQ(panel.width, c.w);
    EXPECT_EQ(panel.height, c.h);
    ASSERT_NE(panel.region, nullptr);
    if (!c.collapsed) {
      EXPECT_EQ(c.lite != 0, panel.doneButton != 0) << "only the lite form has the done button";
    }
    EXPECT_EQ(panel.sizeSlider != 0, c.lite == 0 && !c.collapsed) << "only the full form has the size slider";
    closeKeyboardPanel(&panel);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
  }
}

TEST_F(Keyboard, KeyboardKindFollowsTheCursorsFont) {
  TitleBox* box = oneBox(u"ab");
  setFont(charAt(box, 2), u"QnSymbol");
  liteMode = 1;
  KeyboardPanel panel;
  ASSERT_EQ(createKeyboardPanel(&panel, basePanel), 1u);
  QnguiGadgetInfo kb = info(panel.keyboardGadget);
  EXPECT_EQ(kb.kind, "symbol keyboard");
  EXPECT_EQ(kb.fontName, u"QnSymbol");
  EXPECT_EQ(panel.symbolKeyboard, 1u);

  // The refresh with the cursor at index: whether it switched the keyboard by attribute.
  auto refreshAt = [&](int index, uintptr_t attribute) {
    box->cursor = charAt(box, index);
    qnguiClearJournal();
    refreshKeyboardPanel(&panel, box);
    for (const QnguiCall& call : qnguiJournal())
      if (call.name == "vgChangeElement" && call.args.size() > 3 && uintptr_t(call.args[2]) == attribute) return true;
    return false;
  };
  // The cursor on a text font's character: back to the text keyboard.
  EXPECT_TRUE(refreshAt(1, 0x2E));
  EXPECT_EQ(panel.symbolKeyboard, 0u);
  EXPECT_EQ(std::u16string(panel.symbolFontName), u"QnSymbol") << "keeps its old text";
  // And to the symbol font again: the symbol keyboard shows it.
  EXPECT_TRUE(refreshAt(2, 0x2D));
  EXPECT_EQ(panel.symbolKeyboard, 1u);
  // A second refresh on the same font changes nothing.
  qnguiClearJournal();
  refreshKeyboardPanel(&panel, box);
  EXPECT_EQ(qnguiCallCount("vgChangeElement"), 0u);
  closeKeyboardPanel(&panel);

  // A text font's cursor builds the text keyboard; the lite form's picture for a person to look at.
  box->cursor = charAt(box, 1);
  ASSERT_EQ(createKeyboardPanel(&panel, basePanel), 1u);
  EXPECT_EQ(info(panel.keyboardGadget).kind, "keyboard");
  qnguiRepaint();
  const std::string png = home_ + "/keyboard_panel.png";
  EXPECT_EQ(qnguiDumpPng(png, 0), 0);
  if (const char* dir = std::getenv("QN_BINARY_DIR")) {
    std::error_code ignored;
    fs::copy_file(png, fs::path(dir) / "tests/title/x3/keyboard_panel.png", fs::copy_options::overwrite_existing,
                  ignored);
  }
  closeKeyboardPanel(&panel);
}

TEST_F(Keyboard, LoopEndingsAndTheirResults) {
  struct Case {
    const char* what;
    int16_t lite;
    std::function<void()> script;
    uint32_t result, quit, modified, tab;
  };
  auto type = [](GuiMessage m) { return [m] { qnguiScriptMessage(m); }; };
  const Case cases[] = {
      {"Command+'a' quits without saving", 1, type(key('a', QUAL_COMMAND)), 0, 1, 0, 1},
      {"Command+'q' too", 0, type(key('q', QUAL_COMMAND)), 0, 1, 0, 1},
      {"Command+'5' chooses a tab", 1, type(key('5', QUAL_COMMAND)), 0, 0, 1, 5},
      {"with Ctrl it is no command key",
       1,
       [] {
         qnguiScriptMessage(key('5', QUAL_COMMAND | QUAL_CTRL));
         qnguiScriptMessage(key('5', QUAL_COMMAND | QUAL_KEY_UP));
         pressShortcut(0, 0xE011);  // close
       },
       0, 0, 1, 1},
      {"the done button ends the lite editing", 1, [] { pressShortcut(0x10, 0x71); }, 1, 0, 1, 1},
      {"a right click on the expanded panel leaves", 0, type(rightClick()), 0, 0, 1, 1},
      {"a right click on the collapsed panel expands it",
       1,
       [] {
         pressShortcut(0x10, 0x7A);  // collapse
         qnguiScriptMessage(rightClick());
         qnguiScriptAction([] { EXPECT_NE(byShortcut(0x10, 0x71), 0u) << "expanded again"; });
         pressShortcut(0, 0xE011);
       },
       0, 0, 1, 1},
      {"a quit message leaves only this loop",
       0,
       [] {
         GuiMessage m{};
         m.type = GUI_MSG_QUIT;
         qnguiScriptMessage(m);
       },
       0, 0, 1, 1},
      {"a closed window ends every loop", 0, [] { closeWindow(); }, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    oneBox(u"ab");
    liteMode = c.lite;
    quitRequested = 0;
    documentModified = 1;
    fullPanelTab = 1;
    c.script();
    EXPECT_EQ(runKeyboard(), c.result);
    EXPECT_EQ(quitRequested, c.quit);
    EXPECT_EQ(documentModified, c.modified);
    EXPECT_EQ(fullPanelTab, c.tab);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u) << "the keyboard panel is closed";
  }
  EXPECT_EQ(byShortcut(0x10, 0x71), 0u);
}

TEST_F(Keyboard, CommandFiveInTheLiteFormLeavesAnEmptyTabArea) {
  oneBox(u"ab");
  liteMode = 1;
  std::free(currentAttributes.extension);
  currentAttributes.extension = nullptr;
  pressShortcut(0x10, 0x6B);  // the lite panel's keyboard button
  qnguiScriptMessage(key('5', QUAL_COMMAND));
  qnguiScriptAction([&] {
    EXPECT_EQ(fullPanelTab, 5u);
    // The lite panel is back: three tabs, none selected, nothing in the tab area.
    const VgHandle textTab = byShortcut(0x10, 0x31);
    ASSERT_NE(textTab, 0u);
    EXPECT_FALSE(info(textTab).active);
    EXPECT_EQ(byShortcut(0x2, 0x66), 0u) << "no font button";
  });
  pressShortcut(0x10, 0x71);
  EXPECT_EQ(runLiteMainLoop(), 0u);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
}

TEST_F(Keyboard, ResetGivesTheDefaultText) {
  TitleBox* box = oneBox(u"ab", 2);
  for (TitleChar* c : charsOf(box)) {
    c->italic = 1;
    c->alignment = 2;
    if (c->extension) c->extension->textFlags = TEXT_BOLD | TEXT_SUBSCRIPT;
  }
  box->verticalAlignment = 2;
  currentAttributes.uniqueId = 9;
  documentModified = 0;
  pressShortcut(0x2002, 0x30);  // reset
  pressShortcut(0, 0xE011);
  EXPECT_EQ(runKeyboard(), 0u);
  EXPECT_EQ(std::u16string(currentAttributes.fontName), u"ACTION");
  EXPECT_EQ(currentAttributes.size, 0x1900);
  EXPECT_EQ(currentAttributes.uniqueId, 0u);
  EXPECT_EQ(currentAttributes.italic, 0);
  for (TitleChar* c : charsOf(box)) {
    EXPECT_EQ(c->italic, 0);
    EXPECT_EQ(c->size, 0x1900);
    if (c->extension) {
      EXPECT_EQ(c->extension->textFlags & (TEXT_BOLD | TEXT_SUBSCRIPT), 0u);
    }
  }
  EXPECT_EQ(charAt(box, 0)->alignment, 1) << "centred";
  EXPECT_EQ(box->verticalAlignment, 0);
  EXPECT_EQ(documentModified, 1u);
}

// The Ctrl shortcuts of the loop's edit area: with nothing marked the clipboard
// keys work on the cursor's paragraph, but the internal paste puts the
// clipboard's characters after the cursor as they are; a lite edition uses
// every Ctrl key without effect.
TEST_F(Keyboard, EditAreaCtrlKeysWorkOnTheMarkOrTheCursorsParagraph) {
  const std::u16string one = std::u16string(1, M) + u"one", two = std::u16string(1, M) + u"two";
  struct Case {
    const char* what;
    int16_t lite;
    int cursor, anchor;  // indexes into one + two; -1: nothing marked
    std::function<void()> script;
    std::u16string text, clipboard;
    uint32_t modified;
  };
  // The keyboard loop itself does not watch the clipboard: the main loop
  // that started it saw the change.
  const auto system = [](const char16_t* text) {
    return [text] {
      qnguiScriptAction([text] {
        qnguiSetSystemClipboard(text);
        systemClipboardNewer = 1;
      });
      ctrl('v');
    };
  };
  const Case cases[] = {
      {"copy without a mark: the paragraph", 0, 6, -1, [] { ctrl('c'); }, one + two, two.substr(1) + M, 0},
      {"copy of the mark", 0, 3, 1, [] { ctrl('C'); }, one + two, u"ne", 0},
      {"cut without a mark: the paragraph goes", 0, 2, -1, [] { ctrl('x'); }, two, one.substr(1) + M, 1},
      {"cut of the mark", 0, 7, 5, [] { ctrl('x'); }, one + std::u16string(1, M) + u"t", u"wo", 1},
      {"copy then paste: the paragraph's characters after the cursor", 0, 2, -1, [] { ctrl('c'); ctrl('v'); },
       std::u16string(1, M) + u"onone" + std::u16string(1, M) + u"e" + two, one.substr(1) + M, 1},
      {"the system clipboard pasted after the cursor", 0, 3, -1, system(u"SYS"), one + u"SYS" + two, u"", 1},
      {"an empty system clipboard changes nothing", 0, 3, -1, system(u""), one + two, u"", 0},
      {"a letter without a shortcut", 0, 3, -1, [] { ctrl('q'); }, one + two, u"", 0},
      {"a lite edition: no cut", 1, 2, -1, [] { ctrl('x'); }, one + two, u"", 0},
      {"a lite edition: no system paste", 1, 3, -1, system(u"SYS"), one + two, u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    clearCharClipboard();
    systemClipboardNewer = 0;
    liteMode = c.lite;
    TitleBox* box = oneBox(one + two, c.cursor, c.anchor);
    documentModified = 0;
    std::u16string clipboard;
    c.script();
    qnguiScriptAction([&] { clipboard = clipboardText(); });
    pressShortcut(0, kClose);
    runKeyboard();
    EXPECT_EQ(textOf(box), c.text);
    EXPECT_EQ(clipboard, c.clipboard);
    EXPECT_EQ(documentModified, c.modified);
  }
}

// Ctrl+A marks the whole text and leaves marking mode, and the panel follows
// the cursor to the last character: its bold toggle comes on.
TEST_F(Keyboard, EditAreaSelectAllRefreshesThePanel) {
  TitleBox* box = oneBox(u"ab", 1);
  charAt(box, 2)->extension->textFlags |= TEXT_BOLD;
  ctrl('b');
  bool boldBefore = true, boldAfter = false;
  qnguiScriptAction([&] { boldBefore = info(byHelp(kBoldHelp)).active; });
  ctrl('a');
  qnguiScriptAction([&] {
    boldAfter = info(byHelp(kBoldHelp)).active;
    EXPECT_EQ(markActive, 0u);
    EXPECT_EQ(markAnchor, charAt(box, 0));
    EXPECT_EQ(box->cursor, charAt(box, 2));
  });
  std::u16string clipboard;
  ctrl('c');
  qnguiScriptAction([&] { clipboard = clipboardText(); });
  pressShortcut(0, kClose);
  runKeyboard();
  EXPECT_FALSE(boldBefore);
  EXPECT_TRUE(boldAfter);
  EXPECT_EQ(clipboard, u"ab");
}

// The page keys: the panel is refreshed for the new page's cursor (only the
// middle page's text is bold).
TEST_F(Keyboard, EditAreaCommandKeysChangeThePage) {
  for (const PageKeyCase& c : pageKeyCases()) {
    SCOPED_TRACE(c.what);
    std::vector<TitlePage*> pages;
    std::vector<TitleBox*> boxes;
    threePages(c.start, pages, boxes);
    for (TitleChar* ch : charsOf(boxes[1])) ch->extension->textFlags |= TEXT_BOLD;
    copyToCurrentAttributes(currentBox->cursor);
    bool bold = false;
    qnguiScriptMessage(key(c.code, c.qualifiers));
    qnguiScriptAction([&] { bold = info(byHelp(kBoldHelp)).active; });
    pressShortcut(0, kClose);
    runKeyboard();
    expectPageKeyResult(c, pages, boxes);
    EXPECT_EQ(bold, c.page == 1) << "the bold toggle shows the new page's cursor";
  }
}

// Command+'p' closes the keyboard panel for the page overview and makes it
// again; 0xE012 opens the shortcut list; 'r' and 't' open the archive panel
// and the apply-attributes request over the editor (the request marks the
// title changed even when cancelled). None of the keys types a character.
TEST_F(Keyboard, EditAreaToolKeysOpenTheirWindows) {
  TitleBox* secondBox = checkOverviewAndShortcutList([] { return byHelp(kBoldHelp) != 0; }, [] {
    pressShortcut(0, kClose);
    documentModified = 0;
    runKeyboard();
  });
  EXPECT_EQ(documentModified, 0u);

  struct Case {
    uint16_t key;
    uint32_t modified;
  };
  for (const Case& c : {Case{'r', 0}, Case{'t', 1}}) {
    SCOPED_TRACE(char(c.key));
    documentModified = 0;
    size_t windows = 0;
    qnguiScriptMessage(key(c.key, QUAL_COMMAND));
    qnguiScriptAction([&] { windows = qnguiRootPanels().size(); });
    qnguiScriptPressText(u"Cancel");
    pressShortcut(0, kClose);
    runKeyboard();
    EXPECT_EQ(windows, 2u);
    EXPECT_EQ(documentModified, c.modified);
  }
  EXPECT_EQ(textOf(secondBox), std::u16string(1, M) + u"2") << "the keys typed nothing";
}

// A press on the box's move handle closes the keyboard panel for the drag
// and makes it again afterwards.
TEST_F(Keyboard, EditAreaHandleDragRunsWithThePanelClosed) {
  TitleBox* box = oneBox(u"drag");
  documentModified = 0;
  bool hiddenDuringDrag = false, shownAfter = false;
  qnguiScriptPointer(403, 303);
  qnguiScriptButton(1, 403, 303, BUTTON_HELD);
  qnguiScriptPointer(428, 313);
  qnguiScriptAction([&] { hiddenDuringDrag = byShortcut(0, kClose) == 0; });
  qnguiScriptPointer(453, 323);
  qnguiScriptButton(0x81, 453, 323, 0);
  qnguiScriptAction([&] { shownAfter = byShortcut(0, kClose) != 0 && countNodes(&openPanelRegions) == 1; });
  pressShortcut(0, kClose);
  runKeyboard();
  EXPECT_TRUE(hiddenDuringDrag);
  EXPECT_TRUE(shownAfter);
  EXPECT_EQ(box->x, 450);
  EXPECT_EQ(box->y, 320);
  EXPECT_EQ(box->width, 300) << "a move keeps the size";
  EXPECT_EQ(documentModified, 1u);
}

}  // namespace
