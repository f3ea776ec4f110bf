// The loops of both extended character requesters, each on its GUI's own
// window, driven through the headless toolkit: live sliders, the reset
// button, Cancel putting back what every character had on entry, OK keeping
// the changes, the classic paragraph deletion, and the result word that tells
// the caller whether the title changed.
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "edittest.h"
#include "extcharrequester.h"

using namespace edittest;

namespace {

namespace fs = std::filesystem;

class ExtendedRequester : public EditTest {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "edithome_XXXXXX").string();
    if (!mkdtemp(pattern.data())) FAIL() << "no temporary folder";
    home_ = pattern;
    setenv("QNHOME", home_.c_str(), 1);
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  void SetUp() override {
    EditTest::SetUp();
    quitRequested = 0;
    sliderDragActive = 0;
  }
  void TearDown() override {
    quitRequested = 0;
    EditTest::TearDown();
  }

  // The three sliders of the open requester by their shortcuts (qualifiers
  // word above the key '1', '2', '3'): width, tracking, line spacing.
  static std::vector<VgHandle> sliders(uint32_t qualifiers) {
    std::vector<VgHandle> out;
    for (uint32_t key : {0x31u, 0x32u, 0x33u}) out.push_back(qnguiFindGadgetWith(0, 0x39, qualifiers << 16 | key));
    return out;
  }
  static long sliderValue(VgHandle g) {
    QnguiGadgetInfo info;
    return qnguiGadget(g, &info) ? info.value : -1;
  }

  static std::string home_;
};

std::string ExtendedRequester::home_;

constexpr uint32_t kX3Keys = 0x2;         // the generation-3 window's shortcut qualifiers
constexpr uint32_t kClassicKeys = 0x4002;  // the classic window's: toolkit flag and command

TEST_F(ExtendedRequester, CancelPutsBackWhatEveryCharacterHad) {
  setMode(1, 0);
  TitleBox* box = edit(u"\uE004ab", 2);
  charAt(box, 2)->tracking = 120;
  charAt(box, 0)->lineSpacing = 110;
  charAt(box, 2)->lineSpacing = 110;
  charAt(box, 1)->width = 130;
  const int32_t trackingBefore = currentAttributes.tracking;
  std::vector<long> shown;
  bool draggingSeen = false;
  qnguiScriptAction([&] {
    std::vector<VgHandle> s = sliders(kX3Keys);
    for (VgHandle g : s) {
      ASSERT_NE(g, 0u);
      shown.push_back(sliderValue(g));
    }
    qnguiScriptDrag(s[1], 180);
    qnguiScriptAction([&] { draggingSeen = charAt(box, 1)->tracking == 180; });
    qnguiScriptDrag(s[0], 70);
    qnguiScriptDrag(s[2], 150);
    qnguiScriptKey(VG_KEY_ESCAPE);
  });
  EXPECT_EQ(runExtendedCharRequester(), EXTENDED_REQUESTER_UNCHANGED);
  EXPECT_EQ(shown, (std::vector<long>{100, 120, 110}));
  EXPECT_TRUE(draggingSeen) << "the tracking slider applies while it moves";
  EXPECT_EQ(sliderDragActive, 0u);
  // Each character gets its own values back, not the cursor character's.
  const std::vector<TitleChar*> chars = charsOf(box);
  EXPECT_EQ(chars[0]->tracking, 100);
  EXPECT_EQ(chars[1]->tracking, 100);
  EXPECT_EQ(chars[2]->tracking, 120);
  EXPECT_EQ(chars[1]->width, 130);
  EXPECT_EQ(chars[2]->width, 100);
  EXPECT_EQ(chars[0]->lineSpacing, 110);
  EXPECT_EQ(currentAttributes.tracking, trackingBefore) << "the next typed character's, as on entry";
  EXPECT_TRUE(qnguiRootPanels().empty()) << "the requester was deleted";
  EXPECT_TRUE(qnguiFailures().empty());
}

TEST_F(ExtendedRequester, ResetSetsAllThreeToOneHundredAndOkKeepsIt) {
  TitleBox* box = edit(u"\uE004abc", 3, 1);
  for (TitleChar* c : charsOf(box)) c->width = 150;
  std::vector<long> afterReset;
  qnguiScriptAction([&] {
    std::vector<VgHandle> s = sliders(kX3Keys);
    qnguiScriptDrag(s[1], 60);
    qnguiScriptKey(0x30, kX3Keys);  // the reset button's shortcut
    qnguiScriptAction([&, s] {
      for (VgHandle g : s) afterReset.push_back(sliderValue(g));
    });
    qnguiScriptDrag(s[1], 90);
    qnguiScriptKey(VG_KEY_RETURN);
  });
  EXPECT_EQ(runExtendedCharRequester(), EXTENDED_REQUESTER_CHANGED);
  EXPECT_EQ(afterReset, (std::vector<long>{100, 100, 100}));
  EXPECT_EQ(charAt(box, 3)->tracking, 90);
  EXPECT_EQ(charAt(box, 2)->width, 100);
  EXPECT_EQ(charAt(box, 1)->width, 150) << "outside the block";
  EXPECT_TRUE(qnguiRootPanels().empty());
}

