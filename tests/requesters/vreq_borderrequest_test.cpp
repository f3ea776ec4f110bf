// The border requester under scripted sessions: slider values and their
// units, the preview modes, the endings and the failures.
#include <cerrno>

#include "opbridgecommon.h"
#include "qnvelmreq.h"
#include "vreq_requester_fixture.h"

using namespace vreqtest;

namespace {

// The project is the library's PAL default: 720 x 288 field lines, visible
// (40, 16, 640, 256). Square pixels both ways keep the engine out of the fit.
BorderRequestDescriptor border(uint16_t left, uint16_t right, uint16_t top, uint16_t bottom) {
  BorderRequestDescriptor d{};
  d.left = left;
  d.right = right;
  d.top = top;
  d.bottom = bottom;
  d.pictureAspect = d.displayAspect = 1000;
  d.result = 77;
  return d;
}

class BorderTest : public RequesterFixture {
 protected:
  static void SetUpTestSuite() {
    RequesterFixture::SetUpTestSuite();
    opcSetProjectSize(720, 288, 40, 16, 640, 256, 1000);
  }
  static VgHandle slider(const std::u16string& label) { return qnguiFindGadget(label); }
  static QnguiGadgetInfo info(VgHandle g) {
    QnguiGadgetInfo i;
    EXPECT_TRUE(qnguiGadget(g, &i));
    return i;
  }
  static std::vector<std::vector<intptr_t>> calls(const std::string& name) {
    std::vector<std::vector<intptr_t>> out;
    for (const QnguiCall& c : qnguiJournal())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  void expectNoGestureLeftOff() const { EXPECT_EQ(qnguiState().gesturesOffCount, 0); }
};

TEST_F(BorderTest, SlidersShowTheBorderInPixelsAndLinesAndOkHalvesTheVerticalOnes) {
  BorderRequestDescriptor d = border(8, 0, 10, 3);
  long topValue = -1, leftValue = -1;
  std::u16string topText, leftText;
  qnguiScriptAction([&] {
    topValue = info(slider(u"Top")).value;
    topText = info(slider(u"Top")).valueText;
    leftValue = info(slider(u"Left")).value;
    leftText = info(slider(u"Left")).valueText;
  });
  qnguiScriptAction([&] { qnguiScriptDrag(slider(u"Top"), 15); });
  uint32_t stripPixel = 0, innerPixel = 0;
  qnguiScriptAction([&] {
    // The picture stands at (280, 72), 720 x 576: the top border is now 30
    // frame lines, at one screen line per line.
    stripPixel = qnguiScreenPixel(380, 72 + 29);
    innerPixel = qnguiScreenPixel(380, 72 + 30);
    ASSERT_EQ(qnguiDumpPng(binaryDir() + "/vreq_border_session.png"), 0);
  });
  qnguiScriptPressText(u"OK");
  ASSERT_EQ(vreqBorderRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(topValue, 10);
  EXPECT_EQ(topText, u"20");
  EXPECT_EQ(leftValue, 4);
  EXPECT_EQ(leftText, u"8");
  EXPECT_EQ(stripPixel, vgRGB2YUV(0xFF));
  EXPECT_EQ(innerPixel, vgRGB2YUV(0xFFFF));
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(d.top, 15);
  EXPECT_EQ(d.bottom, 3);
  EXPECT_EQ(d.left, 8);
  EXPECT_EQ(d.right, 0);
  expectNoGestureLeftOff();
  expectClosedAndClipRestored();
}

TEST_F(BorderTest, CancelQuitAndCloseGiveBackTheEntryValues) {
  const uint16_t entry[4] = {7, 5, 9, 11};
  for (int ending = 0; ending < 3; ++ending) {
    reset();
    BorderRequestDescriptor d = border(entry[0], entry[1], entry[2], entry[3]);
    long leftValue = -1;
    qnguiScriptAction([&] { leftValue = info(slider(u"Left")).value; });
    qnguiScriptAction([&] {
      qnguiScriptDrag(slider(u"Left"), 20);
      qnguiScriptDrag(slider(u"Bottom"), 2);
    });
    if (ending == 0) qnguiScriptPressText(u"Cancel");
    if (ending == 1) qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));
    if (ending == 2) qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
    ASSERT_EQ(vreqBorderRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(leftValue, 3);  // 7 pixels show as 6
    EXPECT_EQ((std::vector<int>{d.left, d.right, d.top, d.bottom}), (std::vector<int>{7, 5, 9, 11})) << ending;
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(qnguiCallCount("vgFreeMarkerRect"), qnguiCallCount("vgInitMarkerRect"));
    expectNoGestureLeftOff();
    expectClosedAndClipRestored();
  }
}

TEST_F(BorderTest, ThePreviewCheckBoxSwitchesBetweenTheVisibleAreaAndTheScreen) {
  QnguiMetrics metrics;
  metrics.visibleX0 = 200;
  metrics.visibleY0 = 100;
  metrics.visibleX1 = 839;
  metrics.visibleY1 = 579;
  reset(metrics);
  BorderRequestDescriptor d = border(4, 6, 8, 10);
  qnguiScriptAction([&] { qnguiScriptPress(qnguiFindGadget(u"Whole screen")); });
  qnguiScriptAction([&] { qnguiScriptPress(qnguiFindGadget(u"Whole screen")); });
  qnguiScriptPressText(u"OK");
  ASSERT_EQ(vreqBorderRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  // The visible area (640 x 480 at 320, 120) fits the 720 x 576 frame as
  // 600 x 480 (a scale of 1.2), whose visible region is 533 x 426; the screen
  // shows it unscaled.
  const auto markers = calls("vgInitMarkerRect");
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0], (std::vector<intptr_t>{533, 426}));
  EXPECT_EQ(markers[1], (std::vector<intptr_t>{640, 512}));
  EXPECT_EQ(markers[2], (std::vector<intptr_t>{533, 426}));
  const auto frames = calls("vgDrawBox");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], (std::vector<intptr_t>{0, 338, 118, 941, 601, 0x12}));
  EXPECT_EQ(frames[1], (std::vector<intptr_t>{0, 278, 70, 1001, 649, 0x12}));
  EXPECT_EQ(qnguiCallCount("vgCreatePanel"), 3u * 3u);  // the panel and its two sub-panels, three times
  EXPECT_EQ((std::vector<int>{d.left, d.right, d.top, d.bottom}), (std::vector<int>{4, 6, 8, 10}));
  EXPECT_EQ(d.result, 1u);
  expectClosedAndClipRestored();
}

