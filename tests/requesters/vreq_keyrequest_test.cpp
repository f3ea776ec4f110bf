// The key requester: the text it starts with and gives back, its answers and
// its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "qnvelmgui_driver.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace {

using namespace vreqtest;

VgHandle inputGadget() {
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == "input") return h;
  }
  return 0;
}

class VreqKeyRequest : public ::testing::Test {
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

TempHome* VreqKeyRequest::home_ = nullptr;

TEST_F(VreqKeyRequest, OkGivesBackTheEnteredTextWithinItsLength) {
  struct Case {
    const char* name;
    const XCHAR* typed;  // null: the start text is kept
    uint16_t key;
    std::u16string text;
    uint32_t result;
  };
  const Case cases[] = {
      {"start text kept", nullptr, VG_KEY_RETURN, u"start", 1},
      {"typed text", u"Banana", VG_KEY_RETURN, u"Banana", 1},
      {"cut to the maximum", u"0123456789ABC", VG_KEY_RETURN, u"0123456789", 1},
      {"cancel keeps the buffer", u"Other", VG_KEY_ESCAPE, u"start", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    std::u16string shown;
    qnguiScriptAction([&] {
      QnguiGadgetInfo g;
      ASSERT_TRUE(qnguiGadget(inputGadget(), &g));
      shown = g.text;
      if (c.typed) qnguiScriptEdit(inputGadget(), c.typed);
      qnguiScriptKey(c.key);
    });
    XCHAR buffer[11] = u"start";
    KeyRequestDescriptor d{u"Name", buffer, 10, 0};
    ASSERT_EQ(vreqKeyRequest(&d), 0);
    EXPECT_EQ(shown, u"start");
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_TRUE(qnguiRootPanels().empty());
  }
  GuiMessage quit{};
  quit.type = GUI_MSG_QUIT;
  qnguiReset();
  qnguiScriptMessage(quit);
  XCHAR buffer[4] = u"abc";
  KeyRequestDescriptor d{nullptr, buffer, 3, 0};
  ASSERT_EQ(vreqKeyRequest(&d), 0);
  EXPECT_EQ(d.result, 2u);
}

TEST_F(VreqKeyRequest, Failures) {
  errno = 0;
  EXPECT_EQ(vreqKeyRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  struct Case {
    const char* call;
    int errnoValue;
  };
  for (const Case& c : {Case{"vgCreateRootPanelNew", 0x1330009}, Case{"vgAddInputGadget", 0x133000A},
                        Case{"vgAddKeyboardGadget", 0x133000A}}) {
    SCOPED_TRACE(c.call);
    qnguiReset();
    qnguiFailNext(c.call);
    XCHAR buffer[4] = u"abc";
    KeyRequestDescriptor d{nullptr, buffer, 3, 0};
    errno = 0;
    EXPECT_EQ(vreqKeyRequest(&d), -1);
    EXPECT_EQ(errno, c.errnoValue);
    EXPECT_EQ(d.result, 2u);
    EXPECT_TRUE(qnguiRootPanels().empty());
  }
}

}  // namespace