TEST_F(ExtendedRequester, ClassicWindowAppliesLiveDeletesTheParagraphAndCancels) {
  struct Case {
    const char* what;
    std::function<void(const std::vector<VgHandle>&)> script;
    int32_t result;
    std::u16string text;
    int32_t width, tracking, lineSpacing;  // of the characters left, and the first marker
    uint32_t modified;                     // documentModified afterwards
  };
  const Case cases[] = {
      {"sliders then OK", [](const std::vector<VgHandle>& s) {
         qnguiScriptDrag(s[0], 120);
         qnguiScriptDrag(s[1], 90);
         qnguiScriptDrag(s[2], 150);
         qnguiScriptKey(VG_KEY_RETURN);
       }, EXTENDED_REQUESTER_CHANGED, u"\uE004ab\uE004cd", 120, 90, 150, 0},
      {"sliders then Cancel", [](const std::vector<VgHandle>& s) {
         qnguiScriptDrag(s[0], 180);
         qnguiScriptDrag(s[2], 60);
         qnguiScriptKey(VG_KEY_ESCAPE);
       }, EXTENDED_REQUESTER_UNCHANGED, u"\uE004ab\uE004cd", 100, 100, 100, 0},
      {"OK untouched, the shortcuts pressed", [](const std::vector<VgHandle>&) {
         for (uint16_t key : {u'1', u'2', u'3'}) qnguiScriptKey(key, kClassicKeys);
         qnguiScriptKey(VG_KEY_RETURN);
       }, EXTENDED_REQUESTER_UNCHANGED, u"\uE004ab\uE004cd", 100, 100, 100, 0},
      {"the cursor's paragraph deleted by its key", [](const std::vector<VgHandle>&) {
         qnguiScriptKey(VG_KEY_DELETE, kClassicKeys);
       }, EXTENDED_REQUESTER_CHANGED, u"\uE004ab", 100, 100, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    documentModified = 0;
    TitleBox* box = edit(u"\uE004ab\uE004cd", 4);
    bool allThere = false;
    qnguiScriptAction([&] {
      const std::vector<VgHandle> s = sliders(kClassicKeys);
      allThere = s[0] && s[1] && s[2] && qnguiFindGadgetWith(0, 0x39, kClassicKeys << 16 | VG_KEY_DELETE);
      c.script(s);
    });
    EXPECT_EQ(runClassicExtendedCharRequester(), c.result);
    EXPECT_TRUE(allThere);
    EXPECT_EQ(textOf(box), c.text);
    const std::vector<TitleChar*> chars = charsOf(box);
    EXPECT_EQ(chars.back()->width, c.width);
    EXPECT_EQ(chars.back()->tracking, c.tracking);
    if (chars.size() > 3) {
      EXPECT_EQ(chars[3]->lineSpacing, c.lineSpacing) << "the paragraph's marker";
    }
    EXPECT_EQ(documentModified, c.modified);
    EXPECT_TRUE(qnguiRootPanels().empty());
    EXPECT_TRUE(qnguiFailures().empty()) << (qnguiFailures().empty() ? "" : qnguiFailures()[0]);
    qnguiClearFailures();
  }
}

TEST_F(ExtendedRequester, AWindowThatCannotBeBuiltLeavesNothingOpen) {
  struct Case {
    const char* what;
    int32_t (*run)();
    const char* call;
    int skip;  // calls that still succeed
  };
  const Case cases[] = {
      {"generation 3: no extension", runExtendedCharRequester, "vgAllocGadExt", 0},
      {"generation 3: the window", runExtendedCharRequester, "vgCreateRootPanelNew", 0},
      {"generation 3: the tracking slider", runExtendedCharRequester, "vgAddSlider", 1},
      {"classic: the second row", runClassicExtendedCharRequester, "vgCreatePanel", 2},
      {"classic: the delete button", runClassicExtendedCharRequester, "vgAddTextButton", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = edit(u"\uE004ab", 2);
    qnguiFailNext(c.call, 1, c.skip);
    EXPECT_EQ(c.run(), EXTENDED_REQUESTER_NOT_BUILT);
    EXPECT_TRUE(qnguiRootPanels().empty());
    EXPECT_EQ(textOf(box), u"\uE004ab");
    qnguiReset();
  }
}

TEST_F(ExtendedRequester, ClosedWindowEndsEitherLoop) {
  for (auto run : {runExtendedCharRequester, runClassicExtendedCharRequester}) {
    edit(u"\uE004a", 1);
    qnguiScriptMessage([] {
      GuiMessage m{};
      m.type = GUI_MSG_WINDOW_CLOSED;
      return m;
    }());
    EXPECT_EQ(run(), EXTENDED_REQUESTER_UNCHANGED);
    EXPECT_EQ(quitRequested, 1u);
    EXPECT_TRUE(qnguiRootPanels().empty());
    quitRequested = 0;
  }
}

}  // namespace
