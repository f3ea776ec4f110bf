// The archive requester driven through the headless toolkit: each way of
// answering, the window and buttons it builds, what it hands on to the queue
// below it, and its failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "logger_capture.h"
#include "qnmsgq.h"
#include "qnvelmgui_driver.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace {

using namespace vreqtest;

constexpr uint32_t kModule = 0x1330000;

class VreqArchivesRequest : public ::testing::Test {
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
    below_ = vgGetOutputMsgQ();
    drain();
    int16_t c[4] = {};
    vgGetClipRect(&c[0], &c[1], &c[2], &c[3]);
    clipBefore_ = {c[0], c[1], c[2], c[3]};
  }
  // What reached the queue in force before the requester.
  std::vector<GuiMessage> drain() const {
    std::vector<GuiMessage> out;
    GuiMessage m;
    while (below_ != 0 && msgQReceive(below_, &m, sizeof m, QN_NO_WAIT) == 44) out.push_back(m);
    return out;
  }
  void expectClosedAndClipRestored() const {
    EXPECT_TRUE(qnguiRootPanels().empty());
    EXPECT_EQ(getFirstNode(&vreq::library().openRequesters), nullptr);
    int16_t c[4] = {};
    vgGetClipRect(&c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3]}), clipBefore_);
  }
  std::vector<LogEvent> warnings() const {
    std::vector<LogEvent> out;
    for (const LogEvent& e : loggerCapturedFor(kModule))
      if (e.level == 4 && e.file == "src\\vreqArchivesRequest") out.push_back(e);
    return out;
  }

  static TempHome* home_;
  MSG_Q_ID below_ = 0;
  std::vector<int> clipBefore_;
};

TempHome* VreqArchivesRequest::home_ = nullptr;

GuiMessage messageOfType(uint16_t type) {
  GuiMessage m{};
  m.type = type;
  return m;
}

TEST_F(VreqArchivesRequest, EveryWayOfAnsweringWritesItsResult) {
  struct Case {
    const char* name;
    std::function<void()> script;
    uint32_t result;
  };
  const Case cases[] = {
      {"load button", [] { qnguiScriptPressText(u"Load"); }, 4},
      {"save button", [] { qnguiScriptPressText(u"Save"); }, 5},
      {"delete button", [] { qnguiScriptPressText(u"Delete"); }, 6},
      {"cancel button", [] { qnguiScriptPressText(u"Cancel"); }, 2},
      {"key l", [] { qnguiScriptKey('l'); }, 4},
      {"key s", [] { qnguiScriptKey('s'); }, 5},
      {"delete key", [] { qnguiScriptKey(VG_KEY_DELETE); }, 6},
      {"escape", [] { qnguiScriptKey(VG_KEY_ESCAPE); }, 2},
      {"quit", [] { qnguiScriptMessage(messageOfType(GUI_MSG_QUIT)); }, 2},
      {"window closed", [] { qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED)); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    c.script();
    ArchivesRequestDescriptor desc{u"Archive", 0xDEAD};
    EXPECT_EQ(vreqArchivesRequest(&desc), 0);
    EXPECT_EQ(desc.result, c.result);
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqArchivesRequest, BuildsThreeLabelledButtonsInACentredWindow) {
  QnguiMetrics m;
  m.widthScale = 1.5;  // W(100) = 150, W(2) = 3, W(6) = 9
  m.fontHeight = 20;
  m.addHeight = 6;     // row 30
  for (const XCHAR* title : {static_cast<const XCHAR*>(u"Pages"), static_cast<const XCHAR*>(nullptr)}) {
    SCOPED_TRACE(title ? "with title" : "without title");
    qnguiReset();
    qnguiSetMetrics(m);
    std::vector<QnguiGadgetInfo> buttons;
    QnguiPanelInfo inner;
    qnguiScriptAction([&] {
      VgHandle load = qnguiFindGadget(u"Load");
      QnguiGadgetInfo g;
      ASSERT_TRUE(qnguiGadget(load, &g));
      ASSERT_TRUE(qnguiPanel(g.panel, &inner));
      for (VgHandle h : qnguiGadgets(g.panel)) {
        ASSERT_TRUE(qnguiGadget(h, &g));
        buttons.push_back(g);
      }
    });
    qnguiScriptPressText(u"Cancel");
    ArchivesRequestDescriptor desc{title, 0};
    ASSERT_EQ(vreqArchivesRequest(&desc), 0);
    EXPECT_TRUE(qnguiFailures().empty());

    EXPECT_EQ(inner.width, 3 * 150 + 2 * 3 + 2 * 9);
    EXPECT_EQ(inner.height, 30 + 2 * 9);
    ASSERT_EQ(buttons.size(), 3u);
    const std::u16string labels[] = {u"Load", u"Save", u"Delete"};
    const int xs[] = {9, 9 + 153, 9 + 2 * 153};
    const uint32_t keys[] = {'l', 's', VG_KEY_DELETE};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(buttons[i].text, labels[i]);
      EXPECT_EQ(buttons[i].x, xs[i]);
      EXPECT_EQ(buttons[i].y, 9);
      EXPECT_EQ(buttons[i].width, 150);
      EXPECT_EQ(buttons[i].height, 30);
      EXPECT_EQ(buttons[i].shortcut, keys[i]);
    }
    // A title tab shows as the tab width given to the root panel; the window
    // is centred, so no REQ_POSITION root option 0x400.
    std::vector<intptr_t> root;
    for (const QnguiCall& c : qnguiJournal())
      if (c.name == "vgCreateRootPanelNew") root = c.args;
    ASSERT_EQ(root.size(), 7u);
    EXPECT_EQ(root[6] != 0, title != nullptr);
    EXPECT_EQ(root[5] & 0x400, 0);
    EXPECT_EQ(qnguiCallCount("vgAddTextButton"), 4u);  // the three and Cancel alone
  }
}

