// The IP address requester: the digits it starts with and gives back, the
// positional entry from keypad and keyboard, OK held back until every place
// is filled, and its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "qnvelmgui_driver.h"
#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;

// Sent as a scripted key press. Each one blanks the last filled place, going back across part
// boundaries, as the fourteen-backspace case shows.
constexpr uint16_t kBackspaceKey = 0xE001;

// Matches the whole text and returns the first hit, or 0 when no gadget carries it. The tests call
// it from scripted actions, when the requester's gadgets exist.
VgHandle withText(const std::u16string& text) {
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.text == text) return h;
  }
  return 0;
}

VgHandle ofKind(const std::string& kind) {
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind) return h;
  }
  return 0;
}

// Keeps the order in which the gadgets are listed; the expected vectors rely on that being part
// one to part four.
std::vector<std::u16string> fieldTexts() {
  std::vector<std::u16string> out;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == "text") out.push_back(g.text);
  }
  return out;
}

// Also false when no gadget reads "OK", so a false answer alone doesn't prove that the button
// exists.
bool okEnabled() {
  QnguiGadgetInfo g;
  return qnguiGadget(withText(u"OK"), &g) && g.enabled;
}

// Each argument must be three characters plus a terminator, because exactly four units are copied
// per part whatever they hold. That lets a malformed part such as "0x1" through.
IPRequestDescriptor descriptor(const XCHAR* a, const XCHAR* b, const XCHAR* c, const XCHAR* d) {
  IPRequestDescriptor desc{};
  desc.title = u"Address";
  const XCHAR* in[4] = {a, b, c, d};
  XCHAR* out[4] = {desc.part1, desc.part2, desc.part3, desc.part4};
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 4; ++i) out[p][i] = in[p][i];
  // Neither 1 (OK) nor 2 (cancelled), so a result the requester never wrote can't pass for an
  // answer.
  desc.result = 99;
  return desc;
}

// The first three parts are cut at three units, while the fourth is read up to its terminator, so
// a lost terminator there would change the comparison.
std::u16string address(const IPRequestDescriptor& d) {
  return std::u16string(d.part1, 3) + u"." + std::u16string(d.part2, 3) + u"." + std::u16string(d.part3, 3) + u"." +
         std::u16string(d.part4);
}

class VreqIPRequest : public RequesterFixture {};

TEST_F(VreqIPRequest, EntryIsPositionalAndOkGivesBackTheTwelveDigits) {
  struct Case {
    const char* name;
    std::function<void()> script;
    uint32_t result;
    std::u16string address;
  };
  auto backspaces = [](int n) {
    for (int i = 0; i < n; ++i) qnguiScriptKey(kBackspaceKey);
  };
  const Case cases[] = {
      {"OK at once gives the sanitised entry", [] { qnguiScriptPressText(u"OK"); }, 1, u"192.168.001.010"},
      {"digits ignored while every place is filled",
       [] {
         qnguiScriptText(u"555");
         qnguiScriptPressText(u"9");
         qnguiScriptPressText(u"OK");
       },
       1, u"192.168.001.010"},
      {"three backspaces and three digits replace the fourth part",
       [&] {
         // The three digits arrive by three routes (typed text, keypad button, single key) and
         // must fill consecutive places: 2, 5, 4 gives 254.
         backspaces(3);
         qnguiScriptText(u"2");
         qnguiScriptPressText(u"5");
         qnguiScriptKey(u'4');
         qnguiScriptPressText(u"OK");
       },
       1, u"192.168.001.254"},
      {"the backspace button and keypad digits",
       [] {
         // The button is looked up by kind, which needs the open window, hence the action. Four
         // presses blank 010 and the last digit of 001; the digits 0, 0, 7, 3 then complete 000
         // and 073.
         qnguiScriptAction([] {
           for (int i = 0; i < 4; ++i) qnguiScriptPress(ofKind("image button"));
           for (const char16_t* k : {u"0", u"0", u"7", u"3"}) qnguiScriptPressText(k);
           qnguiScriptPressText(u"OK");
         });
       },
       1, u"192.168.000.073"},
      {"backspace past the start does nothing",
       [&] {
         // There are twelve places, so the last two backspaces find nothing to remove, and the
         // twelve digits typed next must still start at the first place.
         backspaces(14);
         qnguiScriptText(u"010203040506");
         qnguiScriptPressText(u"OK");
       },
       1, u"010.203.040.506"},
      {"key releases and other keys are dropped",
       [&] {
         // One backspace leaves 01 and a blank. The released 7 and the letter are dropped, so the
         // 8 takes the place and the part becomes 018.
         backspaces(1);
         qnguiScriptKey(u'7', QUAL_KEY_UP);
         qnguiScriptKey(u'a');
         qnguiScriptKey(u'8');
         qnguiScriptPressText(u"OK");
       },
       1, u"192.168.001.018"},
      {"cancel keeps the caller's parts",
       [&] {
         // The x must survive in the result: the cleaned-up digits and the typed 999 stay in the
         // requester's own entry and reach the descriptor only on OK.
         backspaces(3);
         qnguiScriptText(u"999");
         qnguiScriptPressText(u"Cancel");
       },
       2, u"192.168.0x1.010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    std::vector<std::u16string> shown;
    // Queued ahead of the case's script, so it reads the fields before any input; the x of "0x1"
    // is already shown as 0.
    qnguiScriptAction([&] { shown = fieldTexts(); });
    c.script();
    IPRequestDescriptor d = descriptor(u"192", u"168", u"0x1", u"010");
    ASSERT_EQ(vreqIPRequest(&d), 0);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"192", u"168", u"001", u"010"}));
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(address(d), c.address);
    EXPECT_EQ(firstFailure(), "");
    expectClosedAndClipRestored();
  }
  // Quitting and closing the window both count as cancelling, with a return value of 0 because
  // neither is an error.
  for (uint16_t type : {uint16_t{GUI_MSG_QUIT}, uint16_t{GUI_MSG_WINDOW_CLOSED}}) {
    reset();
    qnguiScriptMessage(messageOfType(type));
    IPRequestDescriptor d = descriptor(u"001", u"002", u"003", u"004");
    ASSERT_EQ(vreqIPRequest(&d), 0);
    EXPECT_EQ(d.result, 2u);
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqIPRequest, OkStaysDisabledAndIgnoredUntilEveryPlaceIsFilled) {
  std::vector<bool> enabled;
  std::vector<std::u16string> fieldsAfterBackspace;
  VgHandle ok = 0;
  // The later steps are queued from inside the actions, so each reading of the OK state comes
  // after the key before it has been handled. The handle is kept for the messages sent further
  // down.
  qnguiScriptAction([&] {
    ok = withText(u"OK");
    enabled.push_back(okEnabled());
  });
  qnguiScriptKey(kBackspaceKey);
  qnguiScriptKey(kBackspaceKey);
  qnguiScriptAction([&] {
    enabled.push_back(okEnabled());
    fieldsAfterBackspace = fieldTexts();
    // Sent as a message for the handle, so the requester itself has to turn it down. Were it
    // accepted, the window would close here and the two later readings would be missing.
    qnguiScriptMessage(gadgetMessage(ok));  // ignored: two places are blank
    qnguiScriptKey(u'6');
    qnguiScriptAction([&] {
      enabled.push_back(okEnabled());
      qnguiScriptKey(u'6');
      qnguiScriptAction([&] {
        enabled.push_back(okEnabled());
        qnguiScriptMessage(gadgetMessage(ok));
      });
    });
  });
  IPRequestDescriptor d = descriptor(u"010", u"000", u"000", u"001");
  ASSERT_EQ(vreqIPRequest(&d), 0);
  // Full at the start, two places blank, one blank, full again: OK comes back only with the
  // twelfth digit.
  EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, true}));
  // A blank place is shown as the character U+E002, so a field's text stays three characters long.
  EXPECT_EQ(fieldsAfterBackspace,
            (std::vector<std::u16string>{u"010", u"000", u"000", u"0\uE002\uE002"}));
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(address(d), u"010.000.000.066");
  expectClosedAndClipRestored();
}

