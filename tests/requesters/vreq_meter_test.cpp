// The progress meter through the headless toolkit: its layout, the presses its
// event task records for the caller, the close box, nesting, the task's
// lifetime and when the completion sound is started.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qnvelm2_test.h"
#include "vreq_requester_fixture.h"
#include "waituntil.h"

namespace {

using namespace vreqtest;

class MeterTest : public RequesterFixture {
 protected:
  void SetUp() override {
    RequesterFixture::SetUp();
    qnvelm2TestSetCompletionSoundSeconds(-1);
  }

  static VgHandle bar() {
    for (VgHandle h : qnguiGadgets()) {
      QnguiGadgetInfo g;
      if (qnguiGadget(h, &g) && g.kind == "bar") return h;
    }
    return 0;
  }
  static QnguiGadgetInfo info(VgHandle h) {
    QnguiGadgetInfo g;
    qnguiGadget(h, &g);
    return g;
  }
  // Text lines the meter drew (the title tab draws its text with other flags).
  static size_t linesDrawn() {
    size_t n = 0;
    for (const QnguiCall& c : qnguiJournal())
      if (c.name == "vgBoxText" && c.args.size() == 7 && c.args[6] == 0x211) ++n;
    return n;
  }
  static void post(const GuiMessage& m) { qnguiPost(m, vreq::library().meterEventQueue); }
  // The event task works beside the test: wait for what it records.
  static bool eventually(const std::function<bool()>& done) { return qntest::waitUntil(done); }
  // Each start of the completion sound ends in a warning of its player, as the
  // test root holds no sound file.
  static size_t soundStarts() { return warningsFrom("src\\vreqMeter").size(); }
};

TEST_F(MeterTest, LayoutFollowsTextTitleAndPicture) {
  struct Case {
    const char* name;
    const char16_t* title;
    const char16_t* line1;
    const char16_t* line2;
    int16_t textWidth;
    uint32_t flags;
    int16_t pictureWidth, pictureHeight;
    int innerWidth;       // with W(n) = n, 8-pixel characters
    int16_t textWidthOut;
    int lines;
  };
  const Case cases[] = {
      {"bar only", nullptr, nullptr, nullptr, 0, 0, 0, 0, 2 * 6 + 304, 0, 0},
      {"wide title", u"0123456789012345678901234567890123456789", nullptr, nullptr, 0, 0, 0, 0, 320 + 2 * 30, 0,
       0},
      {"wide text", nullptr, u"a", u"b", 500, 0, 0, 0, 500 + 20, 500, 2},
      {"text ignored without line1", nullptr, nullptr, nullptr, 500, 0, 0, 0, 316, 500, 0},
      {"picture wider than text", nullptr, u"a", nullptr, 100, METER_PICTURE, 400, 50, 2 * 10 + 400, 100, 1},
      {"text wider than picture", nullptr, u"a", nullptr, 401, METER_PICTURE, 100, 50, 20 + 404, 404, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    MeterDescriptor d{};
    d.title = c.title;
    d.line1 = c.line1;
    d.line2 = c.line2;
    d.textWidth = c.textWidth;
    d.barMaximum = 10;
    d.flags = c.flags;
    d.pictureWidth = c.pictureWidth;
    d.pictureHeight = c.pictureHeight;
    ASSERT_EQ(vreqOpenMeter(&d), 0);
    const QnguiGadgetInfo b = info(bar());
    EXPECT_EQ(b.width + 2 * 6, c.innerWidth);
    EXPECT_EQ(b.maximum, 10);
    EXPECT_EQ(b.height, 16 + 4 + 4);
    EXPECT_EQ(d.textWidth, c.textWidthOut);
    EXPECT_EQ(linesDrawn(), static_cast<size_t>(c.lines));
    if (c.flags & METER_PICTURE) {
      // The picture area lies inside its frame, above the bar, on the screen
      // filled with the picture colour.
      EXPECT_GT(b.screenY, d.pictureY + c.pictureHeight);
      const int offset = c.pictureWidth + 20 < c.textWidthOut + 20 ? (c.innerWidth - 20 - c.pictureWidth) / 2 : 0;
      EXPECT_EQ(d.pictureX, b.screenX + offset + 4);
      EXPECT_EQ(qnguiScreenPixel(d.pictureX, d.pictureY), qnguiScreenPixel(d.pictureX + c.pictureWidth - 1,
                                                                            d.pictureY + c.pictureHeight - 1));
    }
    vreqCloseMeter(&d);
    expectClosedAndClipRestored();
  }
}

TEST_F(MeterTest, RefusedDescriptorsOpenNothing) {
  const char16_t* line = u"x";
  struct Case {
    const char* name;
    bool null;
    const char16_t* line1;
    const char16_t* line2;
    uint32_t flags;
    int16_t pictureWidth;
    int err;
  };
  const Case cases[] = {
      {"null", true, nullptr, nullptr, 0, 0, 0x1330010},
      {"line2 alone", false, nullptr, line, 0, 0, 0x1330011},
      {"picture width 318", false, line, nullptr, METER_PICTURE, 318, 0x1330023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeterDescriptor d{};
    d.line1 = c.line1;
    d.line2 = c.line2;
    d.flags = c.flags;
    d.pictureWidth = c.pictureWidth;
    errno = 0;
    EXPECT_EQ(vreqOpenMeter(c.null ? nullptr : &d), -1);
    EXPECT_EQ(errno, c.err);
    EXPECT_TRUE(qnguiRootPanels().empty());
  }
  // Updating without an open meter reports a running meter and changes nothing.
  MeterDescriptor none{};
  errno = 0;
  EXPECT_EQ(vreqUpdateMeter(&none, 3, 5), 1);
  EXPECT_EQ(errno, 0x1330010);
}

TEST_F(MeterTest, BarFailureClosesTheWindow) {
  qnguiFailNext("vgAddBar");
  MeterDescriptor d{};
  d.line1 = u"a";
  d.line2 = u"b";
  errno = 0;
  EXPECT_EQ(vreqOpenMeter(&d), -1);
  EXPECT_EQ(errno, 0x133000A);
  expectClosedAndClipRestored();
  EXPECT_EQ(qnguiState().redCrossExitAllowed, 1);
}

TEST_F(MeterTest, CancelAndThirdButtonAreRecordedForTheCaller) {
  MeterDescriptor d{};
  d.line1 = u"working";
  d.barMaximum = 100;
  d.flags = METER_THIRD;
  ASSERT_EQ(vreqOpenMeter(&d), 0);
  const VgHandle cancel = qnguiFindGadget(u"Cancel");
  const VgHandle third = qnguiFindGadget(u"Skip");
  ASSERT_NE(cancel, 0u);
  ASSERT_NE(third, 0u);
  EXPECT_EQ(info(third).shortcut, 0xE004u);

  int32_t pressed = -1;
  EXPECT_EQ(vreqUpdateMeterExt(&d, 3, 10, &pressed), 1);
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(info(bar()).value, 10);

  post(gadgetMessage(third));
  EXPECT_TRUE(eventually([&] { return vreqUpdateMeterExt(&d, 0, 0, &pressed), pressed == 1; }));
  EXPECT_EQ(vreqUpdateMeter(&d, 0, 0), 1);

  post(gadgetMessage(cancel));
  EXPECT_TRUE(eventually([&] { return vreqUpdateMeter(&d, 0, 0) == 0; }));
  EXPECT_EQ(vreqUpdateMeter(&d, 3, 20), 0);  // stays cancelled across other calls
  EXPECT_EQ(vreqUpdateMeter(&d, 4, 0), 1);
  EXPECT_EQ(vreqUpdateMeter(&d, 3, 30), 1);

  // The bar maximum changes through the plain call only.
  vreqUpdateMeterExt(&d, 5, 500, &pressed);
  EXPECT_EQ(info(bar()).maximum, 100);
  vreqUpdateMeter(&d, 5, 500);
  EXPECT_EQ(info(bar()).maximum, 500);
  vreqCloseMeter(&d);
  expectClosedAndClipRestored();
}

TEST_F(MeterTest, TextLinesRedrawOnlyWhereShown) {
  MeterDescriptor d{};
  d.line1 = u"first";
  d.textWidth = 200;
  ASSERT_EQ(vreqOpenMeter(&d), 0);
  qnguiClearJournal();
  vreqUpdateMeter(&d, 2, reinterpret_cast<uintptr_t>(u"second"));
  EXPECT_EQ(linesDrawn(), 0u);
  EXPECT_EQ(qnguiCallCount("vgFillBackground"), 0u);
  vreqUpdateMeter(&d, 1, reinterpret_cast<uintptr_t>(u"again"));
  EXPECT_EQ(qnguiCallCount("vgFillBackground"), 1u);
  EXPECT_EQ(linesDrawn(), 1u);
  vreqCloseMeter(&d);
}

TEST_F(MeterTest, CloseBoxCountsAsCancelOnlyWhenAllowed) {
  MeterDescriptor d{};
  d.flags = METER_NO_CLOSE;
  ASSERT_EQ(vreqOpenMeter(&d), 0);
  EXPECT_EQ(qnguiState().redCrossExitAllowed, 0);
  post(messageOfType(GUI_MSG_WINDOW_CLOSED));
  // A later message proves the task has taken the close message.
  post(gadgetMessage(qnguiFindGadget(u"Cancel")));
  EXPECT_TRUE(eventually([&] { return vreqUpdateMeter(&d, 0, 0) == 0; }));
  vreqUpdateMeter(&d, 4, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(vreqUpdateMeter(&d, 0, 0), 1);

  vreqForceMeterQuit();
  EXPECT_EQ(qnguiState().redCrossExitAllowed, 1);
  post(messageOfType(GUI_MSG_WINDOW_CLOSED));
  EXPECT_TRUE(eventually([&] { return vreqUpdateMeter(&d, 0, 0) == 0; }));
  vreqCloseMeter(&d);
  vreqForceMeterQuit();  // no meter open: nothing happens
}

TEST_F(MeterTest, NestedMetersTheTaskServesTheNewest) {
  MeterDescriptor outer{}, inner{};
  outer.title = u"outer";
  inner.title = u"inner";
  ASSERT_EQ(vreqOpenMeter(&outer), 0);
  const VgHandle outerCancel = qnguiFindGadget(u"Cancel");
  ASSERT_EQ(vreqOpenMeter(&inner), 0);
  EXPECT_EQ(countNodes(&vreq::library().meterList), 2u);
  post(gadgetMessage(outerCancel));
  post(messageOfType(GUI_MSG_QUIT));
  EXPECT_TRUE(eventually([&] { return vreqUpdateMeter(&inner, 0, 0) == 0; }));
  EXPECT_EQ(vreqUpdateMeter(&outer, 0, 0), 1);

  // Closing out of order is logged and still closes.
  loggerCaptureClear();
  vreqCloseMeter(&outer);
  bool logged = false;
  for (const LogEvent& e : loggerCapturedFor(0x1330000)) logged |= e.level == 3 && e.file == "src\\vreqMeter";
  EXPECT_TRUE(logged);
  errno = 5;
  vreqCloseMeter(&inner);
  EXPECT_EQ(errno, 0);
  EXPECT_TRUE(qnguiRootPanels().empty());
  EXPECT_EQ(vreq::library().openMeterCount, 0u);
}

TEST_F(MeterTest, EventTaskEndsWithTheLastMeterAndStartsAgain) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    MeterDescriptor d{};
    ASSERT_EQ(vreqOpenMeter(&d), 0);
    post(gadgetMessage(qnguiFindGadget(u"Cancel")));
    EXPECT_TRUE(eventually([&] { return vreqUpdateMeter(&d, 0, 0) == 0; }));
    vreqCloseMeter(&d);
    // With the task gone a message to the queue stays there.
    post(messageOfType(GUI_MSG_QUIT));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    GuiMessage m{};
    EXPECT_EQ(msgQReceive(vreq::library().meterEventQueue, &m, sizeof m, QN_NO_WAIT), 44);
  }
}

TEST_F(MeterTest, CompletionSoundAtMostOnceAfterTheThreshold) {
  struct Case {
    const char* name;
    int32_t threshold;
    uint32_t flags;
    std::vector<uint32_t> positions;
    size_t starts;
  };
  const Case cases[] = {
      {"full twice", 0, 0, {5, 10, 3, 10}, 1},
      {"never full", 0, 0, {5, 9}, 0},
      {"before the threshold", 600, 0, {10, 10}, 0},
      {"host says never", -1, 0, {10}, 0},
      {"meter without sound", 0, METER_NO_SOUND, {10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    qnvelm2TestSetCompletionSoundSeconds(c.threshold);
    MeterDescriptor d{};
    d.barMaximum = 10;
    d.flags = c.flags;
    ASSERT_EQ(vreqOpenMeter(&d), 0);
    for (uint32_t p : c.positions) vreqUpdateMeter(&d, 3, p);
    vreqCloseMeter(&d);
    if (c.starts > 0) {
      EXPECT_TRUE(eventually([&] { return soundStarts() >= c.starts; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(soundStarts(), c.starts);
  }
}

}  // namespace
