// The popup and two-choice requesters driven through the headless toolkit:
// their answers, the list view and buttons they build, the queue each one
// reads, that neither hands messages on, and their failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;

// The caller's entries: text rows of a list.
class Entries {
 public:
  explicit Entries(const std::vector<std::u16string>& texts) : texts_(texts), elements_(texts.size()) {
    for (size_t i = 0; i < texts_.size(); ++i) {
      elements_[i].kind = 0x101;
      elements_[i].item = texts_[i].c_str();
      appendNodeWithData(&list_, &elements_[i].link, reinterpret_cast<uintptr_t>(&elements_[i]));
    }
  }
  const NodeList* list() const { return &list_; }

 private:
  std::vector<std::u16string> texts_;
  std::vector<GadgetListElement> elements_;
  NodeList list_{};
};

VgHandle findKind(const std::string& kind) {
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind) return h;
  }
  return 0;
}

class VreqPopupRequest : public RequesterFixture {};

TEST_F(VreqPopupRequest, AnswersTheRowSelectedAtOk) {
  const Entries entries({u"red", u"green", u"blue", u"cyan", u"magenta", u"yellow", u"black", u"white"});
  struct Case {
    const char* name;
    std::function<void()> script;
    uint32_t result;
    uint16_t selected;
  };
  const Case cases[] = {
      {"row chosen, OK",
       [] {
         qnguiScriptAction([] { qnguiScriptPress(findKind("list view"), 6); });
         qnguiScriptPressText(u"OK");
       },
       1, 6},
      {"OK keeps the row it opened with", [] { qnguiScriptPressText(u"OK"); }, 1, 2},
      {"row chosen, Cancel",
       [] {
         qnguiScriptAction([] { qnguiScriptPress(findKind("list view"), 6); });
         qnguiScriptPressText(u"Cancel");
       },
       2, 2},
      {"quit", [] { qnguiScriptMessage(messageOfType(GUI_MSG_QUIT)); }, 2, 2},
      {"window closed", [] { qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED)); }, 2, 2},
      {"keys, pointer and other gadgets are dropped",
       [] {
         qnguiScriptKey('x');
         qnguiScriptPointer(3, 4);
         qnguiScriptMessage(gadgetMessage(0x7FFFFFF0));
         qnguiScriptMessage(messageOfType(GUI_MSG_REQUESTER_CLOSE));
         qnguiScriptPressText(u"Cancel");
       },
       2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();  // GUI mode 2, where other requesters hand messages on
    c.script();
    PopupRequestDescriptor d{u"Colour", entries.list(), 2, 0xDEAD};
    EXPECT_EQ(vreqPopupRequest(&d), 0);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.selected, c.selected);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_TRUE(drain().empty());
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqPopupRequest, ListViewShowsSevenRowsOfTheScreensRowHeight) {
  const Entries entries({u"a", u"b", u"c"});
  struct Case {
    const char* name;
    int videoMode, monitor, dvi;
    int row;  // font 16 + 2 * V(k)
  };
  const Case cases[] = {
      {"NTSC", 1, 0, 0, 24},
      {"computer monitor", 2, 1, 0, 24},
      {"DVI", 2, 0, 1, 24},
      {"PAL on the video monitor", 2, 0, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QnguiMetrics m;
    m.videoMode = c.videoMode;
    m.defaultMonitor = c.monitor;
    m.dviMode = c.dvi;
    m.widthScale = 1.5;  // cw(6) = 9, cw(402) = 603
    reset(m);
    QnguiPanelInfo root, inner;
    QnguiGadgetInfo view;
    qnguiScriptAction([&] {
      ASSERT_TRUE(qnguiGadget(findKind("list view"), &view));
      ASSERT_TRUE(qnguiPanel(view.panel, &root));
      ASSERT_FALSE(root.panels.empty());
      ASSERT_TRUE(qnguiPanel(root.panels.front(), &inner));
    });
    qnguiScriptPressText(u"Cancel");
    PopupRequestDescriptor d{nullptr, entries.list(), 1, 0};
    ASSERT_EQ(vreqPopupRequest(&d), 0);
    EXPECT_TRUE(root.title.empty());
    // 621 asked for, made even by the builder; the list view fills what it
    // wrote back.
    EXPECT_EQ(inner.width, 620);
    EXPECT_EQ(inner.height, 7 * c.row + 2 * (9 + 2));
    EXPECT_EQ(view.x, inner.x + 9);
    EXPECT_EQ(view.y, inner.y + 9);
    EXPECT_EQ(view.width, 620 - 18);
    EXPECT_EQ(view.height, 7 * c.row + 4);
    EXPECT_EQ(view.rows, (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(view.current, 1);
    EXPECT_EQ(view.shortcut & 0xFFFF, static_cast<uint32_t>('l'));
  }
}

TEST_F(VreqPopupRequest, FailuresSetErrnoAndLeaveNothingOpen) {
  errno = 0;
  EXPECT_EQ(vreqPopupRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  const Entries entries({u"a"});
  struct Case {
    const char* call;
    int errnoValue;
  };
  for (const Case& c : {Case{"vgCreateRootPanelNew", 0x1330009}, Case{"vgAddListview", 0x133000a}}) {
    SCOPED_TRACE(c.call);
    reset();
    qnguiFailNext(c.call);
    PopupRequestDescriptor d{nullptr, entries.list(), 0, 0xDEAD};
    EXPECT_EQ(vreqPopupRequest(&d), -1);
    EXPECT_EQ(errno, c.errnoValue);
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(warningsFrom("src\\vreqPopupRequest").size(), 1u);
    expectClosedAndClipRestored();
  }
}

class VreqLVMSRequest : public RequesterFixture {};

TEST_F(VreqLVMSRequest, AnswersTheButtonPressedOnItsOwnQueue) {
  struct Case {
    const char* name;
    std::function<void()> script;
    uint32_t result, choice;
  };
  const Case cases[] = {
      {"first", [] { qnguiScriptPressText(u"First choice"); }, 1, 1},
      {"second", [] { qnguiScriptPressText(u"Second choice"); }, 1, 2},
      {"Cancel", [] { qnguiScriptPressText(u"Cancel"); }, 2, 0xBEEF},
      {"close box", [] { qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED)); }, 2, 0xBEEF},
      {"quit", [] { qnguiScriptMessage(messageOfType(GUI_MSG_QUIT)); }, 2, 0xBEEF},
      {"keys and pointer dropped",
       [] {
         qnguiScriptKey('x');
         qnguiScriptPointer(3, 4);
         qnguiScriptMessage(gadgetMessage(0x7FFFFFF0));
         qnguiScriptPressText(u"Second choice");
       },
       1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.script();
    TwoChoiceRequestDescriptor d{0xBEEF, 0xDEAD};
    EXPECT_EQ(vreqLVMSRequest(&d), 0);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.choice, c.choice);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_TRUE(drain().empty());
    for (const QnguiCall& call : qnguiJournal()) {
      if (call.name == "vgMsgQReceive2") {
        EXPECT_EQ(static_cast<MSG_Q_ID>(call.args[2]), vreq::library().lvmsQueue);
      }
    }
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqLVMSRequest, StacksTwoWideButtonsInTheInnerPanel) {
  QnguiMetrics m;
  m.widthScale = 1.5;  // cw(4) = 6, cw(6) = 9, cw(100) = 150
  m.fontHeight = 20;
  m.addHeight = 6;     // a button 30 high
  reset(m);
  std::vector<QnguiGadgetInfo> buttons;
  QnguiPanelInfo inner;
  qnguiScriptAction([&] {
    for (const XCHAR* t : {u"First choice", u"Second choice"}) {
      QnguiGadgetInfo g;
      ASSERT_TRUE(qnguiGadget(qnguiFindGadget(t), &g));
      buttons.push_back(g);
    }
    ASSERT_TRUE(qnguiPanel(buttons[0].panel, &inner));
  });
  qnguiScriptPressText(u"Cancel");
  TwoChoiceRequestDescriptor d{0, 0};
  ASSERT_EQ(vreqLVMSRequest(&d), 0);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_FALSE(inner.root);
  EXPECT_EQ(inner.width, 300 + 18);
  EXPECT_EQ(inner.height, 2 * (20 + 9 + 6 + 6) + 6);
  EXPECT_EQ(buttons[1].panel, buttons[0].panel);
  for (const QnguiGadgetInfo& b : buttons) {
    EXPECT_EQ(b.x, 9);
    EXPECT_EQ(b.width, 300);
    EXPECT_EQ(b.height, 30);
  }
  EXPECT_EQ(buttons[0].y, 9);
  EXPECT_EQ(buttons[1].y, 9 + 30 + 6);
  EXPECT_EQ(qnguiFindGadget(u"OK"), 0u);
}

TEST_F(VreqLVMSRequest, FailuresSetErrnoAndLeaveNothingOpen) {
  errno = 0;
  EXPECT_EQ(vreqLVMSRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  struct Case {
    const char* call;
    int skip;
    int errnoValue;
  };
  // The builder's Cancel is the first text button made.
  for (const Case& c : {Case{"vgCreateRootPanelNew", 0, 0x1330009}, Case{"vgAddTextButton", 1, 0x133000a},
                        Case{"vgAddTextButton", 2, 0x133000a}}) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.skip));
    reset();
    qnguiFailNext(c.call, 1, c.skip);
    TwoChoiceRequestDescriptor d{0xBEEF, 0xDEAD};
    EXPECT_EQ(vreqLVMSRequest(&d), -1);
    EXPECT_EQ(errno, c.errnoValue);
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(d.choice, 0xBEEFu);
    expectClosedAndClipRestored();
  }
}

}  // namespace
