// The area and visible-area requesters under scripted sessions, the area
// position adjustment and the tablet answers.
#include <cerrno>

#include "opbridge.h"
#include "qnvelmreq.h"
#include "vreq_area_session.h"
#include "vreq_requester_fixture.h"

using namespace vreqtest;

namespace {

// A visible area whose origin is not 0, 0: (16, 8) to (1263, 711).
QnguiMetrics offsetMetrics() {
  QnguiMetrics m;
  m.visibleX0 = 16;
  m.visibleY0 = 8;
  m.visibleX1 = 1263;
  m.visibleY1 = 711;
  return m;
}

AreaRequestDescriptor area(int16_t x, int16_t y, uint16_t w, uint16_t h) {
  AreaRequestDescriptor d{};
  d.minWidth = 10;
  d.minHeight = 5;
  d.maxWidth = 999;
  d.maxHeight = 999;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  d.result = 77;
  return d;
}

std::vector<int> fields(const AreaRequestDescriptor& d) {
  return {static_cast<int>(d.flags), d.minWidth, d.minHeight, d.maxWidth, d.maxHeight, d.x, d.y, d.width, d.height};
}

class AreaTest : public RequesterFixture {
 protected:
  void SetUp() override { reset(offsetMetrics()); }
  // The marker as last drawn or changed: x, y, w, h.
  static std::vector<int> marker() { return markerShown(); }
  static std::u16string text(VgHandle g) {
    QnguiGadgetInfo i;
    return qnguiGadget(g, &i) ? i.text : u"?";
  }
  // The two readouts of the panel shown, position then size.
  static std::vector<std::u16string> readouts() { return readoutTexts(); }
  static void press(const std::u16string& label) { qnguiScriptPressText(label); }
  static void leftPress() { scriptLeftPress(); }
  static GuiMessage returnKey() {
    GuiMessage m{};
    m.type = GUI_MSG_KEY;
    m.u.key.code = 0xE004;
    return m;
  }
};

TEST_F(AreaTest, FieldLinesBecomeFrameLinesInsideAndComeBackOnOk) {
  AreaRequestDescriptor d = area(100, 10, 200, 50);
  // The video picture behind the rectangle: stripes of grey.
  GuiImage* picture = vgAllocImage(2, 1280, 720);
  auto* pixels = static_cast<uint32_t*>(picture->data);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) pixels[y * 1280 + x] = (x / 40) % 2 ? 0x508080FFu : 0xA08080FFu;
  d.image = picture;
  // The caller's own clip rectangle comes back after the full-screen window.
  vgSetClipRect(0, 5, 6, 300, 200);
  clipBefore_ = {5, 6, 300, 200};
  std::vector<int> shown;
  std::vector<std::u16string> texts;
  uint32_t behind[2] = {};
  qnguiScriptAction([&] {
    shown = marker();
    texts = readouts();
    behind[0] = qnguiScreenPixel(20, 300);
    behind[1] = qnguiScreenPixel(60, 300);
    ASSERT_EQ(qnguiDumpPng(binaryDir() + "/vreq_area_session.png"), 0);
  });
  press(u"OK");
  ASSERT_EQ(vreqAreaRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(shown, (std::vector<int>{116, 28, 200, 100}));
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"100, 20", u"200\u00D7100"}));
  EXPECT_EQ(behind[0], 0xA08080FFu);
  EXPECT_EQ(behind[1], 0x508080FFu);
  EXPECT_EQ(d.result, 1u);
  AreaRequestDescriptor expected = area(100, 10, 200, 50);
  expected.image = picture;
  EXPECT_EQ(fields(d), fields(expected));
  expectClosedAndClipRestored();
  vgFreeImage(picture);
}

