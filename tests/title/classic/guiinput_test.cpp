// The editor's receive: modifier state from key messages, double and triple
// clicks counted from left presses at one point, and which messages wait on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "editorstate.h"
#include "../classic/guiinput.h"
#include "qnvelmgui_driver.h"

namespace {

class GuiInput : public ::testing::Test {
 protected:
  void SetUp() override {
    qnguiReset();
    useNewGui = 0;
    quitRequested = 0;
    shiftKeyHeld = ctrlKeyHeld = doubleClick = tripleClick = 0;
  }
  void TearDown() override {
    useNewGui = 0;
    quitRequested = 0;
  }
  static GuiMessage message(uint16_t type) {
    GuiMessage m{};
    m.type = type;
    return m;
  }
};

TEST_F(GuiInput, PressesAtOnePointCountAsDoubleAndTripleClicks) {
  struct Press {
    int16_t x, y;
    uint32_t doubleClick, tripleClick;
  };
  const Press presses[] = {
      {5, 5, 0, 0}, {5, 5, 1, 0}, {5, 5, 0, 1}, {5, 5, 0, 0},  // a fourth press starts again
      {5, 5, 1, 0}, {6, 5, 0, 0},                               // another point: a single click
  };
  for (const Press& p : presses) qnguiScriptButton(1, p.x, p.y, 0);
  GuiMessage m{};
  int i = 0;
  for (const Press& p : presses) {
    SCOPED_TRACE(i++);
    ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
    EXPECT_EQ(m.type, GUI_MSG_BUTTON);
    EXPECT_EQ(doubleClick, p.doubleClick);
    EXPECT_EQ(tripleClick, p.tripleClick);
  }
}

TEST_F(GuiInput, PressesFurtherApartThanTheClickTimeAreSingleClicks) {
  qnguiScriptButton(1, 5, 5, 0);
  qnguiScriptAction([] { std::this_thread::sleep_for(std::chrono::microseconds(MULTI_CLICK_MICROSECONDS + 20000)); });
  qnguiScriptButton(1, 5, 5, 0);
  GuiMessage m{};
  ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
  ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
  EXPECT_EQ(doubleClick, 0u);
}

TEST_F(GuiInput, KeysSetTheModifiersAndQuitWaitsOnInTheClassicGui) {
  qnguiScriptMessage(message(GUI_MSG_QUIT));
  qnguiScriptKey('a', QUAL_SHIFT | QUAL_CTRL);
  qnguiScriptMessage(message(GUI_MSG_QUIT));
  GuiMessage m{};
  ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.type, GUI_MSG_KEY);
  EXPECT_EQ(shiftKeyHeld, 1u);
  EXPECT_EQ(ctrlKeyHeld, 1u);
  useNewGui = 1;
  ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.type, GUI_MSG_QUIT);
  qnguiScriptMessage(message(GUI_MSG_WINDOW_CLOSED));
  ASSERT_EQ(receiveGuiMessage(&m), GUI_MESSAGE_SIZE);
  EXPECT_EQ(quitRequested, 1u);
}

}  // namespace
