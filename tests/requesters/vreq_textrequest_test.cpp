// The text requester driven through the headless toolkit: every way it closes
// and the answer each gives, the window size its texts and buttons ask for,
// the text drawn, shortcuts, the time-out in ticks, the drive wait and the
// failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "qntask.h"
#include "vreq_requester_fixture.h"
#include "zxstublib.h"

namespace {

// The drive states the stand-in below answers in turn; the last one repeats.
std::vector<int32_t> driveStates{-1};
size_t driveQueries = 0;

}  // namespace

// Takes the place of the hardware substitute in this suite, so that the drive
// wait can be shown busy, waited on and gone.
extern "C" int32_t mmcDefaultDriveState(...) {
  const size_t i = std::min(driveQueries, driveStates.size() - 1);
  ++driveQueries;
  return driveStates[i];
}

namespace {

using namespace vreqtest;

constexpr char kSource[] = "src\\vreqTextRequest";

// What the window looked like while it was open.
struct Window {
  QnguiPanelInfo root, inner;
  std::vector<QnguiGadgetInfo> buttons;
};

void captureWindow(Window* w) {
  qnguiScriptAction([w] {
    auto roots = qnguiRootPanels();
    ASSERT_FALSE(roots.empty());
    ASSERT_TRUE(qnguiPanel(roots.back(), &w->root));
    ASSERT_FALSE(w->root.panels.empty());
    ASSERT_TRUE(qnguiPanel(w->root.panels.front(), &w->inner));
    for (VgHandle h : w->root.gadgets) {
      QnguiGadgetInfo g;
      ASSERT_TRUE(qnguiGadget(h, &g));
      w->buttons.push_back(g);
    }
  });
}

class VreqTextRequest : public RequesterFixture {
 protected:
  void SetUp() override {
    RequesterFixture::SetUp();
    driveStates = {-1};
    driveQueries = 0;
  }
};

TEST_F(VreqTextRequest, EveryWayOfClosingGivesItsAnswer) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::function<void()> script;
    uint32_t result;
  };
  const Case cases[] = {
      {"OK", 0x7, [] { qnguiScriptPressText(u"OK"); }, 1},
      {"Cancel", 0x7, [] { qnguiScriptPressText(u"Cancel"); }, 2},
      {"third", 0x7, [] { qnguiScriptPressText(u"Later"); }, 3},
      {"Yes of a question", 0x43, [] { qnguiScriptPressText(u"Yes"); }, 1},
      {"No of a question", 0x43, [] { qnguiScriptPressText(u"No"); }, 2},
      {"Return", 0x3, [] { qnguiScriptKey(VG_KEY_RETURN); }, 1},
      {"Escape", 0x3, [] { qnguiScriptKey(VG_KEY_ESCAPE); }, 2},
      {"window closed", 0x1, [] { qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED)); }, 2},
      {"quit", 0x1, [] { qnguiScriptMessage(messageOfType(GUI_MSG_QUIT)); }, 2},
      {"quit ignored, then OK", 0x101,
       [] {
         qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));
         qnguiScriptPressText(u"OK");
       },
       1},
      {"closed from outside, word 0", 0x0, [] { qnguiScriptMessage(messageOfType(GUI_MSG_REQUESTER_CLOSE, 0)); }, 7},
      {"closed from outside, word 5", 0x3,
       [] { qnguiScriptMessage(messageOfType(GUI_MSG_REQUESTER_CLOSE, 5)); }, 8},
      {"another gadget is dropped", 0x3,
       [] {
         qnguiScriptMessage(gadgetMessage(0x7FFFFFF0));
         qnguiScriptMessage(gadgetMessage(0));
         qnguiScriptPressText(u"Cancel");
       },
       2},
      {"answered by the library's close call", 0x3, [] { qnguiScriptAction([] { vreqCloseActualRequester(1); }); },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.script();
    TextRequestDescriptor d{u"Question", u"Go on?", nullptr, nullptr, u"Later", c.flags, 0, 0xDEAD, 0, 0, 0};
    EXPECT_EQ(vreqTextRequest(&d), 0);
    EXPECT_EQ(d.result, c.result);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(qnguiScriptPending(), 0u);
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqTextRequest, WindowIsAsWideAsItsTitleButtonsAndWrappedText) {
  // Default metrics: cw(k) = k, gw(32) = 32, a code unit 8 pixels wide, so a
  // button cell is 32 wide, cells 2 apart, and a text needs 8n + 12.
  const std::u16string longTitle(100, u'T');
  const std::u16string twentyUnits(20, u'k');
  const std::u16string longText(150, u'w');  // three lines of at most 480 pixels
  const std::u16string oddText(41, u'o');
  struct Case {
    const char* name;
    const XCHAR* title;
    const XCHAR* text;
    const XCHAR* okText;
    uint32_t flags;
    int charWidth;
    int innerWidth, innerHeight;
  };
  const Case cases[] = {
      // "OK" may take two cells beside a Cancel of the builder's own text:
      // 66 + 100 + 2 + 44.
      {"OK and Cancel", nullptr, nullptr, nullptr, 0x3, 8, 212 + 12, 20 + 12},
      // Yes and No have three cells each.
      {"question", nullptr, nullptr, nullptr, 0x43, 8, 246 + 12, 20 + 12},
      // An OK text of the caller's keeps the three-cell minimum.
      {"OK text of the caller", nullptr, nullptr, u"Go", 0x3, 8, 246 + 12, 20 + 12},
      {"Cancel alone", nullptr, nullptr, nullptr, 0x2, 8, 144 + 12, 20 + 12},
      // 172 pixels need six cells: 6 * 32 + 5 * 2.
      {"long OK text", nullptr, nullptr, twentyUnits.c_str(), 0x1, 8, 202 + 44 + 12, 20 + 12},
      {"no buttons, no text", nullptr, nullptr, nullptr, 0x0, 8, 0 + 12, 20 + 12},
      {"button row capped at cw(500)", nullptr, nullptr, longTitle.c_str(), 0x1, 8, 500 + 12, 20 + 12},
      {"title capped at cw(500)", longTitle.c_str(), nullptr, nullptr, 0x1, 8, 500 + 12, 20 + 12},
      {"text wrapped at cw(500) - 20", nullptr, longText.c_str(), nullptr, 0x1, 8, 480 + 12, 3 * 20 + 12},
      // 41 units of 7 pixels: 287, made even.
      {"odd text width", nullptr, oddText.c_str(), nullptr, 0x1, 7, 288 + 12, 20 + 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QnguiMetrics m;
    m.charWidth = c.charWidth;
    reset(m);
    Window w;
    captureWindow(&w);
    qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
    std::u16string text = c.text ? c.text : u"";
    TextRequestDescriptor d{c.title, c.text ? text.c_str() : nullptr, c.okText, nullptr, nullptr, c.flags, 0, 0,
                            0, 0, 0};
    ASSERT_EQ(vreqTextRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(w.inner.width, c.innerWidth);
    EXPECT_EQ(w.inner.height, c.innerHeight);
  }
}

TEST_F(VreqTextRequest, TextIsDrawnInsideTheMarginInTheColourOfTheGuiMode) {
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    QnguiMetrics m;
    m.guiMode = mode;
    reset(m);
    vgSetColorYUV(0x11223344);
    vgSetTextMode(0);
    Window w;
    captureWindow(&w);
    qnguiScriptPressText(u"OK");
    TextRequestDescriptor d{nullptr, u"Saved.", nullptr, nullptr, nullptr, 0x1, 0, 0, 0, 0, 0};
    ASSERT_EQ(vreqTextRequest(&d), 0);
    const std::vector<intptr_t> box = lastCall("vgBoxText");
    ASSERT_EQ(box.size(), 7u);
    EXPECT_EQ(static_cast<uint32_t>(box[0]), w.root.handle);
    EXPECT_EQ(box[2], w.inner.x + 6);
    EXPECT_EQ(box[3], w.inner.y + 6);
    EXPECT_EQ(box[4], w.inner.width - 12);
    EXPECT_EQ(box[5], w.inner.height - 12);
    EXPECT_EQ(box[6], 0x51);
    if (mode == 3) {
      EXPECT_EQ(lastCall("vgGetNewGuiColorYUV"), std::vector<intptr_t>{1});
      EXPECT_EQ(qnguiCallCount("vgSetColorRGB"), 0u);
    } else {
      EXPECT_EQ(lastCall("vgSetColorRGB"), std::vector<intptr_t>{0x101010ff});
    }
    EXPECT_EQ(lastCall("vgSetTextMode"), std::vector<intptr_t>{0});
    EXPECT_EQ(vgGetColorYUV(), 0x11223344u);
  }
  // No text, nothing drawn.
  reset();
  qnguiScriptPressText(u"OK");
  TextRequestDescriptor d{nullptr, nullptr, nullptr, nullptr, nullptr, 0x1, 0, 0, 0, 0, 0};
  ASSERT_EQ(vreqTextRequest(&d), 0);
  EXPECT_EQ(qnguiCallCount("vgBoxText"), 0u);
}

TEST_F(VreqTextRequest, ShortcutsAndRegistrationsFollowTheFlags) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool shortcuts, cancelRegistered, okRegistered, yesNo, rightCancel;
  };
  const Case cases[] = {
      {"plain", 0x7, false, true, true, false, true},
      {"shortcuts", 0x807, true, true, true, false, true},
      {"question", 0x43, false, true, true, true, true},
      {"quit ignored", 0x103, false, true, true, false, false},
      {"no cancel key", 0x403, false, false, true, false, true},
      {"no OK key", 0x1003, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Window w;
    QnguiToolkitState state;
    captureWindow(&w);
    qnguiScriptAction([&] { state = qnguiState(); });
    qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
    TextRequestDescriptor d{nullptr, nullptr, nullptr, nullptr, u"Later", c.flags, 0, 0, 'o', 'c', 't'};
    ASSERT_EQ(vreqTextRequest(&d), 0);
    const std::u16string ok = (c.flags & 0x40) ? u"Yes" : u"OK";
    const std::u16string cancel = (c.flags & 0x40) ? u"No" : u"Cancel";
    VgHandle okGadget = 0, cancelGadget = 0;
    for (const QnguiGadgetInfo& g : w.buttons) {
      if (g.text == ok) okGadget = g.handle;
      if (g.text == cancel) cancelGadget = g.handle;
      if (!c.shortcuts) continue;
      const uint32_t key = g.text == ok ? 'o' : g.text == cancel ? 'c' : 't';
      EXPECT_EQ(g.shortcut & 0xFFFF, key) << std::string(g.text.begin(), g.text.end());
    }
    if (!c.shortcuts) {
      for (const QnguiGadgetInfo& g : w.buttons) EXPECT_NE(g.shortcut & 0xFFFF, static_cast<uint32_t>('o'));
    }
    ASSERT_NE(okGadget, 0u);
    ASSERT_NE(cancelGadget, 0u);
    if (c.yesNo) {
      EXPECT_EQ(state.yesGadget, okGadget);
      EXPECT_EQ(state.noGadget, cancelGadget);
    } else {
      EXPECT_EQ(state.okGadget == okGadget, c.okRegistered);
      EXPECT_EQ(state.cancelGadget == cancelGadget, c.cancelRegistered);
    }
    EXPECT_EQ(state.rightMouseCancel != 0, c.rightCancel);
  }
}

