// The style requester scripted on the headless toolkit: the doubled sliders,
// the shadow direction popup and the offsets it writes, colours edited through
// the nested palette requester, and what Cancel leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;

StyleRequestDescriptor sample() {
  StyleRequestDescriptor d{};
  d.faceColour = 0x515AF0FF;
  d.faceFlags = 0x100;
  d.borderColour = 0x108080FF;
  d.borderWidth = 4;
  d.shadowColour = 0x3E2A36FF;
  d.shadowX = 4;
  d.shadowY = 4;
  return d;
}

class VreqStyleRequest : public RequesterFixture {
 protected:
  static QnguiGadgetInfo info(uint32_t key) {
    QnguiGadgetInfo g;
    qnguiGadget(gadgetWithShortcut(key), &g);
    return g;
  }
  void run(StyleRequestDescriptor* d) {
    EXPECT_EQ(vreqStyleRequest(d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    expectClosedAndClipRestored();
  }
};

TEST_F(VreqStyleRequest, SlidersHoldHalfTheValueAndDirectionsGiveTheOffsets) {
  struct Case {
    uint16_t border;
    int16_t x, y;
    long direction;  // chosen in the popup, -1 for untouched
    long startBorder, startDistance, startDirection;
    uint16_t borderOut;
    int16_t xOut, yOut;
  };
  const Case cases[] = {
      {3, 6, -2, -1, 1, 3, 2, 2, 6, -6},  // odd width and a mixed offset
      {0, 0, 0, -1, 0, 0, 0, 0, 0, 0},    // no shadow
      {0, 0, 0, 4, 0, 0, 0, 0, 0, 0},     // a direction with distance 0
      {2, -5, 0, 6, 1, 2, 7, 2, -4, 4},   // left becomes down-left at the same distance
      {2, 0, 9, 8, 1, 4, 5, 2, -8, -8},   // down becomes up-left
  };
  for (const Case& c : cases) {
    reset();
    StyleRequestDescriptor d = sample();
    d.borderWidth = c.border;
    d.shadowX = c.x;
    d.shadowY = c.y;
    long start[3] = {};
    std::u16string shownBorder;
    qnguiScriptAction([&] {
      start[0] = info('o').value;
      start[1] = info('s').value;
      start[2] = info('3').current;
      shownBorder = info('o').valueText;
    });
    if (c.direction >= 0) pressShortcut('3', c.direction);
    qnguiScriptKey(VG_KEY_RETURN);
    run(&d);
    EXPECT_EQ(d.result, 1u);
    EXPECT_EQ((std::vector<long>{start[0], start[1], start[2]}),
              (std::vector<long>{c.startBorder, c.startDistance, c.startDirection}))
        << c.x << "," << c.y;
    EXPECT_EQ(shownBorder, std::u16string(1, u'0' + static_cast<char16_t>(2 * c.startBorder)));
    EXPECT_EQ(d.borderWidth, c.borderOut);
    EXPECT_EQ(d.shadowX, c.xOut);
    EXPECT_EQ(d.shadowY, c.yOut);
    EXPECT_EQ(d.faceFlags, 0x100u);  // the other bits are kept
  }
}

TEST_F(VreqStyleRequest, ColoursComeFromThePaletteRequesterAndCancelKeepsThem) {
  for (const bool ok : {true, false}) {
    reset();
    StyleRequestDescriptor d = sample();
    YuvaColor shown = 0;
    pressShortcut('c');  // face colour: the palette requester opens
    qnguiScriptAction([] { qnguiScriptDrag(gadgetWithShortcut('h'), (359 - 90) << 16); });
    qnguiScriptKey(VG_KEY_RETURN);
    pressShortcut('4');  // shadow colour, answered with Cancel
    qnguiScriptKey(VG_KEY_ESCAPE);
    qnguiScriptAction([&] { shown = info('c').color; });
    pressShortcut('i', 1);
    qnguiScriptKey(ok ? VG_KEY_RETURN : VG_KEY_ESCAPE);
    run(&d);
    EXPECT_NE(shown, sample().faceColour);
    EXPECT_EQ(d.faceColour, ok ? shown : sample().faceColour);
    EXPECT_EQ(d.shadowColour, sample().shadowColour);
    EXPECT_EQ(d.borderColour, sample().borderColour);
    EXPECT_EQ(d.faceFlags, ok ? 0x101u : 0x100u);
    EXPECT_EQ(d.result, ok ? 1u : 2u);
  }
}

TEST_F(VreqStyleRequest, SoftnessIsCutOnEntryAndEditedInSteps) {
  StyleRequestDescriptor d = sample();
  d.flags = 1;
  d.softness = 55;
  long start = -1;
  qnguiScriptAction([&] { start = info('5').value; });
  qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
  run(&d);
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ(d.softness, 40u);  // cut even though the requester was closed
  EXPECT_EQ(start, 20);

  reset();
  pressShortcut('5', 7);
  qnguiScriptKey(VG_KEY_RETURN);
  run(&d);
  EXPECT_EQ(d.softness, 14u);
  // Without flag bit 0 there is no softness slider and the field is left alone.
  reset();
  d = sample();
  d.softness = 99;
  qnguiScriptAction([&] { start = gadgetWithShortcut('5'); });
  qnguiScriptKey(VG_KEY_RETURN);
  run(&d);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(d.softness, 99u);
}

TEST_F(VreqStyleRequest, Failures) {
  errno = 0;
  EXPECT_EQ(vreqStyleRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  StyleRequestDescriptor d = sample();
  qnguiFailNext("vgAllocGadExt");
  EXPECT_EQ(vreqStyleRequest(&d), -1);
  EXPECT_EQ(errno, 0x133000D);
  EXPECT_EQ(d.result, 0u);
  qnguiFailNext("vgCreateRootPanelNew");
  EXPECT_EQ(vreqStyleRequest(&d), -1);
  EXPECT_EQ(errno, 0x1330009);
  EXPECT_EQ(d.result, 2u);
  reset();
  qnguiFailNext("vgAddPaletteButton", 1, 1);
  d.result = 0;
  EXPECT_EQ(vreqStyleRequest(&d), -1);
  EXPECT_EQ(errno, 0x133000A);
  EXPECT_EQ(d.result, 2u);
  expectClosedAndClipRestored();
}

}  // namespace
