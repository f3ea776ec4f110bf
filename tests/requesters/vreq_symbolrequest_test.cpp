// The symbol requester: its window and grid, the character it gives back, and
// which messages it hands on to the queue before it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "qnvelmgui_driver.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace {

using namespace vreqtest;

VgHandle gadgetOfKind(const std::string& kind) {
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind) return h;
  }
  return 0;
}

// The text drawn last in a box: the title tab, read while the window is open.
std::u16string drawnTitle() {
  std::u16string title;
  for (const QnguiCall& call : qnguiJournal()) {
    if (call.name == "vgBoxText") title = reinterpret_cast<const char16_t*>(call.args.at(1));
  }
  return title;
}

class VreqSymbolRequest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    delete home_;
  }
  void SetUp() override { qnguiReset(); }
  static TempHome* home_;
};

TempHome* VreqSymbolRequest::home_ = nullptr;

TEST_F(VreqSymbolRequest, GridShowsTheFontAndPreselectionInItsWindow) {
  // Units that differ across and down show which of the two each size uses.
  QnguiMetrics m;
  m.widthScale = 1.0;
  m.heightScale = 0.5;
  m.screenWidth = 2000;
  m.screenHeight = 1000;
  m.visibleX1 = 1999;
  m.visibleY1 = 999;
  struct Case {
    const XCHAR* title;
    uint32_t flags;
    std::u16string shownTitle;
    uint32_t gridFlags;
  };
  for (const Case& c : {Case{nullptr, 0, u"Symbols", 0x400000}, Case{u"Pick", 1, u"Pick", 0x420000},
                        Case{u"Pick", 0xFFFFFFFE, u"Pick", 0x400000}}) {
    SCOPED_TRACE(testing::Message() << c.flags);
    qnguiReset();
    qnguiSetMetrics(m);
    QnguiGadgetInfo grid;
    QnguiPanelInfo root, inner;
    std::u16string title;
    qnguiScriptAction([&] {
      ASSERT_TRUE(qnguiGadget(gadgetOfKind("font grid view"), &grid));
      ASSERT_EQ(qnguiRootPanels().size(), 1u);
      ASSERT_TRUE(qnguiPanel(qnguiRootPanels()[0], &root));
      ASSERT_TRUE(qnguiPanel(root.panels.at(0), &inner));
      title = drawnTitle();
      qnguiScriptKey(VG_KEY_ESCAPE);
    });
    SymbolRequestDescriptor d{c.title, c.flags, u"Serif", 0x41, 0};
    ASSERT_EQ(vreqSymbolRequest(&d), 0);
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(title, c.shownTitle);
    EXPECT_EQ(grid.flags, c.gridFlags);
    EXPECT_EQ(grid.fontName, u"Serif");
    EXPECT_EQ(grid.current, 0x41);
    EXPECT_EQ(grid.shortcut & 0xFFFFu, uint32_t{'l'});
    EXPECT_EQ(grid.panel, root.handle);
    EXPECT_EQ(grid.x, inner.x + 6);
    EXPECT_EQ(grid.y, inner.y + 6);
    EXPECT_EQ(grid.width, 26 + 17 * 4 + 16 * 50);
    EXPECT_EQ(grid.height, 9 * 40 + 8 * 2);
    EXPECT_EQ(inner.width, 26 + 17 * 4 + 2 * (8 * 50 + 6));
    EXPECT_EQ(inner.height, 9 * 20 + 2 * (4 * 2 + 6));
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_TRUE(qnguiRootPanels().empty());
  }
}

TEST_F(VreqSymbolRequest, AnswersOfTheUser) {
  struct Case {
    const char* name;
    bool pick;
    uint16_t messageType;  // 0: the key Return (OK) or Escape (Cancel) below
    uint16_t key;
    uint16_t character;
    uint32_t result;
  };
  const Case cases[] = {
      {"pick and OK", true, 0, VG_KEY_RETURN, 0x263A, 1},
      {"OK on the preselection", false, 0, VG_KEY_RETURN, 0x41, 1},
      {"pick and Cancel", true, 0, VG_KEY_ESCAPE, 0x41, 2},
      {"quit", true, GUI_MSG_QUIT, 0, 0x41, 2},
      {"window closed", true, GUI_MSG_WINDOW_CLOSED, 0, 0x41, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    qnguiScriptAction([&] {
      if (c.pick) qnguiScriptPress(gadgetOfKind("font grid view"), 0x263A);
      if (c.messageType != 0) {
        GuiMessage m{};
        m.type = c.messageType;
        qnguiScriptMessage(m);
      } else {
        qnguiScriptKey(c.key);
      }
    });
    SymbolRequestDescriptor d{nullptr, 0, u"Serif", 0x41, 0};
    ASSERT_EQ(vreqSymbolRequest(&d), 0);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.character, c.character);
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_TRUE(qnguiRootPanels().empty());
  }
}

TEST_F(VreqSymbolRequest, KeysAreDroppedWhilePointerAndButtonsAreHandedOn) {
  struct Case {
    int guiMode;
    size_t handedOn;
  };
  for (const Case& c : {Case{2, 2}, Case{4, 2}, Case{1, 0}}) {
    SCOPED_TRACE(c.guiMode);
    qnguiReset();
    QnguiMetrics m;
    m.guiMode = c.guiMode;
    qnguiSetMetrics(m);
    GuiMessage key{}, move{}, button{};
    key.type = GUI_MSG_KEY;
    key.u.key.code = 'a';
    move.type = GUI_MSG_POINTER_MOVE;
    button.type = GUI_MSG_BUTTON;
    for (const GuiMessage& msg : {key, move, button}) qnguiScriptMessage(msg);
    qnguiScriptKey(VG_KEY_ESCAPE);
    SymbolRequestDescriptor d{nullptr, 0, u"Serif", 0x41, 0};
    ASSERT_EQ(vreqSymbolRequest(&d), 0);
    size_t handedOn = 0;
    for (const QnguiCall& call : qnguiJournal()) {
      if (call.name != "vgSendtoOldMsgQ") continue;
      const auto* sent = reinterpret_cast<const GuiMessage*>(call.args.at(0));
      EXPECT_NE(sent, nullptr);
      ++handedOn;
    }
    EXPECT_EQ(handedOn, c.handedOn);
    EXPECT_EQ(d.result, 2u);
  }
}

TEST_F(VreqSymbolRequest, Failures) {
  errno = 0;
  EXPECT_EQ(vreqSymbolRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  struct Case {
    const char* call;
    int errnoValue;
  };
  for (const Case& c : {Case{"vgCreateRootPanelNew", 0x1330009}, Case{"vgAddFontGridview", 0x133000A}}) {
    SCOPED_TRACE(c.call);
    qnguiReset();
    qnguiFailNext(c.call);
    SymbolRequestDescriptor d{nullptr, 0, u"Serif", 0x41, 7};
    errno = 0;
    EXPECT_EQ(vreqSymbolRequest(&d), -1);
    EXPECT_EQ(errno, c.errnoValue);
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(d.character, 0x41);
    EXPECT_TRUE(qnguiRootPanels().empty());
  }
}

}  // namespace