TEST_F(AreaTest, CommittedMovesAndSizesReturnInFieldUnits) {
  AreaRequestDescriptor d = area(100, 10, 200, 50);
  press(u"Position");
  qnguiScriptPointer(301, 208);  // odd x shows as the next even one
  leftPress();
  press(u"Size");
  qnguiScriptPointer(250, 121);
  qnguiScriptMessage(returnKey());  // commits the size
  qnguiScriptMessage(returnKey());  // OK in Idle
  ASSERT_EQ(vreqAreaRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(d.x, 300 - 16);
  EXPECT_EQ(d.y, 208 / 2 - 8 / 2);
  EXPECT_EQ(d.width, 250);
  EXPECT_EQ(d.height, 60);  // 121 -> 120 frame lines
  EXPECT_EQ(d.minHeight, 5);
  EXPECT_EQ(d.maxHeight, 999);
}

TEST_F(AreaTest, OkKeepsUncommittedFieldsBeyondTheDoublingRange) {
  // 16,384 field lines double to 32,768, which a 16-bit y cannot hold: a y
  // or height the user did not commit comes back as it came; a committed
  // one is inside the bounds and converts back.
  AreaRequestDescriptor d = area(40, 16384, 64, 20000);
  d.maxHeight = 20000;
  press(u"Size");
  qnguiScriptPointer(90, 60);
  leftPress();
  press(u"OK");
  ASSERT_EQ(vreqAreaRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height, d.maxHeight}),
            (std::vector<int>{40, 16384, 90, 30, 20000}));
}

TEST_F(AreaTest, CancelQuitAndCloseGiveBackTheRecordAsItCame) {
  // The visible area starts at (16, 8); the last two records double beyond
  // the 16-bit range, which a Cancel must not show either.
  const AreaRequestDescriptor records[] = {area(100, 10, 200, 50), area(-7, 3, 31, 17), area(40, 16384, 64, 20000)};
  for (const AreaRequestDescriptor& entry : records) {
    for (int ending = 0; ending < 4; ++ending) {
      SetUp();
      AreaRequestDescriptor d = entry;
      d.maxHeight = 20000;
      AreaRequestDescriptor expected = d;
      press(u"Position");
      qnguiScriptPointer(500, 300);
      leftPress();
      press(u"Size");
      qnguiScriptPointer(90, 60);
      leftPress();
      press(u"Position");
      qnguiScriptPointer(600, 200);
      if (ending == 0) {
        leftPress();
        press(u"Cancel");
      } else if (ending == 1) {
        qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));  // abandons the move
        qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));  // then cancels
      } else if (ending == 2) {
        qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
      } else {
        leftPress();
        qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
      }
      ASSERT_EQ(vreqAreaRequest(&d), 0);
      EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
      EXPECT_EQ(d.result, 2u);
      EXPECT_EQ(fields(d), fields(expected)) << "y " << entry.y << " ending " << ending;
      expectClosedAndClipRestored();
    }
  }
}

TEST_F(AreaTest, MovesStopAtTheBoundsAndPullThePointerBack) {
  AreaRequestDescriptor d = area(100, 10, 200, 50);
  std::vector<intptr_t> pulledTo;
  std::vector<int> atRight;
  bool unchangedAfterEntry = false;
  press(u"Position");
  qnguiScriptAction([&] { unchangedAfterEntry = marker() == std::vector<int>{116, 28, 200, 100}; });
  qnguiScriptPointer(1200, 101);
  qnguiScriptAction([&] {
    pulledTo = lastCall("vgMoveVirtualPointer");
    atRight = marker();
  });
  qnguiScriptPointer(2, 700);
  leftPress();
  press(u"OK");
  ASSERT_EQ(vreqAreaRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_TRUE(unchangedAfterEntry);
  // bx1 - w + 1 = 1263 - 200 + 1 = 1064.
  EXPECT_EQ(atRight, (std::vector<int>{1064, 100, 200, 100}));
  EXPECT_EQ(pulledTo, (std::vector<intptr_t>{1064, 100}));
  // Left and below: (bx0, by1 - h + 1) = (16, 612).
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 612 / 2 - 4);
}

