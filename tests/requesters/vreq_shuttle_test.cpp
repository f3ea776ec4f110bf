// The shuttle mapping and navigation requesters under scripted sessions, and
// the shuttle calls that drive the navigation requester.
#include <cerrno>

#include "qnvelmreq.h"
#include "vreq_requester_fixture.h"

using namespace vreqtest;

namespace {

class ShuttleTest : public RequesterFixture {
 protected:
  static QnguiGadgetInfo gadget(const std::u16string& text) {
    QnguiGadgetInfo info;
    EXPECT_TRUE(qnguiGadget(qnguiFindGadget(text), &info)) << std::string(text.begin(), text.end());
    return info;
  }
  static const char16_t* navLabel(int k) {
    static const char16_t* labels[] = {u"Frames", u"Seconds", u"Edits",  u"Marks", u"Clips",
                                       u"Tracks", u"Pages",   u"Boxes", u"Lists"};
    return labels[k];
  }
};

TEST_F(ShuttleTest, MappingMarksTheCurrentModeAndHandsBackTheChoice) {
  struct Case {
    int mode;
    const char* script;  // p1 / p2 press a mode button, then OK, Cancel, quit or close
    bool firstActive;
    int changedTo;       // 0: vgChangeShuttleMapping not called
  } cases[] = {
      {1, "ok", true, 1},   {2, "ok", false, 2},   {7, "ok", false, 7},  {1, "p2 ok", true, 2},
      {2, "p1 ok", false, 1}, {1, "p2 cancel", true, 0}, {2, "p1 quit", false, 0}, {1, "p2 close", true, 0},
  };
  for (const Case& c : cases) {
    reset();
    bool firstActive = false, secondActive = false;
    std::vector<intptr_t> numbers;
    qnguiScriptAction([&] {
      // Bit 0 of the flag word marks the active button of the group.
      firstActive = (gadget(u"Jog and shuttle").flags & 1) != 0;
      secondActive = (gadget(u"Shuttle only").flags & 1) != 0;
      EXPECT_EQ(gadget(u"Shuttle only").flags & ~1u, 0x20000u);
      EXPECT_EQ(gadget(u"Shuttle only").group, 1);
      for (const char16_t* t : {u"OK", u"Cancel", u"Jog and shuttle", u"Shuttle only"})
        numbers.push_back(static_cast<intptr_t>(gadget(t).attributes[0x76]));
    });
    const std::string s = c.script;
    if (s.find("p1") != std::string::npos) qnguiScriptPressText(u"Jog and shuttle");
    if (s.find("p2") != std::string::npos) qnguiScriptPressText(u"Shuttle only");
    if (s.find("ok") != std::string::npos) qnguiScriptPressText(u"OK");
    if (s.find("cancel") != std::string::npos) qnguiScriptPressText(u"Cancel");
    if (s.find("quit") != std::string::npos) qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));
    if (s.find("close") != std::string::npos) qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));

    EXPECT_EQ(vreqShuttleMappingRequest(c.mode), 0) << c.script;
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(firstActive, c.firstActive) << c.mode;
    EXPECT_EQ(secondActive, !c.firstActive) << c.mode;
    EXPECT_EQ(numbers, (std::vector<intptr_t>{1, 2, 3, 4}));
    EXPECT_EQ(qnguiCallCount("vgMappingReqOpen"), 1u);
    EXPECT_EQ(qnguiCallCount("vgMappingReqClosed"), 1u);
    EXPECT_EQ(qnguiState().mappingReqOpen, 0);
    EXPECT_EQ(qnguiCallCount("vgChangeShuttleMapping"), c.changedTo != 0 ? 1u : 0u) << c.mode << " " << c.script;
    if (c.changedTo != 0) {
      EXPECT_EQ(qnguiState().shuttleMapping, c.changedTo);
    }
    expectClosedAndClipRestored();
  }
}

