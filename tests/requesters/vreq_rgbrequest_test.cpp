// The RGB requester driven through the headless toolkit: the slider values a
// colour opens with, the colour OK answers, the swatch, and the ways out that
// leave the caller's colour alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;

// A grey colour whose channels the toolkit reports as c (0 when none does).
YuvaColor greyWithChannel(int c) {
  for (uint32_t y = 0; y < 256; ++y) {
    const YuvaColor grey = y << 24 | 0x808000u | 0x40u;
    if (static_cast<int>(vgYUV2RGB(grey) >> 24) == c) return grey;
  }
  return 0;
}

long sliderValue(const std::u16string& label) {
  QnguiGadgetInfo g;
  if (!qnguiGadget(qnguiFindGadget(label), &g)) return -1;
  return g.value;
}

uint32_t gray(int c, uint8_t alpha) {
  return static_cast<uint32_t>(c) << 24 | static_cast<uint32_t>(c) << 16 | static_cast<uint32_t>(c) << 8 | alpha;
}

class VreqRGBRequest : public RequesterFixture {};

TEST_F(VreqRGBRequest, ChannelsExpandOnEntryAndNarrowOnOk) {
  // channel on entry, slider value shown, channel answered by an untouched OK
  const struct {
    int channel, slider, back;
  } cases[] = {{16, 0, 16}, {17, 2, 17}, {100, 99, 101}, {235, 255, 235}, {5, 5, 20}, {240, 240, 222}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    reset();
    YuvaColor color = greyWithChannel(c.channel);
    ASSERT_NE(color, 0u) << "no grey of the toolkit gives this channel";
    long shown[3] = {};
    qnguiScriptAction([&] {
      shown[0] = sliderValue(u"Red");
      shown[1] = sliderValue(u"Green");
      shown[2] = sliderValue(u"Blue");
    });
    qnguiScriptPressText(u"OK");
    const YuvaColor entry = color;
    ASSERT_EQ(vreqRGBRequest(&color), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    for (long v : shown) EXPECT_EQ(v, c.slider);
    EXPECT_EQ(color, vgRGB2YUV(gray(c.back, 0x40)));
    // The first paint shows the slider values with the entry alpha.
    const auto fill = lastCall("vgRectFillColorMonitor");
    ASSERT_EQ(fill.size(), 7u);
    EXPECT_EQ(static_cast<YuvaColor>(fill[5]), vgRGB2YUV(gray(c.slider, entry & 0xFF)));
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqRGBRequest, SliderMovesRepaintOpaqueAndOkKeepsTheAlpha) {
  YuvaColor color = greyWithChannel(16);
  ASSERT_NE(color, 0u);
  color = (color & 0xFFFFFF00u) | 0x7Fu;
  qnguiScriptAction([] { qnguiScriptDrag(qnguiFindGadget(u"Red"), 219); });
  qnguiScriptAction([] { qnguiScriptPress(qnguiFindGadget(u"Blue"), 99); });
  YuvaColor swatch = 0;
  qnguiScriptAction([&] { swatch = static_cast<YuvaColor>(lastCall("vgRectFillColorMonitor").at(5)); });
  qnguiScriptPressText(u"OK");
  ASSERT_EQ(vreqRGBRequest(&color), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(swatch, vgRGB2YUV(219u << 24 | 0u << 16 | 99u << 8 | 0xFF));
  // 219 -> 204, 0 -> 16, 99 -> 101; the alpha of the entry colour stays.
  EXPECT_EQ(color, vgRGB2YUV(204u << 24 | 16u << 16 | 101u << 8 | 0x7F));
  expectClosedAndClipRestored();
}

TEST_F(VreqRGBRequest, CancelCloseAndQuitLeaveTheColour) {
  const struct {
    const char* name;
    std::function<void()> script;
  } cases[] = {
      {"cancel", [] { qnguiScriptPressText(u"Cancel"); }},
      {"window closed", [] { qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED)); }},
      {"quit after a move",
       [] {
         qnguiScriptAction([] { qnguiScriptPress(qnguiFindGadget(u"Green"), 7); });
         qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.script();
    YuvaColor color = 0x3E80D6FF;
    errno = 1234;
    EXPECT_EQ(vreqRGBRequest(&color), -1);
    EXPECT_EQ(errno, 1234);
    EXPECT_EQ(color, 0x3E80D6FFu);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqRGBRequest, OtherMessagesArePassedOnInModesTwoAndFour) {
  for (int mode : {1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    QnguiMetrics m;
    m.guiMode = mode;
    reset(m);
    qnguiScriptKey('x');
    qnguiScriptMessage(gadgetMessage(0x7FFFFFF0));
    qnguiScriptPressText(u"Cancel");
    YuvaColor color = 0x108080FF;
    EXPECT_EQ(vreqRGBRequest(&color), -1);
    size_t keys = 0;
    for (const GuiMessage& msg : drain()) keys += msg.type == GUI_MSG_KEY;
    EXPECT_EQ(keys, (mode == 2 || mode == 4) ? 1u : 0u);
  }
}

TEST_F(VreqRGBRequest, LayoutFollowsTheToolkitUnits) {
  QnguiMetrics m;
  m.widthScale = 2.0;
  m.gadgetScale = 1.5;
  m.fontHeight = 20;
  m.addHeight = 2;
  reset(m);
  const int u2 = 4, u4 = 8, u6 = 12, g = 48, line = 26;
  std::vector<intptr_t> box;
  qnguiScriptAction([&] { box = lastCall("vgDrawBoxNew"); });
  qnguiScriptPressText(u"Cancel");
  YuvaColor color = 0x108080FF;
  vreqRGBRequest(&color);
  const auto create = lastCall("vgAddSlider");
  ASSERT_EQ(create.size(), 12u);
  EXPECT_EQ(create[1], g + u6);
  EXPECT_EQ(create[2], u6 + 2 * (line + u4));  // the blue row
  EXPECT_EQ(create[3], 10 * g + 9 * u2);
  EXPECT_EQ(create[4], line);
  EXPECT_EQ(create[10], 0x130000);
  ASSERT_GE(box.size(), 6u);
  const int x0 = 11 * g + 10 * u2 + u6 + 2;
  EXPECT_EQ((std::vector<intptr_t>{box[1], box[2], box[3], box[4], box[5]}),
            (std::vector<intptr_t>{x0, u6, x0 + 4 * g + 3 * u2 + 1, u6 + 3 * line + 2 * u4 - 1, 11}));
}

TEST_F(VreqRGBRequest, BuilderFailureShowsNothing) {
  qnguiFailNext("vgCreateRootPanelNew");
  YuvaColor color = 0x3E80D6FF;
  EXPECT_EQ(vreqRGBRequest(&color), -1);
  EXPECT_EQ(errno, 0x1330009);
  EXPECT_EQ(color, 0x3E80D6FFu);
  EXPECT_FALSE(warningsFrom("src\\vreqRGBRequest").empty());
  EXPECT_EQ(qnguiCallCount("vgAddSlider"), 0u);
  expectClosedAndClipRestored();
}

}  // namespace