TEST_F(AreaTest, SizesGrowToTheWholeBoundsAndKeepTheirAspect) {
  {
    AreaRequestDescriptor d = area(0, 0, 100, 50);
    press(u"Size");
    qnguiScriptPointer(5000, 5000);
    leftPress();
    press(u"OK");
    ASSERT_EQ(vreqAreaRequest(&d), 0);
    EXPECT_EQ(d.width, 1248);
    EXPECT_EQ(d.height, 352);
  }
  SetUp();
  // The bounds are 1248 x 704: a = 1.7727; a width of 400 takes
  // trunc(400.886 / 1.7727) = 226 lines, 200 takes 112.
  AreaRequestDescriptor d = area(100, 10, 200, 56);
  d.flags = AREA_FLAG_KEEP_ASPECT;
  std::vector<int> first, sized;
  qnguiScriptAction([&] { first = marker(); });
  press(u"Size");
  qnguiScriptPointer(400, 3);
  qnguiScriptAction([&] { sized = marker(); });
  leftPress();
  press(u"OK");
  ASSERT_EQ(vreqAreaRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(first, (std::vector<int>{116, 28, 200, 112}));
  EXPECT_EQ(sized, (std::vector<int>{116, 28, 400, 226}));
  EXPECT_EQ(d.width, 400);
  EXPECT_EQ(d.height, 113);
}

TEST_F(AreaTest, ThePlacementButtonMovesThePanelAndThePointerBetweenTheEdges) {
  // Visible area (16, 8) to (1263, 711): the panel goes to y = vy0 + cw(20)
  // and back to vy1 - H - cw(20); the pointer follows by the same distance.
  AreaRequestDescriptor d = area(100, 10, 200, 50);
  auto placement = [] {
    for (VgHandle g : qnguiGadgets()) {
      QnguiGadgetInfo i;
      if (qnguiGadget(g, &i) && i.kind == "image button") qnguiScriptPress(g);
    }
  };
  std::vector<std::vector<intptr_t>> moves, pointer;
  qnguiScriptAction(placement);
  qnguiScriptAction(placement);
  press(u"Cancel");
  ASSERT_EQ(vreqAreaRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  for (const QnguiCall& c : qnguiJournal()) {
    if (c.name == "vgMovePanel") moves.push_back({c.args[1], c.args[2]});
    if (c.name == "vgRelMovePointer") pointer.push_back({c.args[0], c.args[1]});
  }
  ASSERT_EQ(moves.size(), 2u);
  ASSERT_EQ(pointer.size(), 2u);
  EXPECT_EQ(moves[0][1], 28);
  EXPECT_EQ(moves[0][0], moves[1][0]);
  EXPECT_EQ(pointer[0][1], 28 - moves[1][1]);
  EXPECT_EQ(pointer[1][1], moves[1][1] - 28);
}

TEST_F(AreaTest, AFixedSizeMarksTheSizeButton) {
  for (bool fixed : {true, false}) {
    SetUp();
    AreaRequestDescriptor d = area(0, 0, 100, 50);
    d.minWidth = d.maxWidth = 100;
    d.minHeight = 50;
    d.maxHeight = fixed ? 50 : 60;
    uint32_t style = 99;
    qnguiScriptAction([&] {
      QnguiGadgetInfo i;
      if (qnguiGadget(qnguiFindGadget(u"Size"), &i)) style = i.flags;
    });
    press(u"Cancel");
    ASSERT_EQ(vreqAreaRequest(&d), 0);
    EXPECT_EQ(style, fixed ? 2u : 0u);
  }
}

TEST_F(AreaTest, OpenEdgeCasesAreHeldInsideTheBounds) {
  // Sizes of 0 or negative (as 16-bit values) start at 2; a minimum above
  // its maximum is lowered to it; a start outside the bounds is brought back.
  struct Case {
    AreaRequestDescriptor d;
    std::vector<int> shown;  // first marker, frame units
    int sizeTo[2];           // pointer while sizing
    std::vector<int> sized;
  } cases[] = {
      {area(100, 10, 0, 0), {116, 28, 2, 2}, {1, 1}, {116, 28, 10, 10}},
      {area(100, 10, 65534, 20000), {116, 28, 2, 2}, {40, 40}, {116, 28, 40, 40}},
      {[] { auto a = area(100, 10, 300, 100); a.minWidth = 500; a.maxWidth = 400; return a; }(),
       {116, 28, 300, 200}, {100, 100}, {116, 28, 400, 100}},
      {area(5000, 3000, 200, 50), {1262, 710, 2, 2}, {100, 100}, {1262, 710, 2, 2}},
      {area(-3000, -3000, 200, 50), {16, 8, 200, 100}, {5000, 5000}, {16, 8, 1248, 704}},
  };
  for (const Case& c : cases) {
    SetUp();
    AreaRequestDescriptor d = c.d;
    std::vector<int> shown, sized;
    qnguiScriptAction([&] { shown = marker(); });
    press(u"Size");
    qnguiScriptPointer(c.sizeTo[0], c.sizeTo[1]);
    qnguiScriptAction([&] { sized = marker(); });
    leftPress();
    press(u"Cancel");
    ASSERT_EQ(vreqAreaRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(shown, c.shown) << c.d.x << " " << c.d.width;
    EXPECT_EQ(sized, c.sized) << c.d.x << " " << c.d.width;
    EXPECT_EQ(fields(d), fields(c.d));
  }
}

TEST_F(AreaTest, FailuresLeaveTheRecordAsItCame) {
  struct Case {
    const char* failing;
    int err;  // -1: errno not set
    uint32_t flags;
    size_t markersLeft;  // markers made and not freed: the one that failed
  } cases[] = {{"vgCreateRootPanelNew", 0x1330009, 0, 0},
               {"vgInitMarkerRect", -1, 0, 1},
               {"vgCreatePanel", 0x133000C, 0, 0},
               {"vgAddTextGadget", 0x133000A, 0, 0},
               {nullptr, 0x1330009, AREA_FLAG_FRAME_BUFFER, 0}};  // no frame buffer on this platform
  for (const Case& c : cases) {
    SetUp();
    AreaRequestDescriptor d = area(100, 10, 200, 50);
    d.flags = c.flags;
    const AreaRequestDescriptor expected = d;
    if (c.failing) qnguiFailNext(c.failing);
    errno = -1;
    EXPECT_EQ(vreqAreaRequest(&d), -1);
    if (c.err != -1) {
      EXPECT_EQ(errno, c.err) << (c.failing ? c.failing : "frame buffer");
    }
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(fields(d), fields(expected));
    EXPECT_EQ(qnguiCallCount("vgFreeMarkerRect") + c.markersLeft, qnguiCallCount("vgInitMarkerRect"));
    expectClosedAndClipRestored();
  }
  errno = 0;
  EXPECT_EQ(vreqAreaRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
}

VisibleAreaRequestDescriptor visible(int16_t x, int16_t y, uint16_t w, uint16_t h) {
  VisibleAreaRequestDescriptor d{};
  d.minWidth = 20;
  d.minHeight = 20;
  d.maxWidth = 600;
  d.maxHeight = 400;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  return d;
}

TEST_F(AreaTest, VisibleAreaMovesFollowTheAccumulatorBackFromTheEdge) {
  VisibleAreaRequestDescriptor d = visible(100, 100, 200, 100);
  std::vector<int> atEdge, back;
  press(u"Position");
  qnguiScriptPointer(1250, 100);  // the rectangle touches the right edge at 1080
  qnguiScriptPointer(1270, 100);  // further right: it stays
  qnguiScriptAction([&] { atEdge = marker(); });
  qnguiScriptPointer(1060, 100);  // back left of the edge: it follows at once
  qnguiScriptAction([&] { back = marker(); });
  leftPress();
  press(u"OK");
  ASSERT_EQ(vreqVisibleAreaRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(atEdge, (std::vector<int>{1080, 100, 200, 100}));
  EXPECT_EQ(back, (std::vector<int>{1060, 100, 200, 100}));
  EXPECT_EQ(qnguiCallCount("vgMoveVirtualPointer"), 2u);  // entering and leaving the mode: never pulled back
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(d.x, 1060);
  EXPECT_EQ(qnguiState().gesturesOffCount, 0);
}

TEST_F(AreaTest, VisibleAreaSizingReadsThePointerFourPixelsInside) {
  VisibleAreaRequestDescriptor d = visible(100, 100, 100, 100);
  std::vector<intptr_t> pointerAtEntry;
  press(u"Size");
  qnguiScriptAction([&] { pointerAtEntry = lastCall("vgMoveVirtualPointer"); });
  qnguiScriptPointer(316, 236);
  leftPress();
  press(u"Size");
  qnguiScriptPointer(5000, 5000);  // held to the maxima
  leftPress();
  qnguiScriptMessage(returnKey());
  ASSERT_EQ(vreqVisibleAreaRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(pointerAtEntry, (std::vector<intptr_t>{96, 96}));
  EXPECT_EQ(d.width, 600);
  EXPECT_EQ(d.height, 400);
}

TEST_F(AreaTest, VisibleAreaStartsAtTheMaximumAndCancelGivesBackTheEntry) {
  VisibleAreaRequestDescriptor d = visible(-50, 30, 900, 100);
  std::vector<int> shown;
  qnguiScriptAction([&] { shown = marker(); });
  press(u"Position");
  qnguiScriptPointer(300, 300);
  leftPress();
  press(u"Size");
  qnguiScriptPointer(200, 200);
  leftPress();
  press(u"Cancel");
  ASSERT_EQ(vreqVisibleAreaRequest(&d), 0);
  EXPECT_EQ(shown, (std::vector<int>{-50, 30, 600, 100}));
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), (std::vector<int>{-50, 30, 900, 100}));
  EXPECT_EQ(qnguiState().gesturesOffCount, 0);
  expectClosedAndClipRestored();

  SetUp();
  qnguiFailNext("vgCreateRootPanelNew");
  errno = 0;
  EXPECT_EQ(vreqVisibleAreaRequest(&d), -1);
  EXPECT_EQ(errno, 0x1330009);
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ(qnguiState().gesturesOffCount, 0);
  EXPECT_EQ(vreqVisibleAreaRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  EXPECT_EQ(qnguiState().gesturesOffCount, 0);
}

TEST_F(AreaTest, AreaPositionsMoveIntoTheVisibleArea) {
  struct Case {
    int16_t vx0, vy0;
    uint16_t px0, py0;
    int dx, dy;
  } cases[] = {{0, 0, 0, 0, 40, 16}, {32, 20, 0, 0, 32, 10}, {8, 0, 0, 0, 8, 0}, {10, 0, 0, 3, 10, -1},
               {100, 60, 20, 10, 80, 25}};
  for (const Case& c : cases) {
    QnguiMetrics m;
    m.visibleX0 = c.vx0;
    m.visibleY0 = c.vy0;
    reset(m);
    vreqSetProjectSize(c.px0, c.py0, 719, 575);
    OpGadgetRecord g{};
    g.type = 3;
    g.u.area.x = 100;
    g.u.area.y = 50;
    g.u.area.w = 30;
    vreqAdjustAreaDims(&g);
    EXPECT_EQ(g.u.area.x - 100, c.dx) << c.vx0 << "," << c.vy0;
    EXPECT_EQ(g.u.area.y - 50, c.dy) << c.vx0 << "," << c.vy0;
    EXPECT_EQ(g.u.area.w, 30);
  }
  vreqAdjustAreaDims(nullptr);
}

TEST_F(AreaTest, ThereIsNoGraphicsTablet) {
  EXPECT_EQ(vreqCalibrateGfxTablet(), -1);
  EXPECT_EQ(vreqIsGfxTabletConnected(), 0);
  vreqInitGfxTablet();
  const auto events = loggerCapturedFor(0x1330000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, 3);
  EXPECT_EQ(events[0].file, "src\\vreqAreaRequest");
}

}  // namespace
