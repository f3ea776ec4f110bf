// The requester builder against the headless GUI toolkit: window geometry,
// root kinds and options, the on-screen correction, the standard buttons and
// their registrations, the stack of open requesters with its output queues,
// closing the requester on top by message, and every failure's clean-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "logger_capture.h"
#include "qnmsgq.h"
#include "qnvelmgui_driver.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace {

using namespace vreqtest;

// Layout units of the default metrics: W(n) = H(n) = n, G 32, F 16, A 4, T 24,
// 8 pixels a character; so S = 34, B = 24 and the button row takes 50 lines.
constexpr int kFrameX = 24;  // W(20) + 4
constexpr int kFrameY = 14;  // H(10) + 4
constexpr int kButtonRow = 50;

struct Geometry {
  int x, y, w, h;
};

Geometry panelGeometry(VgHandle panel) {
  QnguiPanelInfo info;
  EXPECT_TRUE(qnguiPanel(panel, &info)) << panel;
  return {info.screenX, info.screenY, info.width, info.height};
}

QnguiGadgetInfo gadget(VgHandle handle) {
  QnguiGadgetInfo info;
  EXPECT_TRUE(qnguiGadget(handle, &info)) << handle;
  return info;
}

std::vector<intptr_t> lastCallArgs(const std::string& name) {
  std::vector<intptr_t> args;
  for (const QnguiCall& c : qnguiJournal())
    if (c.name == name) args = c.args;
  return args;
}

class VreqCustomRequest : public ::testing::Test {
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
  void SetUp() override {
    qnguiReset();
    loggerCaptureClear();
    queue_ = msgQCreate(100, 44, 0);
    ASSERT_NE(queue_, 0u);
    initialQueue_ = vgGetOutputMsgQ();
  }
  void TearDown() override {
    // A failed check must not leave requesters for the next test.
    NodeList& stack = vreq::library().openRequesters;
    while (Node* top = getLastNode(&stack)) {
      if (vreqDeleteRequest(reinterpret_cast<vreq::OpenRequesterNode*>(top->data)->descriptor) != 0) break;
    }
    msgQDelete(queue_);
  }

  RequestDescriptor descriptor(uint32_t flags, int width, int height, int x = 0, int y = 0) const {
    RequestDescriptor d{};
    d.flags = flags;
    d.width = static_cast<uint16_t>(width);
    d.height = static_cast<uint16_t>(height);
    d.x = static_cast<int16_t>(x);
    d.y = static_cast<int16_t>(y);
    d.msgQueue = queue_;
    return d;
  }

  static uint32_t openCount() { return countNodes(&vreq::library().openRequesters); }

  static TempHome* home_;
  MSG_Q_ID queue_ = 0;
  MSG_Q_ID initialQueue_ = 0;
};

TempHome* VreqCustomRequest::home_ = nullptr;

TEST_F(VreqCustomRequest, FramedWindowIsCentredWithEvenSizesAndItsInnerPanelInTheFrame) {
  RequestDescriptor d = descriptor(0, 301, 201, 5, 7);
  ASSERT_EQ(vreqCreateRequest(&d), 0);
  EXPECT_EQ(d.width, 300);
  EXPECT_EQ(d.height, 200);
  EXPECT_EQ(d.x, kFrameX);
  EXPECT_EQ(d.y, kFrameY);
  EXPECT_EQ(d.rootWidth, 300 + 2 * kFrameX);
  EXPECT_EQ(d.rootHeight, 200 + 2 * kFrameY);
  EXPECT_EQ(d.rootX, (1279 - 348 + 1) / 2);
  EXPECT_EQ(d.rootY, (719 - 228 + 1) / 2);

  Geometry root = panelGeometry(d.rootPanel);
  EXPECT_EQ(root.x, d.rootX);
  EXPECT_EQ(root.w, d.rootWidth);
  Geometry inner = panelGeometry(d.panel);
  EXPECT_EQ(inner.x, d.rootX + kFrameX);
  EXPECT_EQ(inner.y, d.rootY + kFrameY);
  EXPECT_EQ(inner.w, 300);
  EXPECT_EQ(lastCallArgs("vgDrawBoxNew"),
            (std::vector<intptr_t>{d.rootPanel, kFrameX - 2, kFrameY - 2, kFrameX + 301, kFrameY + 201, 4, 5, 0, 0}));
  EXPECT_EQ(d.okGadget | d.cancelGadget | d.thirdGadget, 0u);

  // The clip rectangle ends on the frame round the inner panel.
  QnguiToolkitState st = qnguiState();
  EXPECT_EQ(st.clipX0, d.rootX + kFrameX - 2);
  EXPECT_EQ(st.clipY0, d.rootY + kFrameY - 2);
  EXPECT_EQ(st.clipX1, d.rootX + kFrameX + 301);
  EXPECT_EQ(st.clipY1, d.rootY + kFrameY + 201);
  EXPECT_EQ(vgGetOutputMsgQ(), queue_);
  EXPECT_EQ(st.rightMouseCancel, 1);
  EXPECT_EQ(vreqDeleteRequest(&d), 0);
  EXPECT_TRUE(qnguiRootPanels().empty());
}