TEST_F(VreqTextRequest, OtherMessagesReachTheQueueBelowOnlyInModesTwoAndFour) {
  for (int mode : {1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    QnguiMetrics m;
    m.guiMode = mode;
    reset(m);
    qnguiScriptKey('x');
    qnguiScriptPointer(40, 50);
    qnguiScriptMessage(gadgetMessage(0x7FFFFFF0));
    qnguiScriptPressText(u"OK");
    TextRequestDescriptor d{nullptr, nullptr, nullptr, nullptr, nullptr, 0x1, 0, 0, 0, 0, 0};
    ASSERT_EQ(vreqTextRequest(&d), 0);
    std::vector<GuiMessage> passed = drain();
    if (mode == 2 || mode == 4) {
      ASSERT_EQ(passed.size(), 2u);
      EXPECT_EQ(passed[0].u.key.code, 'x');
      EXPECT_EQ(passed[1].type, GUI_MSG_POINTER_MOVE);
    } else {
      EXPECT_TRUE(passed.empty());
    }
  }
}

TEST_F(VreqTextRequest, TimeOutCountsFieldsOfTheVideoMode) {
  struct Case {
    int videoMode;
    uint32_t flags;
    uint32_t ticks, result;
  };
  const Case cases[] = {{2, 0x0, 250, 1}, {1, 0x0, 300, 1}, {1, 0x200, 300, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.videoMode) + " " + std::to_string(c.flags));
    QnguiMetrics m;
    m.videoMode = c.videoMode;
    reset(m);
    TextRequestDescriptor d{nullptr, nullptr, nullptr, nullptr, nullptr, c.flags, 5, 0, 0, 0, 0};
    const uint32_t before = tickGet();
    ASSERT_EQ(vreqTextRequest(&d), 0);
    const uint32_t elapsed = tickGet() - before;
    EXPECT_EQ(d.result, c.result);
    EXPECT_GE(elapsed, c.ticks);
    // Noticed within one receive of 60 ticks (and a little scheduling).
    EXPECT_LT(elapsed, c.ticks + 60 + 30);
    for (const QnguiCall& call : qnguiJournal()) {
      if (call.name == "vgMsgQReceive2") {
        EXPECT_EQ(call.args[1], 60);
      }
    }
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqTextRequest, DriveWaitLivesWhileTheDriveReportsStateThree) {
  struct Case {
    const char* name;
    std::vector<int32_t> states;
    bool pressOk;
    size_t receivesAtLeast;
    int busyPointers;
  };
  const Case cases[] = {
      // The hardware substitute's answer: closed before any message is read.
      {"no drive", {-1}, false, 0, 0},
      {"drive gone after two rounds", {3, 3, 0}, false, 2, 0},
      {"busy, then waited on until OK", {2, 2, 2, 3}, true, 1, 1},
      {"busy, then gone", {2, 2, 1}, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    driveStates = c.states;
    driveQueries = 0;
    if (c.pressOk) qnguiScriptPressText(u"OK");
    TextRequestDescriptor d{nullptr, u"Insert a disc", nullptr, nullptr, nullptr, 0x2001, 0, 0, 0, 0, 0};
    ASSERT_EQ(vreqTextRequest(&d), 0);
    EXPECT_EQ(d.result, 1u);
    EXPECT_GE(qnguiCallCount("vgMsgQReceive2"), c.receivesAtLeast);
    if (c.receivesAtLeast == 0) {
      EXPECT_EQ(qnguiCallCount("vgMsgQReceive2"), 0u);
    }
    EXPECT_EQ(static_cast<int>(qnguiCallCount("vgBusyPointer")), c.busyPointers);
    EXPECT_EQ(qnguiCallCount("vgStandardPointer"), qnguiCallCount("vgBusyPointer"));
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqTextRequest, FailuresSetErrnoAndLeaveNothingOpen) {
  errno = 0;
  EXPECT_EQ(vreqTextRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);

  TextRequestDescriptor third{nullptr, u"?", nullptr, nullptr, nullptr, 0x5, 0, 0xDEAD, 0, 0, 0};
  EXPECT_EQ(vreqTextRequest(&third), -1);
  EXPECT_EQ(errno, 0x133000f);
  EXPECT_EQ(third.result, 2u);
  EXPECT_EQ(qnguiCallCount("vgCreateRootPanelNew"), 0u);

  qnguiFailNext("vgCreateRootPanelNew");
  TextRequestDescriptor d{u"T", u"text", nullptr, nullptr, nullptr, 0x3, 0, 0xDEAD, 0, 0, 0};
  EXPECT_EQ(vreqTextRequest(&d), -1);
  EXPECT_EQ(errno, 0x1330009);
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ(warningsFrom(kSource).size(), 3u);  // one for each failure
  expectClosedAndClipRestored();
}

}  // namespace