TEST_F(ShuttleTest, NavigationHighlightFollowsTheShuttleWithoutWrapping) {
  std::vector<int> activeAfterInc;
  bool firstActiveAtStart = false;
  qnguiScriptAction([&] {
    firstActiveAtStart = gadget(navLabel(0)).flags == 0xA0001u && gadget(navLabel(1)).flags == 0xA0000u;
    vreqDecShuttleNav();  // at the first button: nothing
    for (int i = 0; i < 9; ++i) vreqIncShuttleNav();
    for (int k = 0; k < 9; ++k)
      if (gadget(navLabel(k)).active) activeAfterInc.push_back(k + 1);
    for (int i = 0; i < 6; ++i) vreqDecShuttleNav();
    vreqShuttleNavOK();  // position 3
  });
  EXPECT_EQ(vreqShuttleNavRequest(), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_TRUE(firstActiveAtStart);
  EXPECT_EQ(activeAfterInc, (std::vector<int>{9}));
  EXPECT_EQ(qnguiState().shuttleNav, 3);
  EXPECT_EQ(qnguiCallCount("vgShuttleNavReqClosed"), 1u);
  EXPECT_EQ(qnguiState().shuttleNavReqOpen, 0);
  expectClosedAndClipRestored();
}

TEST_F(ShuttleTest, NavigationClosesOnAnyGadgetAndChangesOnlyForItsButtons) {
  struct Case {
    int press;          // 1..9 a navigation button; 0 a foreign gadget id; -1 quit; -2 close
    int changedTo;
  } cases[] = {{1, 1}, {9, 9}, {5, 5}, {0, 0}, {-1, 0}, {-2, 0}};
  for (const Case& c : cases) {
    reset();
    std::vector<intptr_t> numbers;
    qnguiScriptAction([&] {
      for (int k = 0; k < 9; ++k) numbers.push_back(static_cast<intptr_t>(gadget(navLabel(k)).attributes[0x76]));
    });
    if (c.press > 0) qnguiScriptPressText(navLabel(c.press - 1));
    if (c.press == 0) qnguiScriptMessage(gadgetMessage(0x7FFFFFF0u));
    if (c.press == -1) qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));
    if (c.press == -2) qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
    EXPECT_EQ(vreqShuttleNavRequest(), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(numbers, (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(qnguiCallCount("vgChangeShuttleNav"), c.changedTo != 0 ? 1u : 0u) << c.press;
    if (c.changedTo != 0) {
      EXPECT_EQ(qnguiState().shuttleNav, c.changedTo);
    }
    EXPECT_EQ(qnguiCallCount("vgShuttleNavReqClosed"), 1u);
    expectClosedAndClipRestored();
  }
}

TEST_F(ShuttleTest, ShuttleCallsWithoutAnOpenNavigationRequesterDoNothing) {
  // After a navigation requester closed, a stray OK must not leave a gadget
  // message for the next requester that reads the queue.
  qnguiScriptPressText(u"Edits");
  ASSERT_EQ(vreqShuttleNavRequest(), 0);
  qnguiClearJournal();
  vreqIncShuttleNav();
  vreqDecShuttleNav();
  vreqShuttleNavOK();
  EXPECT_EQ(qnguiCallCount("vgActivateElement"), 0u);
  EXPECT_EQ(msgQNumMsgs(vreq::library().requesterEventQueue), 0);
  // The mapping requester then runs on its own script alone.
  qnguiScriptPressText(u"Cancel");
  EXPECT_EQ(vreqShuttleMappingRequest(1), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
}

TEST_F(ShuttleTest, BuilderFailuresReportTheWindowError) {
  for (int which = 0; which < 2; ++which) {
    reset();
    qnguiFailNext("vgCreateRootPanelNew");
    errno = 0;
    EXPECT_EQ(which == 0 ? vreqShuttleMappingRequest(1) : vreqShuttleNavRequest(), -1);
    EXPECT_EQ(errno, 0x1330009);
    EXPECT_EQ(qnguiCallCount("vgMappingReqOpen") + qnguiCallCount("vgShuttleNavReqOpen"), 0u);
    EXPECT_EQ(warningsFrom("src\\vreqAreaRequest").size(), 1u);
    expectClosedAndClipRestored();
  }
}

}  // namespace
