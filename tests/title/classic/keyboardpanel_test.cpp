// The classic keyboard panel and its loop driven by scripted sessions: the
// symbol keyboard for a symbol font (made with fontTools) and back, the
// alignment buttons by the marked paragraphs and the start-up flags, the size
// slider while it is dragged, and the ways out.
#include "../classic/keyboardpanel.h"

#include <gtest/gtest.h>

#include "../engine/glyph/fontfixture.h"
#include "panelsession.h"

using namespace paneltest;

namespace {

class KeyboardPanel : public PanelSession {
 protected:
  static void SetUpTestSuite() {
    PanelSession::SetUpTestSuite();
    ASSERT_FALSE(glyphtest::generatedFonts().empty());
    fs::copy_file(glyphtest::generatedFonts() + "/QgSymbol.ttf", suiteRoot() + "/ttf_user/QgSymbol.ttf");
    ASSERT_EQ(ftspInit(), 0);
    ASSERT_EQ(ftspRescanFontList(), 0);
    ASSERT_EQ(ftspIsSymbolFont(u"QgSymbol"), 1);
  }
  static void TearDownTestSuite() {
    ftspExit();
    PanelSession::TearDownTestSuite();
  }
  void SetUp() override {
    PanelSession::SetUp();
    begin();
  }
  void begin() {
    TitlePage* page = addPage();
    // Two paragraphs: "AB" left aligned and "C" centred.
    box_ = addBox(page, 100, 320, 400, 200, u"AB\uE004C", 0x515AF0FF);
    show(page, box_);
    at(3)->alignment = 1;  // the second paragraph's marker
  }
  void restart(int width = 720, int height = 576) {
    endRun();
    startRun(width, height);
    begin();
  }
  TitleChar* at(int index) const {
    Node* n = getFirstNode(&box_->characters);
    for (int i = 0; i < index && n; ++i) n = getNextNode(n);
    return reinterpret_cast<TitleChar*>(n);
  }
  static std::string keyboardKind() {
    for (const char* kind : {"keyboard", "symbol keyboard"})
      if (!gadgetsOfKind(kind).empty()) return kind;
    return "none";
  }
  // A press of an alignment button; the text change refreshes the panel.
  static void alignLeft() { press(0x4002006C); }

  TitleBox* box_ = nullptr;
};

TEST_F(KeyboardPanel, SymbolKeyboardForASymbolFont) {
  restart(1280, 720);  // the whole panel on the screen, with the wide screen's gadgets
  std::copy_n(u"QgSymbol", 9, at(2)->fontName);
  box_->cursor = at(1);
  check([] { EXPECT_EQ(keyboardKind(), "keyboard"); });
  check([this] { box_->cursor = at(2); });
  alignLeft();
  check([] {
    EXPECT_EQ(keyboardKind(), "symbol keyboard");
    EXPECT_EQ(gadgetInfo(gadgetsOfKind("symbol keyboard")[0]).fontName, u"QgSymbol");
  });
  check([this] { box_->cursor = at(1); });
  alignLeft();
  check([] { EXPECT_EQ(keyboardKind(), "keyboard"); });
  // Built again on a symbol character, the panel starts with the symbol keyboard.
  check([this] { box_->cursor = at(2); });
  pressCollapse();
  pressCollapse();
  check([] { EXPECT_EQ(keyboardKind(), "symbol keyboard"); });
  check([] { writePng("keyboardpanel.png"); });
  press(0x20030);
  EXPECT_EQ(runClassicKeyboardLoop(basePanel), 1u);
  EXPECT_EQ(countNodes(&openPanelRegions), 0u);
}

TEST_F(KeyboardPanel, AlignmentButtons) {
  struct Case {
    const char* what;
    int anchor, cursor;
    uint32_t startupFlags;
    int active;  // -1 none
    bool enabled;
  };
  const Case cases[] = {
      {"the cursor's paragraph", -1, 1, 1, 0, true},
      {"the second paragraph", -1, 4, 1, 1, true},
      {"a block over both paragraphs", 1, 4, 1, -1, true},
      {"a block in one paragraph", 1, 2, 1, 0, true},
      {"alignment ignored", -1, 1, 1 | STARTUP_IGNORE_HORIZONTAL_ALIGN, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box_->cursor = at(c.cursor);
    markAnchor = c.anchor < 0 ? nullptr : at(c.anchor);
    markBackward = 0;
    editorStartupFlags = c.startupFlags;
    check([c] {
      const uint32_t keys[4] = {0x4002006C, 0x80020063, 0x40020072, 0x80020062};
      for (int i = 0; i < 4; ++i) {
        const QnguiGadgetInfo g = gadgetInfo(withShortcut(keys[i]));
        EXPECT_EQ(g.active, i == c.active) << i;
        EXPECT_EQ(g.enabled, c.enabled) << i;
      }
    });
    qnguiScriptButton(2, 5, 300, BUTTON_HELD);  // the full form: leave
    EXPECT_EQ(runClassicKeyboardLoop(basePanel), 1u);
    EXPECT_EQ(qnguiScriptPending(), 0u);
    restart();
  }
}

TEST_F(KeyboardPanel, SizeSliderWhileDragged) {
  box_->cursor = at(1);
  const int32_t entry = getCursorFontSize(box_);
  auto slide = [](uint16_t subCode, int32_t value) {
    check([=] { qnguiScriptMessage(sliderMessage(withShortcut(0x20064), subCode, value)); });
  };
  slide(1, 30);
  slide(2, 31);
  check([this, entry] {
    EXPECT_EQ(sliderDragActive, 1u);
    EXPECT_EQ(at(1)->size, 31 * 320) << "applied at once";
    EXPECT_EQ(gadgetInfo(withShortcut(0x20064)).value, entry) << "not refreshed while dragged";
  });
  slide(3, 32);
  check([this] {
    EXPECT_EQ(sliderDragActive, 0u);
    EXPECT_EQ(gadgetInfo(withShortcut(0x20064)).value, getCursorFontSize(box_));
    EXPECT_EQ(at(1)->size, 32 * 320);
  });
  // The small form: a right press only expands it.
  pressCollapse();
  check([] { EXPECT_EQ(withShortcut(0x20064), 0u); });
  qnguiScriptButton(2, 5, 300, BUTTON_HELD);
  check([] { EXPECT_NE(withShortcut(0x20064), 0u); });
  qnguiScriptMessage(windowClosed());
  EXPECT_EQ(runClassicKeyboardLoop(basePanel), 1u);
  EXPECT_EQ(quitRequested, 1u);
  EXPECT_EQ(documentModified, 1u);
  quitRequested = 0;
  currentBox = nullptr;
  EXPECT_EQ(runClassicKeyboardLoop(basePanel), 0u);
}

}  // namespace
