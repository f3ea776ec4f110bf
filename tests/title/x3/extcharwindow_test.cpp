// The generation-3 extended character window in whole full-mode runs: the
// text pasted in, the window opened from the text tab, its sliders, reset, OK
// and Cancel, then the title read back from the stored file. The window's
// picture is written as PNG for a person to look at.
#include <array>
#include <functional>

#include "../classic/editorsession.h"
#include "lettrino.h"
#include "qnvelmres.h"

namespace {

using namespace sessiontest;

constexpr uint32_t kTitle = 0x5A1A;
constexpr uint32_t kWindowKeys = 0x2;  // the window's shortcut qualifiers

VgHandle byShortcut(uint32_t qualifiers, uint32_t key) {
  return qnguiFindGadgetWith(0, 0x39, qualifiers * 0x10000u + key);
}
VgHandle slider(uint32_t key) { return byShortcut(kWindowKeys, key); }
QnguiGadgetInfo info(VgHandle g) {
  QnguiGadgetInfo i;
  qnguiGadget(g, &i);
  return i;
}
void press(uint32_t qualifiers, uint32_t key) {
  qnguiScriptAction([=] {
    const VgHandle g = byShortcut(qualifiers, key);
    ASSERT_NE(g, 0u) << std::hex << qualifiers << " " << key;
    qnguiScriptPress(g);
  });
}

class FullExtendedChar : public EditorSession {
 public:
  fs::path fullFile() const { return prefs(hex(kTitle) + ".x3p"); }
  std::vector<std::array<int, 3>> stored() const { return storedSpacing(fullFile()); }
  // A new title in the full editor holding "Abc", its text tab open.
  static void newTitleWithText() {
    qnguiScriptKey(VG_KEY_RETURN);  // yes, the full editor
    press(0x10, 0x37);              // the tools tab
    qnguiScriptAction([] { qnguiSetSystemClipboard(u"Abc"); });
    qnguiScriptAction([] {
      const VgHandle paste = qnguiFindGadgetWith(0, 0x52, 1705);
      ASSERT_NE(paste, 0u);
      qnguiScriptPress(paste);
    });
    press(0x10, 0x31);  // the text tab
  }
};

TEST_F(FullExtendedChar, SlidersResetOkAndCancelAreStored) {
  using Values = std::array<int, 3>;
  struct Case {
    const char* what;
    std::function<void()> inWindow;  // run from an action while the window is open
    uint16_t closeKey;
    Values text;  // width, tracking of the characters; line spacing of the cursor's (the last)
    int markerSpacing;
  };
  const Case cases[] = {
      {"every slider, OK", [] {
         qnguiScriptDrag(slider('1'), 120);
         qnguiScriptDrag(slider('2'), 90);
         qnguiScriptDrag(slider('3'), 150);
       }, VG_KEY_RETURN, {120, 90, 150}, 150},
      {"every slider, reset, OK", [] {
         qnguiScriptDrag(slider('1'), 60);
         qnguiScriptDrag(slider('2'), 200);
         qnguiScriptDrag(slider('3'), 80);
         qnguiScriptKey('0', kWindowKeys);
       }, VG_KEY_RETURN, {100, 100, 100}, 100},
      {"reset, then one slider, OK", [] {
         qnguiScriptKey('0', kWindowKeys);
         qnguiScriptDrag(slider('2'), 175);
       }, VG_KEY_RETURN, {100, 175, 100}, 100},
      {"every slider, Cancel", [] {
         qnguiScriptDrag(slider('1'), 140);
         qnguiScriptDrag(slider('2'), 70);
         qnguiScriptDrag(slider('3'), 190);
       }, VG_KEY_ESCAPE, {100, 100, 100}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(home_ / "programs", ignored);
    newTitleWithText();
    press(0x2, 0x6F);  // the extended-character button
    qnguiScriptAction(c.inWindow);
    qnguiScriptKey(c.closeKey);
    press(0x10, 0x71);  // OK of the main panel
    TitleStartBlock b = block(kTitle, GUI_MODE_FULL);
    EXPECT_EQ(titleMain(&b), 0);
    EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED) << "a new title";
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    qnguiClearFailures();
    const auto s = stored();
    ASSERT_EQ(s.size(), 4u) << "the marker and Abc";
    EXPECT_EQ(s[0][2], c.markerSpacing);
    EXPECT_EQ(s[1], (Values{c.text[0], c.text[1], 100}));
    EXPECT_EQ(s[3], c.text);
  }
}

TEST_F(FullExtendedChar, WindowAsItsLayoutHasIt) {
  const fs::path png = home_ / "x3_extended_char.png";
  std::vector<QnguiGadgetInfo> sliders;
  QnguiGadgetInfo reset;
  bool titled = false;
  newTitleWithText();
  press(0x2, 0x6F);
  qnguiScriptAction([&] {
    qnguiScriptDrag(slider('2'), 135);
    qnguiScriptAction([&] {
      for (uint32_t key : {'1', '2', '3'}) sliders.push_back(info(slider(key)));
      reset = info(byShortcut(kWindowKeys, '0'));
      const XCHAR* text = resGetString(editorStrings, 4010);
      for (const QnguiCall& call : qnguiJournal())
        titled |= call.name == "vgBoxText" && call.args.size() > 1 && call.args[1] == reinterpret_cast<intptr_t>(text);
      qnguiRepaint();
      EXPECT_EQ(qnguiDumpPng(png.string(), 0), 0);
    });
  });
  qnguiScriptKey(VG_KEY_RETURN);
  press(0x10, 0x71);
  TitleStartBlock b = block(kTitle, GUI_MODE_FULL);
  EXPECT_EQ(titleMain(&b), 0);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  EXPECT_TRUE(titled) << "the title tab shows \"Special characters\"";
  ASSERT_EQ(sliders.size(), 3u);
  const char16_t* labels[] = {u"Width", u"Tracking", u"Line spacing"};
  const char16_t* values[] = {u"100%", u"135%", u"100%"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sliders[i].label, labels[i]);
    EXPECT_EQ(sliders[i].valueText, values[i]);
    EXPECT_EQ(sliders[i].minimum, 50);
    EXPECT_EQ(sliders[i].maximum, 200);
    EXPECT_EQ(sliders[i].x, sliders[0].x);
    EXPECT_EQ(sliders[i].width, sliders[0].width);
  }
  // Rows 1, 2 and 4 below the reset button's row 0: row 3 stays empty.
  const int step = sliders[1].y - sliders[0].y;
  EXPECT_GT(step, sliders[0].height);
  EXPECT_EQ(sliders[0].y - reset.y, step);
  EXPECT_EQ(sliders[2].y - sliders[1].y, 2 * step);
  EXPECT_EQ(reset.kind, "image button");
  EXPECT_NE(reset.image, nullptr);
  EXPECT_GT(reset.x, sliders[0].x) << "at the right of the first row";
  if (const char* dir = std::getenv("QN_BINARY_DIR")) {
    std::error_code ignored;
    fs::copy_file(png, fs::path(dir) / "tests/title/x3/x3_extended_char.png", fs::copy_options::overwrite_existing,
                  ignored);
  }
  // What the window showed is what was stored.
  const auto s = stored();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[2][1], 135);
}

}  // namespace