TEST_F(BorderTest, ZeroBordersDrawNoStripAndAPictureAtTheScreenEdgeNoFrame) {
  QnguiMetrics metrics;
  metrics.screenWidth = 720;
  metrics.screenHeight = 576;
  metrics.visibleX1 = 719;
  metrics.visibleY1 = 575;
  reset(metrics);
  BorderRequestDescriptor d = border(0, 0, 0, 0);
  qnguiScriptPressText(u"OK");
  ASSERT_EQ(vreqBorderRequest(&d), 0);
  EXPECT_EQ(qnguiCallCount("vgDrawBox"), 0u);
  // The whole screen, then the picture: no strip.
  EXPECT_EQ(calls("vgRectFill"),
            (std::vector<std::vector<intptr_t>>{{0, 0, 0, 719, 575}, {0, 0, 0, 719, 575}}));
}

TEST_F(BorderTest, FailuresHandTheBordersBackAsTheyCame) {
  struct Case {
    const char* failing;  // toolkit call made to fail, 0: a null descriptor
    int err;
    uint32_t result;
  } cases[] = {{nullptr, 0x1330001, 77}, {"vgCreateRootPanelNew", 0x1330009, 2}, {"vgCreatePanel", 0x1330009, 2},
               {"vgAddTextButton", 0x1330009, 2}};
  for (const Case& c : cases) {
    reset();
    BorderRequestDescriptor d = border(7, 5, 20000, 16384);
    if (c.failing != nullptr) qnguiFailNext(c.failing);
    errno = 0;
    EXPECT_EQ(vreqBorderRequest(c.failing != nullptr ? &d : nullptr), -1);
    EXPECT_EQ(errno, c.err) << (c.failing ? c.failing : "null");
    EXPECT_EQ((std::vector<int>{d.left, d.right, d.top, d.bottom}), (std::vector<int>{7, 5, 20000, 16384}));
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(qnguiCallCount("vgFreeMarkerRect"), qnguiCallCount("vgInitMarkerRect"));
    expectNoGestureLeftOff();
    expectClosedAndClipRestored();
  }
}

}  // namespace