TEST_F(VreqCustomRequest, CentringCountsTheTitleTabAndClearsTheLowestBit) {
  QnguiMetrics m;
  m.visibleX0 = 0;
  m.visibleY0 = 0;
  m.visibleX1 = 719;
  m.visibleY1 = 575;
  m.tabHeight = 25;
  m.charWidth = 7;
  m.guiMode = 2;
  qnguiSetMetrics(m);
  const char16_t* title = u"Hello";
  RequestDescriptor d = descriptor(REQ_TITLE, 352, 248);
  d.title = title;
  vgSetColorYUV(0x51525354);
  vgSetTextMode(3);
  ASSERT_EQ(vreqCreateRequest(&d), 0);
  EXPECT_EQ(d.rootWidth, 400);
  EXPECT_EQ(d.rootHeight, 301);
  EXPECT_EQ(d.rootX, 160);
  EXPECT_EQ(d.rootY, 136);
  EXPECT_EQ(d.y, kFrameY + 25);
  // Tab width: 35 + 2 * (6 + 4) + 4 = 59, and in GUI mode 2 its remainder by 4 more.
  std::vector<intptr_t> root = lastCallArgs("vgCreateRootPanelNew");
  ASSERT_EQ(root.size(), 7u);
  EXPECT_EQ(root[6], 62);
  EXPECT_EQ(lastCallArgs("vgBoxText"),
            (std::vector<intptr_t>{d.rootPanel, reinterpret_cast<intptr_t>(title), 8, 4, 62, 18 + 4, 0}));
  EXPECT_EQ(qnguiState().color, 0x51525354u);
  EXPECT_EQ(qnguiState().textMode, 3);

  vreqHideRequest(&d);
  QnguiPanelInfo info;
  ASSERT_TRUE(qnguiPanel(d.rootPanel, &info));
  EXPECT_FALSE(info.shown);
  vreqRestoreRequest(&d);
  ASSERT_TRUE(qnguiPanel(d.rootPanel, &info));
  EXPECT_TRUE(info.shown);
  EXPECT_EQ(lastCallArgs("vgBoxText"),
            (std::vector<intptr_t>{d.rootPanel, reinterpret_cast<intptr_t>(title), 8, 8, 35 + 8, 18 + 4, 0}));
  EXPECT_EQ(vreqDeleteRequest(&d), 0);
}

