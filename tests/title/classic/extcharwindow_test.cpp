// The classic extended character window in whole editing runs: opened from
// the main panel of a screen narrower than 1280 and from the keyboard panel,
// its sliders, OK, Cancel and the paragraph deletion, then the title read back
// from the stored file. The window's picture is written as PNG for a person
// to look at.
#include <array>
#include <functional>

#include "editorsession.h"
#include "lettrino.h"
#include "qnvelmres.h"

namespace {

using namespace sessiontest;

constexpr uint32_t kTitle = 0x5A19;
constexpr uint32_t kSliderKeys = 0x4002;  // the toolkit's shortcut flag and Command, above '1' '2' '3'
constexpr uint32_t kCommand = 0x2;

class ClassicExtendedChar : public EditorSession {
 public:
  void SetUp() override {
    EditorSession::SetUp();
    QnguiMetrics narrow;
    narrow.screenWidth = 1024;
    narrow.screenHeight = 576;
    narrow.visibleX1 = 1023;
    narrow.visibleY1 = 575;
    qnguiSetMetrics(narrow);
  }
  fs::path classicFile() const { return prefs(hex(kTitle)); }

  struct Stored {
    std::u16string text;
    std::vector<std::array<int, 3>> values;
  };
  Stored stored() const { return {storedText(classicFile()), storedSpacing(classicFile())}; }
};

VgHandle slider(uint32_t key) { return qnguiFindGadgetWith(0, 0x39, kSliderKeys << 16 | key); }

QnguiGadgetInfo info(VgHandle g) {
  QnguiGadgetInfo i;
  qnguiGadget(g, &i);
  return i;
}

TEST_F(ClassicExtendedChar, EditedFromEitherPanelAndStored) {
  using Values = std::array<int, 3>;
  struct Case {
    const char* what;
    bool fromKeyboardPanel;
    std::function<void()> inWindow;
    std::u16string text;    // stored afterwards
    Values second;          // the second paragraph's characters (width, tracking; line spacing of the cursor's)
    int secondMarkerSpacing;
  };
  const Case cases[] = {
      {"every slider, OK", false, [] {
         qnguiScriptAction([] {
           qnguiScriptDrag(slider('1'), 120);
           qnguiScriptDrag(slider('2'), 90);
           qnguiScriptDrag(slider('3'), 150);
         });
         qnguiScriptKey(VG_KEY_RETURN);
       }, u"\xE004" u"Ab\xE004" u"Cd", {120, 90, 150}, 150},
      {"sliders, then Cancel", false, [] {
         qnguiScriptAction([] {
           qnguiScriptDrag(slider('1'), 180);
           qnguiScriptDrag(slider('2'), 55);
         });
         qnguiScriptKey(VG_KEY_ESCAPE);
       }, u"\xE004" u"Ab\xE004" u"Cd", {100, 100, 100}, 100},
      {"the paragraph deleted", false, [] { qnguiScriptPressText(u"Delete paragraph"); },
       u"\xE004" u"Ab", {0, 0, 0}, 0},
      {"from the keyboard panel, a slider by its key, OK", true, [] {
         qnguiScriptAction([] { qnguiScriptDrag(slider('2'), 140); });
         qnguiScriptKey('1', kSliderKeys);  // reaches the width slider, which keeps its value
         qnguiScriptKey(VG_KEY_RETURN);
       }, u"\xE004" u"Ab\xE004" u"Cd", {100, 140, 100}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(home_ / "programs", ignored);
    qnguiScriptText(u"Ab");
    qnguiScriptKey(VG_KEY_RETURN);
    qnguiScriptText(u"Cd");
    if (c.fromKeyboardPanel) qnguiScriptKey('k', kCommand);
    qnguiScriptPressText(u"Character...");
    c.inWindow();
    if (c.fromKeyboardPanel) qnguiScriptKey('0', kCommand);  // the keyboard panel's close
    qnguiScriptPressText(u"Close");
    TitleStartBlock b = block(kTitle, GUI_MODE_CLASSIC);
    EXPECT_EQ(titleMain(&b), 0);
    EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED) << "a new title";
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    qnguiClearFailures();
    const Stored s = stored();
    EXPECT_EQ(s.text, c.text);
    ASSERT_EQ(s.values.size(), c.text.size());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(s.values[i], (Values{100, 100, 100})) << "the first paragraph, " << i;
    if (s.values.size() == 6) {
      EXPECT_EQ(s.values[3][2], c.secondMarkerSpacing) << "the second paragraph's marker";
      // Width and tracking go to the whole paragraph, the line spacing to its
      // marker and the cursor's character (the last).
      EXPECT_EQ(s.values[4], (Values{c.second[0], c.second[1], 100}));
      EXPECT_EQ(s.values[5], c.second);
    }
  }
}

// The window as it opens, and the result word of a loaded title: a change
// through the window alone makes it saved, a cancelled one leaves the file.
TEST_F(ClassicExtendedChar, WindowShowsItsValuesAndAChangeAloneIsSaved) {
  const fs::path png = home_ / "classic_extended_char.png";
  qnguiScriptText(u"Ab");
  qnguiScriptPressText(u"Close");
  TitleStartBlock b = block(kTitle, GUI_MODE_CLASSIC);
  ASSERT_EQ(titleMain(&b), 0);
  const auto saved = load(classicFile());
  ASSERT_TRUE(saved.has_value());

  std::vector<QnguiGadgetInfo> shown;
  std::u16string title;
  bool deleteEnabled = false;
  qnguiScriptPressText(u"Character...");
  qnguiScriptAction([&] {
    for (uint32_t key : {'1', '2', '3'}) shown.push_back(info(slider(key)));
    deleteEnabled = info(qnguiFindGadget(u"Delete paragraph")).enabled;
    // The title tab shows text 1800 of the editor's table.
    const XCHAR* text = resGetString(editorStrings, 1800);
    for (const QnguiCall& call : qnguiJournal())
      if (call.name == "vgBoxText" && call.args.size() > 1 && call.args[1] == reinterpret_cast<intptr_t>(text))
        title = text;
  });
  qnguiScriptAction([&] { qnguiScriptDrag(slider('1'), 125); });
  qnguiScriptAction([&] {
    qnguiRepaint();
    EXPECT_EQ(qnguiDumpPng(png.string(), 0), 0);
  });
  qnguiScriptKey(VG_KEY_ESCAPE);
  qnguiScriptPressText(u"Close");
  b = block(kTitle, GUI_MODE_CLASSIC);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, 0u) << "cancelled: nothing changed";
  EXPECT_EQ(load(classicFile()), saved);
  EXPECT_EQ(title, u"Width and spacing");
  ASSERT_EQ(shown.size(), 3u);
  const char16_t* labels[] = {u"Width", u"Tracking", u"Line spacing"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(shown[i].label, labels[i]);
    EXPECT_EQ(shown[i].value, 100);
    EXPECT_EQ(shown[i].valueText, u"100%");
    EXPECT_EQ(shown[i].minimum, 50);
    EXPECT_EQ(shown[i].maximum, 200);
  }
  EXPECT_LT(shown[0].screenY, shown[1].screenY);
  EXPECT_LT(shown[1].screenY, shown[2].screenY);
  EXPECT_TRUE(deleteEnabled);
  if (const char* dir = std::getenv("QN_BINARY_DIR")) {
    std::error_code ignored;
    fs::copy_file(png, fs::path(dir) / "tests/title/classic/classic_extended_char.png",
                  fs::copy_options::overwrite_existing, ignored);
  }

  qnguiScriptPressText(u"Character...");
  qnguiScriptAction([] { qnguiScriptDrag(slider('2'), 130); });
  qnguiScriptKey(VG_KEY_RETURN);
  qnguiScriptPressText(u"Close");
  b = block(kTitle, GUI_MODE_CLASSIC);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED) << "the window's change alone";
  const Stored s = stored();
  ASSERT_EQ(s.values.size(), 3u);
  EXPECT_EQ(s.values[2][1], 130);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
}

}  // namespace
