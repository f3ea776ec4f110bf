// The editor's receive: the click timing of left presses, the modifier state
// from qualifier-only key messages, and which messages wait on.
#include <gtest/gtest.h>

#include "editorstate.h"
#include "guiinput.h"
#include "qnvelmgui_driver.h"

namespace {

// The click clock of the test: each press is read at the time the table says.
int64_t fakeMicros = 0;
void fakeTimeOfDay(timeval* now) {
  now->tv_sec = fakeMicros / 1000000;
  now->tv_usec = fakeMicros % 1000000;
}

class GuiInput : public ::testing::Test {
 protected:
  void SetUp() override {
    qnguiReset();
    qnguiSetEmptyWait(5);
    useNewGui = 0;
    quitRequested = 0;
    shiftKeyHeld = ctrlKeyHeld = doubleClick = tripleClick = leftButtonDown = 0;
    guiTimeOfDay = fakeTimeOfDay;
    fakeMicros = 5'000'000'000;
    resetLastPress();
  }
  void TearDown() override {
    useNewGui = 0;
    guiTimeOfDay = gettimeofday_;
  }
  static GuiMessage message(uint16_t type) {
    GuiMessage m{};
    m.type = type;
    return m;
  }
  TimeOfDay gettimeofday_ = guiTimeOfDay;
};

TEST_F(GuiInput, LeftPressesCountByTimeAndPoint) {
  struct Press {
    const char* what;
    int64_t afterMicros;  // since the press before
    uint16_t code;
    int16_t x, y;
    uint32_t doubleClick, tripleClick, leftDown;
  };
  const Press presses[] = {
      {"first press", 1'000'000, 1, 40, 30, 0, 0, 1},
      {"release", 0, 0x81, 40, 30, 0, 0, 0},
      {"299,999 us later", 299'999, 1, 40, 30, 1, 0, 1},
      {"a right press changes nothing", 5, 2, 40, 30, 1, 0, 1},
      {"third press in the window", 1, 1, 40, 30, 1, 1, 1},
      {"fourth press: both stay", 2, 1, 40, 30, 1, 1, 1},
      {"300,000 us later", 300'000, 1, 40, 30, 0, 0, 1},
      {"one pixel off", 1, 1, 41, 30, 0, 0, 1},
      {"at the new point again", 1, 1, 41, 30, 1, 0, 1},
      {"one pixel lower", 1, 1, 41, 31, 0, 0, 1},
      {"a left-like press is no left press", 1, 4, 41, 31, 0, 0, 1},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    fakeMicros += p.afterMicros;
    qnguiScriptButton(p.code, p.x, p.y, 0);
    GuiMessage m{};
    ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
    EXPECT_EQ(m.type, GUI_MSG_BUTTON);
    EXPECT_EQ(doubleClick, p.doubleClick);
    EXPECT_EQ(tripleClick, p.tripleClick);
    EXPECT_EQ(leftButtonDown, p.leftDown);
  }
}

TEST_F(GuiInput, OnlyQualifierMessagesChangeTheModifiers) {
  struct Key {
    uint16_t code, qualifiers;
    uint32_t shift, ctrl;
  };
  const Key keys[] = {
      {'a', QUAL_SHIFT | QUAL_CTRL, 0, 0},  // a character with qualifiers: flags untouched
      {0, QUAL_SHIFT, 1, 0},
      {0, QUAL_CTRL, 1, 1},
      {'b', 0, 1, 1},
      {0, QUAL_KEY_UP | QUAL_SHIFT, 0, 0},  // releasing either clears both
      {0, QUAL_SHIFT | QUAL_CTRL, 1, 1},
      {'c', QUAL_KEY_UP, 1, 1},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(testing::Message() << k.code << "/" << k.qualifiers);
    GuiMessage key = message(GUI_MSG_KEY);
    key.u.key.code = k.code;
    key.u.key.qualifiers = k.qualifiers;
    qnguiScriptMessage(key);
    GuiMessage m{};
    ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
    EXPECT_EQ(m.type, GUI_MSG_KEY);  // handed on like any key
    EXPECT_EQ(shiftKeyHeld, k.shift);
    EXPECT_EQ(ctrlKeyHeld, k.ctrl);
  }
}

TEST_F(GuiInput, QuitWaitsOnInTheClassicGuiAndOtherTypesAreDropped) {
  qnguiScriptMessage(message(GUI_MSG_QUIT));
  qnguiScriptMessage(message(5000));
  qnguiScriptMessage(message(GUI_MSG_CLIPBOARD_CHANGED));
  qnguiScriptMessage(message(GUI_MSG_QUIT));
  GuiMessage m{};
  ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.type, GUI_MSG_CLIPBOARD_CHANGED);
  useNewGui = 1;
  ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.type, GUI_MSG_QUIT);
  // The loops, not the receive, turn a closed window into quitRequested.
  qnguiScriptMessage(message(GUI_MSG_WINDOW_CLOSED));
  ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.type, GUI_MSG_WINDOW_CLOSED);
  EXPECT_EQ(quitRequested, 0u);
  EXPECT_TRUE(qnguiFailures().empty());
}

TEST_F(GuiInput, AFailingQueueIsReturnedNotWaitedOn) {
  // With the script run out the toolkit answers window-closed messages, then
  // fails; the receive hands the failure back instead of waiting for ever.
  GuiMessage m{};
  int32_t n = 0;
  for (int i = 0; i < 40 && n >= 0; ++i) n = receiveGuiMessage(&m);
  EXPECT_LT(n, 0);
  qnguiClearFailures();
}

}  // namespace