TEST_F(VreqCustomRequest, RootKindAndOptionsFollowTheFlags) {
  const struct {
    uint32_t flags;
    uint32_t kind, options;
  } cases[] = {
      {0, 0x20, 0},
      {REQ_POSITION, 0x20, 0x400},
      {REQ_PLAIN | REQ_POSITION, 0x10, 0},
      {REQ_PLAIN | REQ_PLAIN_OPT_20 | REQ_PLAIN_OPT_1000, 0x10, 0x1020},
      {REQ_PLAIN_OPT_20 | REQ_PLAIN_OPT_1000, 0x20, 0},
      {REQ_KIND_200 | REQ_OPT_82 | REQ_OPT_48, 0x200, 0xCA},
      {REQ_PLAIN | REQ_KIND_200, 0x200, 0},
      {REQ_OPT_204 | REQ_OPT_110 | REQ_OPT_8000 | REQ_OPT_10000, 0x20, 0x18314},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    RequestDescriptor d = descriptor(c.flags, 200, 100, 300, 300);
    ASSERT_EQ(vreqCreateRequest(&d), 0);
    QnguiPanelInfo root;
    ASSERT_TRUE(qnguiPanel(d.rootPanel, &root));
    EXPECT_EQ(root.kind, c.kind);
    EXPECT_EQ(root.options, c.options);
    if (!(c.flags & REQ_PLAIN)) {
      QnguiPanelInfo inner;
      ASSERT_TRUE(qnguiPanel(d.panel, &inner));
      EXPECT_EQ(inner.flags1, 0x200u);
      EXPECT_EQ(inner.flags2, c.options | 0x48);
    }
    EXPECT_EQ(d.flags & REQ_OPT_204, 0u);
    EXPECT_EQ(vreqDeleteRequest(&d), 0);
  }
}

TEST_F(VreqCustomRequest, PlainWindowIsItsOwnInnerPanel) {
  vgSetActualRequesterYesNo(77, 88);
  RequestDescriptor d = descriptor(REQ_PLAIN, 201, 101, 101, 51);
  ASSERT_EQ(vreqCreateRequest(&d), 0);
  EXPECT_EQ(d.panel, d.rootPanel);
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.rootX, 100);
  EXPECT_EQ(d.rootY, 50);
  EXPECT_EQ(d.rootWidth, 200);
  EXPECT_EQ(d.rootHeight, 100);
  Geometry root = panelGeometry(d.rootPanel);
  EXPECT_EQ(root.x, 100);
  EXPECT_EQ(root.y, 50);
  EXPECT_EQ(root.w, 200);
  EXPECT_EQ(root.h, 100);
  EXPECT_EQ(lastCallArgs("vgCreateRootPanelNew")[6], 0);
  QnguiToolkitState st = qnguiState();
  EXPECT_EQ(st.okGadget | st.cancelGadget | st.yesGadget | st.noGadget, 0u);
  EXPECT_EQ(vreqDeleteRequest(&d), 0);
}

