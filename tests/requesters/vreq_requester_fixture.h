// A started requester library over a temporary installation root, for the
// suites that drive one ready-made requester through the headless toolkit:
// what reached the queue below the requester, that nothing was left open,
// and the warnings one source file logged.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "logger_capture.h"
#include "qnmsgq.h"
#include "qnvelmgui_driver.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace vreqtest {

class RequesterFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override { reset(); }

  // A fresh toolkit between the cases of a table.
  void reset(const QnguiMetrics& metrics = QnguiMetrics{}) {
    qnguiReset();
    qnguiSetMetrics(metrics);
    loggerCaptureClear();
    below_ = vgGetOutputMsgQ();
    drain();
    int16_t c[4] = {};
    vgGetClipRect(&c[0], &c[1], &c[2], &c[3]);
    clipBefore_ = {c[0], c[1], c[2], c[3]};
  }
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
  static std::vector<LogEvent> warningsFrom(const std::string& source) {
    std::vector<LogEvent> out;
    for (const LogEvent& e : loggerCapturedFor(0x1330000))
      if (e.level == 4 && e.file == source) out.push_back(e);
    return out;
  }
  static std::string firstFailure() {
    auto f = qnguiFailures();
    return f.empty() ? std::string() : f.front();
  }
  static GuiMessage messageOfType(uint16_t type, uint32_t closeWord = 0) {
    GuiMessage m{};
    m.type = type;
    m.closeWord = closeWord;
    return m;
  }
  static GuiMessage gadgetMessage(uint32_t id) {
    GuiMessage m{};
    m.type = GUI_MSG_GADGET;
    m.u.gadget.id = id;
    return m;
  }
  // The first gadget with that shortcut key, else 0.
  static VgHandle gadgetWithShortcut(uint32_t key) {
    for (VgHandle h : qnguiGadgets()) {
      QnguiGadgetInfo g;
      if (qnguiGadget(h, &g) && g.shortcut == key) return h;
    }
    return 0;
  }
  // The gadget of that kind made last, else 0.
  static VgHandle newestGadget(const std::string& kind) {
    VgHandle found = 0;
    for (VgHandle h : qnguiGadgets()) {
      QnguiGadgetInfo g;
      if (qnguiGadget(h, &g) && g.kind == kind) found = h;
    }
    return found;
  }
  // Scripts a press of the gadget with that shortcut, looked up when the step is played.
  static void pressShortcut(uint32_t key, long value = LONG_MIN) {
    qnguiScriptAction([key, value] { qnguiScriptPress(gadgetWithShortcut(key), value); });
  }
  // The args of the last call of a toolkit function, empty when none.
  static std::vector<intptr_t> lastCall(const std::string& name) {
    std::vector<intptr_t> args;
    for (const QnguiCall& c : qnguiJournal())
      if (c.name == name) args = c.args;
    return args;
  }

  static TempHome* home_;
  MSG_Q_ID below_ = 0;
  std::vector<int> clipBefore_;
};

inline TempHome* RequesterFixture::home_ = nullptr;

}  // namespace vreqtest
