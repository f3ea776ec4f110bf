// The generation-3 extended character requester driven through the headless
// toolkit: live sliders, the reset button, Cancel restoring the values the
// cursor character had on entry, OK keeping the changes.
#include <stdlib.h>

#include <filesystem>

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

  // The three sliders of the open requester, top to bottom: width, tracking, line spacing.
  static std::vector<VgHandle> sliders() {
    std::vector<std::pair<int, VgHandle>> found;
    for (VgHandle g : qnguiGadgets()) {
      QnguiGadgetInfo info;
      if (qnguiGadget(g, &info) && info.kind == "slider") found.push_back({info.screenY, g});
    }
    std::sort(found.begin(), found.end());
    std::vector<VgHandle> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
  }
  static long sliderValue(VgHandle g) {
    QnguiGadgetInfo info;
    return qnguiGadget(g, &info) ? info.value : -1;
  }

  static std::string home_;
};

std::string ExtendedRequester::home_;

TEST_F(ExtendedRequester, CancelRestoresWhatTheCursorCharacterHadOnEntry) {
  setMode(1, 0);
  TitleBox* box = edit(u"\uE004ab", 2);
  charAt(box, 2)->tracking = 120;
  charAt(box, 0)->lineSpacing = 110;
  charAt(box, 2)->lineSpacing = 110;
  std::vector<long> shown;
  bool draggingSeen = false;
  qnguiScriptAction([&] {
    std::vector<VgHandle> s = sliders();
    ASSERT_EQ(s.size(), 3u);
    for (VgHandle g : s) shown.push_back(sliderValue(g));
    qnguiScriptDrag(s[1], 180);
    qnguiScriptAction([&] { draggingSeen = charAt(box, 1)->tracking == 180; });
    qnguiScriptDrag(s[0], 70);
    qnguiScriptDrag(s[2], 150);
    qnguiScriptKey(VG_KEY_ESCAPE);
  });
  EXPECT_EQ(runExtendedCharRequester(), EXTENDED_CHAR_CHANGED) << "the text was changed and set back";
  EXPECT_EQ(shown, (std::vector<long>{100, 120, 110}));
  EXPECT_TRUE(draggingSeen) << "the tracking slider applies while it moves";
  EXPECT_EQ(sliderDragActive, 0u);
  for (TitleChar* c : charsOf(box)) {
    EXPECT_EQ(c->tracking, 120);
    EXPECT_EQ(c->width, 100);
  }
  EXPECT_EQ(charAt(box, 0)->lineSpacing, 110);
  EXPECT_TRUE(qnguiRootPanels().empty()) << "the requester was deleted";
  EXPECT_TRUE(qnguiFailures().empty());
}

TEST_F(ExtendedRequester, ResetSetsAllThreeToOneHundredAndOkKeepsIt) {
  TitleBox* box = edit(u"\uE004abc", 3, 1);
  for (TitleChar* c : charsOf(box)) c->width = 150;
  std::vector<long> afterReset;
  qnguiScriptAction([&] {
    std::vector<VgHandle> s = sliders();
    ASSERT_EQ(s.size(), 3u);
    qnguiScriptDrag(s[1], 60);
    qnguiScriptPressText(u"100%");
    qnguiScriptAction([&, s] {
      for (VgHandle g : s) afterReset.push_back(sliderValue(g));
    });
    qnguiScriptDrag(s[1], 90);
    qnguiScriptKey(VG_KEY_RETURN);
  });
  EXPECT_EQ(runExtendedCharRequester(), EXTENDED_CHAR_CHANGED);
  EXPECT_EQ(afterReset, (std::vector<long>{100, 100, 100}));
  EXPECT_EQ(charAt(box, 3)->tracking, 90);
  EXPECT_EQ(charAt(box, 2)->width, 100);
  EXPECT_EQ(charAt(box, 1)->width, 150) << "outside the block";
  EXPECT_TRUE(qnguiRootPanels().empty());
}

// Cancel before any slider moved gives nothing back: the cursor's values laid
// over a marked block of mixed values would change it.
TEST_F(ExtendedRequester, CancelWithoutAMoveLeavesTheBlockAsItWas) {
  TitleBox* box = edit(u"\uE004abc", 3, 1);
  const int32_t tracking[] = {100, 80, 120, 150};
  for (int i = 1; i <= 3; ++i) charAt(box, i)->tracking = tracking[i];
  qnguiScriptKey(VG_KEY_ESCAPE);
  EXPECT_EQ(runExtendedCharRequester(), 1) << "nothing changed";
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(charAt(box, i)->tracking, tracking[i]) << i;
  EXPECT_TRUE(qnguiFailures().empty());
}

TEST_F(ExtendedRequester, ClosedWindowEndsTheLoopAndTheClassicOneNeedsItsGui) {
  edit(u"\uE004a", 1);
  qnguiScriptMessage([] {
    GuiMessage m{};
    m.type = GUI_MSG_WINDOW_CLOSED;
    return m;
  }());
  EXPECT_EQ(runExtendedCharRequester(), 1);
  EXPECT_EQ(quitRequested, 1u);
  EXPECT_TRUE(qnguiRootPanels().empty());
  quitRequested = 0;
  EXPECT_EQ(runClassicExtendedCharRequester(), 0);
}

}  // namespace