TEST_F(VreqCustomRequest, WindowsOffTheScreenAreMovedOrCutOntoIt) {
  struct Case {
    const char* what;
    uint32_t flags;
    int width, height, x, y;
    Geometry root;         // as the root panel is made
    int16_t rootX, rootY;  // as the descriptor keeps it
    size_t warnings;
  };
  const Case cases[] = {
      // Placed left of the frame: the window starts at 0 and the inner panel
      // lands further right than asked.
      {"left of the screen", REQ_POSITION, 200, 100, 10, 300, {0, 286, 248, 128}, 0, 286, 0},
      {"wider than the screen", 0, 1300, 100, 0, 0, {0, 296, 1280, 128}, -34, 296, 1},
      {"below the bottom", REQ_POSITION, 200, 100, 300, 700, {276, 592, 248, 128}, 276, 686, 1},
      {"taller than the screen", REQ_POSITION, 200, 800, 300, 100, {276, 0, 248, 720}, 276, 86, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loggerCaptureClear();
    RequestDescriptor d = descriptor(c.flags, c.width, c.height, c.x, c.y);
    ASSERT_EQ(vreqCreateRequest(&d), 0);
    Geometry root = panelGeometry(d.rootPanel);
    EXPECT_EQ(root.x, c.root.x);
    EXPECT_EQ(root.y, c.root.y);
    EXPECT_EQ(root.w, c.root.w);
    EXPECT_EQ(root.h, c.root.h);
    EXPECT_EQ(d.rootX, c.rootX);
    EXPECT_EQ(d.rootY, c.rootY);
    EXPECT_EQ(panelGeometry(d.panel).x, root.x + kFrameX);
    EXPECT_EQ(loggerCapturedFor(0x1330000).size(), c.warnings);
    EXPECT_EQ(vreqDeleteRequest(&d), 0);
  }
}

TEST_F(VreqCustomRequest, StandardButtonsAreWholeCellsAndTheWidestShrinksFirst) {
  struct Case {
    const char* what;
    uint32_t flags;
    int width;
    const char16_t* okText;
    std::vector<int> widths;  // left to right: OK, third, Cancel
    std::vector<std::u16string> texts;
  };
  const Case cases[] = {
      // A default OK next to one other button may be two cells wide.
      {"OK and Cancel", REQ_OK | REQ_CANCEL, 400, nullptr, {66, 100}, {u"OK", u"Cancel"}},
      {"Yes and No", REQ_OK | REQ_CANCEL | REQ_YES_NO, 400, nullptr, {100, 100}, {u"Yes", u"No"}},
      {"long OK text", REQ_OK | REQ_CANCEL, 400, u"A much longer OK text", {202, 100}, {u"A much longer OK text", u"Cancel"}},
      // Too wide for the row: OK loses cells until it is as wide as Cancel,
      // then of the two equals the right-hand one shrinks.
      {"long OK text, narrow row", REQ_OK | REQ_CANCEL, 200, u"A much longer OK text", {100, 66}, {u"A much longer OK text", u"Cancel"}},
      {"three buttons, narrow row", REQ_OK | REQ_THIRD | REQ_CANCEL, 250, nullptr, {66, 66, 100}, {u"OK", u"More", u"Cancel"}},
      // No button is cut below one cell, however narrow the window.
      {"no room at all", REQ_OK | REQ_CANCEL, 20, nullptr, {32, 32}, {u"OK", u"Cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RequestDescriptor d = descriptor(REQ_BUTTONS | c.flags, c.width, 100);
    d.okText = c.okText;
    d.thirdText = u"More";
    ASSERT_EQ(vreqCreateRequest(&d), 0);
    std::vector<uint32_t> row;
    for (uint32_t g : {d.okGadget, d.thirdGadget, d.cancelGadget})
      if (g) row.push_back(g);
    ASSERT_EQ(row.size(), c.widths.size());
    EXPECT_EQ(d.rootHeight, 100 + 2 * kFrameY + kButtonRow);
    int total = -2;
    for (int w : c.widths) total += w + 2;
    const int x0 = d.rootWidth - total - 20 - 6 - 4;
    const int y0 = d.rootHeight - 10 - 16 - 6 - 4 - 8;
    int x = x0;
    for (size_t i = 0; i < row.size(); ++i) {
      QnguiGadgetInfo g = gadget(row[i]);
      EXPECT_EQ(g.panel, d.rootPanel);
      EXPECT_EQ(g.width, c.widths[i]) << i;
      EXPECT_EQ(g.height, 24);
      EXPECT_EQ(g.x, x) << i;
      EXPECT_EQ(g.y, y0);
      EXPECT_EQ(g.text, c.texts[i]);
      x += c.widths[i] + 2;
    }
    EXPECT_EQ(lastCallArgs("vgDrawBoxNew"),
              (std::vector<intptr_t>{d.rootPanel, x0 - 8, y0 - 8, x0 + total + 7, y0 + 16 + 4 + 6 + 5, 4, 5, 0, 0}));
    EXPECT_EQ(gadget(d.okGadget).attributes[0x39], uintptr_t(VG_KEY_RETURN));
    EXPECT_EQ(gadget(d.cancelGadget).attributes[0x39], uintptr_t(VG_KEY_ESCAPE));
    EXPECT_EQ(vreqDeleteRequest(&d), 0);
  }
}

TEST_F(VreqCustomRequest, ButtonRowIsReservedEvenWhenNoButtonIsMade) {
  RequestDescriptor d = descriptor(REQ_OK, 200, 100);
  ASSERT_EQ(vreqCreateRequest(&d), 0);
  EXPECT_EQ(d.rootHeight, 100 + 2 * kFrameY + kButtonRow);
  EXPECT_EQ(d.okGadget, 0u);
  QnguiPanelInfo root;
  ASSERT_TRUE(qnguiPanel(d.rootPanel, &root));
  EXPECT_TRUE(root.gadgets.empty());
  EXPECT_EQ(qnguiState().okGadget, 0u);
  EXPECT_EQ(vreqDeleteRequest(&d), 0);
}

TEST_F(VreqCustomRequest, RegistrationsFollowTheButtonsPresent) {
  enum Who { none, ok, third, cancel, untouched };
  struct Case {
    uint32_t buttons;
    Who cancelReg, okReg, yes, no;
  };
  const Case cases[] = {
      {REQ_OK, ok, ok, ok, none},
      {REQ_CANCEL, cancel, cancel, none, cancel},
      {REQ_THIRD, third, third, untouched, untouched},
      {REQ_OK | REQ_CANCEL, cancel, ok, ok, cancel},
      {REQ_OK | REQ_THIRD, third, ok, ok, none},
      {REQ_THIRD | REQ_CANCEL, cancel, third, none, cancel},
      {REQ_OK | REQ_THIRD | REQ_CANCEL, cancel, ok, ok, cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    vgSetActualRequesterYesNo(77, 88);
    RequestDescriptor d = descriptor(REQ_BUTTONS | REQ_YES_NO | c.buttons, 300, 100);
    d.thirdText = u"Third";
    ASSERT_EQ(vreqCreateRequest(&d), 0);
    auto handle = [&](Who w, uint32_t old) -> uint32_t {
      switch (w) {
        case ok: return d.okGadget;
        case third: return d.thirdGadget;
        case cancel: return d.cancelGadget;
        case untouched: return old;
        default: return 0;
      }
    };
    QnguiToolkitState st = qnguiState();
    EXPECT_EQ(st.cancelGadget, handle(c.cancelReg, 0));
    EXPECT_EQ(st.okGadget, handle(c.okReg, 0));
    EXPECT_EQ(st.yesGadget, handle(c.yes, 77));
    EXPECT_EQ(st.noGadget, handle(c.no, 88));
    EXPECT_EQ(vreqDeleteRequest(&d), 0);
  }

  // Without the keys: no Cancel registration, no OK registration and no Return on OK.
  RequestDescriptor d = descriptor(REQ_BUTTONS | REQ_OK | REQ_CANCEL | REQ_NO_CANCEL_KEY | REQ_NO_OK_KEY, 300, 100);
  ASSERT_EQ(vreqCreateRequest(&d), 0);
  EXPECT_EQ(qnguiState().cancelGadget, 0u);
  EXPECT_EQ(qnguiState().okGadget, 0u);
  EXPECT_EQ(gadget(d.okGadget).attributes[0x39], 0u);
  EXPECT_EQ(vreqDeleteRequest(&d), 0);
}

TEST_F(VreqCustomRequest, ALoneMarkedButtonTurnsTheRightMouseCancelOff) {
  const struct {
    uint32_t flags;
    bool noRightCancel;
  } cases[] = {
      {REQ_OK | REQ_OK_STYLE, true},
      {REQ_THIRD | REQ_THIRD_STYLE, true},
      {REQ_OK | REQ_CANCEL | REQ_OK_STYLE, false},
      {REQ_OK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    RequestDescriptor d = descriptor(REQ_BUTTONS | c.flags, 300, 100);
    d.thirdText = u"Go";
    ASSERT_EQ(vreqCreateRequest(&d), 0);
    EXPECT_EQ((d.flags & REQ_NO_RIGHT_CANCEL) != 0, c.noRightCancel);
    EXPECT_EQ(qnguiState().rightMouseCancel, c.noRightCancel ? 0 : 1);
    uint32_t marked = (c.flags & REQ_OK) ? d.okGadget : d.thirdGadget;
    EXPECT_EQ(gadget(marked).flags, (c.flags & (REQ_OK_STYLE | REQ_THIRD_STYLE)) ? 2u : 0u);
    EXPECT_EQ(vreqDeleteRequest(&d), 0);
    EXPECT_EQ(qnguiState().rightMouseCancel, 1);
  }
}

TEST_F(VreqCustomRequest, NestedRequestersHandTheOutputQueueAndRegistrationsBack) {
  MSG_Q_ID upperQueue = msgQCreate(10, 44, 0);
  RequestDescriptor lower = descriptor(REQ_BUTTONS | REQ_OK | REQ_CANCEL | REQ_YES_NO, 300, 100);
  ASSERT_EQ(vreqCreateRequest(&lower), 0);
  RequestDescriptor upper = descriptor(REQ_BUTTONS | REQ_OK | REQ_OK_STYLE, 200, 80);
  upper.msgQueue = upperQueue;
  ASSERT_EQ(vreqCreateRequest(&upper), 0);
  EXPECT_EQ(vgGetOutputMsgQ(), upperQueue);
  EXPECT_EQ(qnguiState().okGadget, upper.okGadget);
  EXPECT_EQ(qnguiState().rightMouseCancel, 0);

  // The toolkit's close button answers the requester on top.
  vreqCloseActualRequester(1);
  uint8_t bytes[64] = {};
  ASSERT_EQ(msgQReceive(upperQueue, bytes, sizeof bytes, QN_NO_WAIT), 44);
  uint8_t expected[44] = {};
  expected[0] = GUI_MSG_GADGET;
  std::memcpy(expected + 12, &upper.okGadget, 4);
  EXPECT_EQ(std::memcmp(bytes, expected, 44), 0);

  ASSERT_EQ(vreqDeleteRequest(&upper), 0);
  EXPECT_EQ(vgGetOutputMsgQ(), queue_);
  QnguiToolkitState st = qnguiState();
  EXPECT_EQ(st.rightMouseCancel, 1);
  EXPECT_EQ(st.okGadget, lower.okGadget);
  EXPECT_EQ(st.cancelGadget, lower.cancelGadget);
  EXPECT_EQ(st.yesGadget, lower.okGadget);
  EXPECT_EQ(st.noGadget, lower.cancelGadget);

  vreqCloseActualRequester(0);
  ASSERT_EQ(msgQReceive(queue_, bytes, sizeof bytes, QN_NO_WAIT), 44);
  uint32_t id;
  std::memcpy(&id, bytes + 12, 4);
  EXPECT_EQ(id, lower.cancelGadget);

  ASSERT_EQ(vreqDeleteRequest(&lower), 0);
  EXPECT_EQ(vgGetOutputMsgQ(), initialQueue_);
  st = qnguiState();
  EXPECT_EQ(st.okGadget | st.cancelGadget | st.yesGadget | st.noGadget, 0u);

  loggerCaptureClear();
  EXPECT_EQ(vreqDeleteRequest(&lower), -1);
  EXPECT_EQ(errno, VREQ_E_NOT_OPEN);
  ASSERT_EQ(loggerCapturedFor(0x1330000).size(), 1u);
  EXPECT_EQ(loggerCapturedFor(0x1330000)[0].level, 3);
  EXPECT_EQ(loggerCapturedFor(0x1330000)[0].file, "src\\vreqCustomRequest");

  // With nothing open there is nothing to answer.
  int before = msgQNumMsgs(vgGetOutputMsgQ());
  vreqCloseActualRequester(1);
  EXPECT_EQ(msgQNumMsgs(vgGetOutputMsgQ()), before);
  msgQDelete(upperQueue);
}

TEST_F(VreqCustomRequest, ClosingARequesterBelowTheTopLeavesTheOutputWithTheTop) {
  MSG_Q_ID upperQueue = msgQCreate(10, 44, 0);
  RequestDescriptor lower = descriptor(REQ_BUTTONS | REQ_OK, 300, 100);
  ASSERT_EQ(vreqCreateRequest(&lower), 0);
  RequestDescriptor upper = descriptor(REQ_BUTTONS | REQ_CANCEL, 200, 80);
  upper.msgQueue = upperQueue;
  ASSERT_EQ(vreqCreateRequest(&upper), 0);

  ASSERT_EQ(vreqDeleteRequest(&lower), 0);
  EXPECT_EQ(vgGetOutputMsgQ(), upperQueue);
  EXPECT_EQ(qnguiState().cancelGadget, upper.cancelGadget);
  EXPECT_EQ(qnguiRootPanels(), std::vector<VgHandle>{upper.rootPanel});
  // The upper one then hands back the queue in force before both.
  ASSERT_EQ(vreqDeleteRequest(&upper), 0);
  EXPECT_EQ(vgGetOutputMsgQ(), initialQueue_);
  msgQDelete(upperQueue);
}

TEST_F(VreqCustomRequest, AWindowThatCannotOpenLeavesNothingBehind) {
  struct Case {
    const char* failing;  // toolkit call made to fail; "" for a descriptor fault
    uint32_t flags;
    int x;
    int error;
    size_t events;  // logged by the builder
  };
  const Case cases[] = {
      {"vgCreateRootPanelNew", REQ_BUTTONS | REQ_OK, 0, VREQ_E_PANEL, 1},
      {"vgCreatePanel", REQ_BUTTONS | REQ_OK, 0, VREQ_E_PANEL, 1},
      {"vgAddTextButton", REQ_BUTTONS | REQ_OK | REQ_CANCEL, 0, VREQ_E_GADGET, 1},
      {"vgSwapOutputMsgQ", REQ_BUTTONS | REQ_OK | REQ_CANCEL, 0, VREQ_E_REDIRECT, 0},
      {"vgSwapOutputMsgQ", REQ_PLAIN, 0, VREQ_E_REDIRECT, 0},
      // Starting at the right edge of the screen: off screen, and the failure.
      {"", REQ_POSITION, 1280 + kFrameX, VREQ_E_PANEL, 2},
      {"", REQ_PLAIN, 1280, VREQ_E_PANEL, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + " " + std::to_string(c.flags));
    vgSetClipRect(0, 1, 2, 3, 4);
    vgSetActualRequesterOk(55);
    vgSetActualRequesterCancel(66);
    if (*c.failing) qnguiFailNext(c.failing);
    loggerCaptureClear();
    RequestDescriptor d = descriptor(c.flags, 200, 100, c.x, 100);
    EXPECT_EQ(vreqCreateRequest(&d), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(loggerCapturedFor(0x1330000).size(), c.events);
    EXPECT_TRUE(qnguiRootPanels().empty());
    EXPECT_EQ(openCount(), 0u);
    EXPECT_EQ(vgGetOutputMsgQ(), initialQueue_);
    QnguiToolkitState st = qnguiState();
    EXPECT_EQ(st.clipX0, 1);
    EXPECT_EQ(st.clipY0, 2);
    EXPECT_EQ(st.clipX1, 3);
    EXPECT_EQ(st.clipY1, 4);
    // Once the window had its inner panel, the toolkit has no OK or Cancel answer left.
    bool cleared = c.error == VREQ_E_GADGET || c.error == VREQ_E_REDIRECT;
    EXPECT_EQ(st.okGadget, cleared ? 0u : 55u);
    EXPECT_EQ(st.cancelGadget, cleared ? 0u : 66u);
  }
}

TEST_F(VreqCustomRequest, TextsTheCallerLeftOutAreEmpty) {
  // A title or third text the flags ask for but the caller did not give, and
  // default texts of a table that did not load, are drawn as empty texts.
  RequestDescriptor d = descriptor(REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_THIRD, 300, 100);
  vreqFreeResource();
  ASSERT_EQ(vreqCreateRequest(&d), 0);
  EXPECT_EQ(gadget(d.thirdGadget).text, u"");
  EXPECT_EQ(gadget(d.okGadget).text, u"");
  EXPECT_EQ(lastCallArgs("vgCreateRootPanelNew")[6], 2 * (6 + 4) + 4);
  EXPECT_EQ(vreqDeleteRequest(&d), 0);
  ASSERT_NE(vreqSetResource(), 0u);
}

TEST_F(VreqCustomRequest, DescriptorFaultsAreRefusedBeforeAnyWindow) {
  loggerCaptureClear();
  EXPECT_EQ(vreqCreateRequest(nullptr), -1);
  EXPECT_EQ(errno, VREQ_E_NULL_DESCRIPTOR);
  RequestDescriptor d = descriptor(REQ_OPT_204 | REQ_OK, 301, 201, 11, 13);
  d.msgQueue = 0;
  EXPECT_EQ(vreqCreateRequest(&d), -1);
  EXPECT_EQ(errno, VREQ_E_NO_QUEUE);
  // What the call had already changed stays changed.
  EXPECT_EQ(d.flags, REQ_OK);
  EXPECT_EQ(d.width, 300);
  EXPECT_EQ(d.height, 200);
  EXPECT_EQ(d.x, 10);
  EXPECT_EQ(d.y, 12);
  EXPECT_EQ(loggerCapturedFor(0x1330000).size(), 2u);
  EXPECT_TRUE(qnguiRootPanels().empty());
}

}  // namespace