TEST_F(VreqArchivesRequest, OtherMessagesReachTheQueueBelowOnlyInModesTwoAndFour) {
  for (int mode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    qnguiReset();
    QnguiMetrics m;
    m.guiMode = mode;
    qnguiSetMetrics(m);
    drain();
    qnguiScriptKey('x');
    qnguiScriptPointer(40, 50);
    GuiMessage stray{};
    stray.type = GUI_MSG_GADGET;
    stray.u.gadget.id = 0x7FFFFFF0;  // no gadget of this requester
    qnguiScriptMessage(stray);
    qnguiScriptPressText(u"Save");
    ArchivesRequestDescriptor desc{nullptr, 0};
    ASSERT_EQ(vreqArchivesRequest(&desc), 0);
    EXPECT_EQ(desc.result, 5u);
    std::vector<GuiMessage> passed = drain();
    if (mode == 2 || mode == 4) {
      ASSERT_EQ(passed.size(), 2u);
      EXPECT_EQ(passed[0].type, GUI_MSG_KEY);
      EXPECT_EQ(passed[0].u.key.code, 'x');
      EXPECT_EQ(passed[1].type, GUI_MSG_POINTER_MOVE);
    } else {
      EXPECT_TRUE(passed.empty());
    }
  }
}

TEST_F(VreqArchivesRequest, FailuresSetErrnoAndCloseWhatWasOpened) {
  errno = 0;
  EXPECT_EQ(vreqArchivesRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  EXPECT_EQ(warnings().size(), 1u);

  struct Case {
    const char* call;
    int skip;  // calls of it that still succeed
    int errnoValue;
  };
  // The builder's own Cancel button is the first text button made.
  const Case cases[] = {{"vgCreateRootPanelNew", 0, 0x1330009},
                        {"vgAddTextButton", 1, 0x133000A},
                        {"vgAddTextButton", 3, 0x133000A}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " after " + std::to_string(c.skip));
    qnguiReset();
    loggerCaptureClear();
    qnguiFailNext(c.call, 1, c.skip);
    ArchivesRequestDescriptor desc{u"x", 0};
    errno = 0;
    EXPECT_EQ(vreqArchivesRequest(&desc), -1);
    EXPECT_EQ(errno, c.errnoValue);
    EXPECT_EQ(desc.result, 2u);
    EXPECT_FALSE(warnings().empty());
    expectClosedAndClipRestored();
    EXPECT_EQ(qnguiScriptPending(), 0u);
  }
}

}  // namespace
