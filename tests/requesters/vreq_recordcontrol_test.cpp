// The record control requester and its equalizer sub-requester, scripted on
// the headless toolkit: clamping on entry, what OK, Cancel and close write,
// the equalizer switch and the caller's choice to leave the equalizer out.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;

RecordControlDescriptor sample() {
  RecordControlDescriptor d{};
  d.level1 = 100;
  d.level2 = 50;
  d.level3 = 150;
  d.offset = 0;
  d.gainDb = 3;
  d.equalizerOn = 1;
  for (int b = 0; b < 10; ++b) d.bandsDb[b] = b - 5;
  return d;
}

std::vector<int32_t> bandsOf(const RecordControlDescriptor& d) { return {d.bandsDb, d.bandsDb + 10}; }

class VreqRecordControl : public RequesterFixture {
 protected:
  static long valueOf(uint32_t key) {
    QnguiGadgetInfo g;
    qnguiGadget(gadgetWithShortcut(key), &g);
    return g.value;
  }
  void run(RecordControlDescriptor* d, uint32_t flags = 0) {
    EXPECT_EQ(vreqRecordControlRequest(d, flags), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    expectClosedAndClipRestored();
  }
};

TEST_F(VreqRecordControl, EntryValuesAreClampedAndOkWritesTheShownOnes) {
  struct Case {
    int32_t level1, offset, gain, band;
    long shownLevel1, shownOffset, shownGain, shownBand;
  };
  const Case cases[] = {
      {250, -150, 30, 40, 200, -100, 20, 24}, {-5, 101, -21, -60, 0, 100, -20, -48}, {7, -3, 2, 5, 7, -3, 2, 5}};
  for (const Case& c : cases) {
    reset();
    RecordControlDescriptor d = sample();
    d.level1 = c.level1;
    d.offset = c.offset;
    d.gainDb = c.gain;
    d.bandsDb[0] = c.band;
    long shown[3] = {};
    qnguiScriptAction([&] {
      shown[0] = valueOf('b');
      shown[1] = valueOf('g');
      shown[2] = valueOf('v');
    });
    qnguiScriptKey(VG_KEY_RETURN);
    run(&d);
    EXPECT_EQ(d.result, 1u);
    EXPECT_EQ((std::vector<long>{shown[0], shown[1], shown[2]}),
              (std::vector<long>{c.shownLevel1, c.shownOffset, c.shownGain}));
    EXPECT_EQ(d.level1, c.shownLevel1);
    EXPECT_EQ(d.offset, c.shownOffset);
    EXPECT_EQ(d.gainDb, c.shownGain);
    EXPECT_EQ(d.bandsDb[0], c.shownBand);
  }
}

TEST_F(VreqRecordControl, BandsReachTheDescriptorOnlyThroughBothOks) {
  struct Case {
    bool subOk, mainOk;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    reset();
    RecordControlDescriptor d = sample();
    const std::vector<int32_t> before = bandsOf(d);
    pressShortcut('e');  // the equalizer
    pressShortcut('1', -48);
    pressShortcut('0', 24);
    qnguiScriptKey(c.subOk ? VG_KEY_RETURN : VG_KEY_ESCAPE);
    pressShortcut('b', 120);
    qnguiScriptKey(c.mainOk ? VG_KEY_RETURN : VG_KEY_ESCAPE);
    run(&d);
    std::vector<int32_t> expected = before;
    if (c.subOk && c.mainOk) {
      expected[0] = -48;
      expected[9] = 24;
    }
    EXPECT_EQ(bandsOf(d), expected);
    EXPECT_EQ(d.result, c.mainOk ? 1u : 2u);
    EXPECT_EQ(d.level1, c.mainOk ? 120 : 100);
  }
}

TEST_F(VreqRecordControl, TheCheckBoxGreysTheEqualizerButton) {
  RecordControlDescriptor d = sample();
  bool enabledAfterOff = true;
  pressShortcut('a', 0);
  qnguiScriptAction([&] {
    QnguiGadgetInfo g;
    qnguiGadget(gadgetWithShortcut('e'), &g);
    enabledAfterOff = g.enabled;
  });
  qnguiScriptKey(VG_KEY_RETURN);
  run(&d);
  EXPECT_FALSE(enabledAfterOff);
  EXPECT_EQ(d.equalizerOn, 0u);
  EXPECT_EQ(bandsOf(d), bandsOf(sample()));

  // Off at entry: the button starts grey and the check box brings it back.
  reset();
  d = sample();
  d.equalizerOn = 0;
  bool enabledAtStart = true, enabledAfterOn = false;
  qnguiScriptAction([&] {
    QnguiGadgetInfo g;
    qnguiGadget(gadgetWithShortcut('e'), &g);
    enabledAtStart = g.enabled;
  });
  pressShortcut('a', 1);
  qnguiScriptAction([&] {
    QnguiGadgetInfo g;
    qnguiGadget(gadgetWithShortcut('e'), &g);
    enabledAfterOn = g.enabled;
  });
  qnguiScriptKey(VG_KEY_RETURN);
  run(&d);
  EXPECT_FALSE(enabledAtStart);
  EXPECT_TRUE(enabledAfterOn);
  EXPECT_EQ(d.equalizerOn, 1u);
}

TEST_F(VreqRecordControl, WithoutTheEqualizerItsFieldsAreLeftAlone) {
  RecordControlDescriptor d = sample();
  d.equalizerOn = 7;
  d.bandsDb[3] = 99;  // out of range, and still not touched
  bool noButton = false;
  qnguiScriptAction([&] { noButton = gadgetWithShortcut('e') == 0 && gadgetWithShortcut('a') == 0; });
  pressShortcut('v', -4);
  qnguiScriptKey(VG_KEY_RETURN);
  run(&d, RECORD_NO_EQUALIZER);
  EXPECT_TRUE(noButton);
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(d.gainDb, -4);
  EXPECT_EQ(d.equalizerOn, 7u);
  EXPECT_EQ(d.bandsDb[3], 99);
}

TEST_F(VreqRecordControl, CloseIsCancelAndFailuresReport) {
  RecordControlDescriptor d = sample();
  pressShortcut('c', 10);
  qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
  run(&d);
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ(d.level2, 50);

  errno = 0;
  EXPECT_EQ(vreqRecordControlRequest(nullptr, 0), -1);
  EXPECT_EQ(errno, 0x1330001);
  reset();
  qnguiFailNext("vgCreateRootPanelNew");
  EXPECT_EQ(vreqRecordControlRequest(&d, 0), -1);
  EXPECT_EQ(errno, 0x1330009);
  reset();
  qnguiFailNext("vgAddSlider", 1, 2);
  d.result = 0;
  EXPECT_EQ(vreqRecordControlRequest(&d, 0), -1);
  EXPECT_EQ(errno, 0x133000A);
  EXPECT_EQ(d.result, 2u);
  expectClosedAndClipRestored();
  // The sub-requester's failure leaves the main requester and the bands.
  reset();
  d = sample();
  qnguiScriptAction([] { qnguiFailNext("vgAddSlider", 1, 4); });
  pressShortcut('e');
  qnguiScriptKey(VG_KEY_RETURN);
  run(&d);
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(bandsOf(d), bandsOf(sample()));
}

}  // namespace