TEST_F(VreqIPRequest, WindowHasTheFieldsAndKeypadWhereTheLayoutPutsThem) {
  std::vector<QnguiGadgetInfo> fields;
  std::vector<std::u16string> keys;
  qnguiScriptAction([&] {
    for (VgHandle h : qnguiGadgets()) {
      QnguiGadgetInfo g;
      if (!qnguiGadget(h, &g)) continue;
      if (g.kind == "text") fields.push_back(g);
      // A one-character text picks out the digit keys and leaves out OK and Cancel.
      if (g.kind == "text button" && g.text.size() == 1) keys.push_back(g.text);
    }
    qnguiScriptPressText(u"Cancel");
  });
  IPRequestDescriptor d = descriptor(u"001", u"002", u"003", u"004");
  ASSERT_EQ(vreqIPRequest(&d), 0);
  const int cw6 = vgConvertWidth(6);
  const int rh = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  ASSERT_EQ(fields.size(), 4u);
  // Fields are 40 wide and start 52 apart, which leaves a gap of 12 between parts.
  const int fieldX[4] = {150, 202, 254, 306};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(fields[f].x, cw6 + fieldX[f]);
    EXPECT_EQ(fields[f].y, cw6 + 2);
    EXPECT_EQ(fields[f].width, 40);
    EXPECT_EQ(fields[f].height, rh);
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"7", u"8", u"9", u"4", u"5", u"6", u"1", u"2", u"3", u"0"}));
  EXPECT_EQ(firstFailure(), "");
}

TEST_F(VreqIPRequest, FailuresSetTheirErrnoAndCloseTheWindow) {
  errno = 0;
  EXPECT_EQ(vreqIPRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  EXPECT_EQ(warningsFrom("src\\vreqIPRequest").size(), 1u);

  struct Case {
    const char* name;
    const char* function;
    // Number of calls let through before the failing one: 3 for vgAddTextGadget makes the fourth
    // field fail, after three have been added.
    int skip;
    int error;
  };
  const Case cases[] = {
      {"window", "vgCreateRootPanelNew", 0, 0x1330009},
      {"gadget extension", "vgAllocGadExt", 0, 0x133000D},
      {"first field", "vgAddTextGadget", 0, 0x133000A},
      {"last field", "vgAddTextGadget", 3, 0x133000A},
      {"a keypad button", "vgAddTextButton", 4, 0x133000A},
      {"backspace button", "vgAddImageButton", 0, 0x133000A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    qnguiFailNext(c.function, 1, c.skip);
    IPRequestDescriptor d = descriptor(u"001", u"002", u"003", u"004");
    // Cleared for each case, so an error left by the previous one can't satisfy the check.
    errno = 0;
    EXPECT_EQ(vreqIPRequest(&d), -1);
    EXPECT_EQ(errno, c.error);
    // A failure reads as a cancel to callers who look only at the result, and the parts they
    // passed in stay as they were.
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(address(d), u"001.002.003.004");
    EXPECT_FALSE(warningsFrom("src\\vreqIPRequest").empty());
    expectClosedAndClipRestored();
  }
}

}  // namespace
