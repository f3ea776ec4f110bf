// The editor's small requesters: the shortcut list, the information window,
// the snap-grid settings and the box margins, each answering and restoring
// as its buttons say.
#include "qnftsupport.h"
#include "x3fixture.h"

using namespace x3test;

namespace {

class SmallRequesters : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    box_ = oneBox(u"req");
  }
  static VgHandle sliderLabelled(const std::u16string& label) {
    for (VgHandle g : qnguiGadgets())
      if (info(g).kind == "slider" && info(g).label == label) return g;
    return 0;
  }
  TitleBox* box_ = nullptr;
};

TEST_F(SmallRequesters, ShortcutListEndsOnlyWithCancel) {
  struct Case {
    int videoMode, defaultMonitor;
    int listHeight;  // (F + 2·H(p)) · 11 + 4
  };
  for (const Case& c : {Case{1, 1, (16 + 8) * 11 + 4}, Case{2, 2, (16 + 4) * 11 + 4}}) {
    QnguiMetrics m;
    m.videoMode = c.videoMode;
    m.defaultMonitor = c.defaultMonitor;
    qnguiSetMetrics(m);
    systemClipboardNewer = 0;
    std::vector<std::u16string> rows;
    int height = 0;
    qnguiScriptAction([&] {
      for (VgHandle g : qnguiGadgets()) {
        const QnguiGadgetInfo i = info(g);
        if (i.kind != "list view") continue;
        rows = i.rows;
        height = i.height;
        EXPECT_EQ(i.shortcut, 0x2006Cu);
      }
      GuiMessage closed{};
      closed.type = GUI_MSG_WINDOW_CLOSED;
      qnguiPost(closed);
      GuiMessage quit{};
      quit.type = GUI_MSG_QUIT;
      qnguiPost(quit);
      qnguiSetSystemClipboard(u"outside");
    });
    qnguiScriptAction([] { EXPECT_EQ(qnguiRootPanels().size(), 2u) << "still open"; });
    qnguiScriptPressText(u"Cancel");
    showShortcutList();
    EXPECT_TRUE(qnguiFailures().empty());
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0].substr(0, 5), u"Key 1");
    EXPECT_NE(rows[19].find(u"Key 20"), std::u16string::npos);
    EXPECT_EQ(height, c.listHeight);
    EXPECT_EQ(systemClipboardNewer, 1u);
    EXPECT_EQ(qnguiRootPanels().size(), 1u) << "the window is closed";
  }
}

TEST_F(SmallRequesters, InformationTellsWhetherUserFontsAreUsed) {
  auto answer = [] {
    std::u16string text;
    qnguiScriptAction([&text] {
      for (VgHandle g : qnguiGadgets())
        if (info(g).text == u"Yes" || info(g).text == u"No") text = info(g).text;
    });
    qnguiScriptPressText(u"OK");
    runInfoRequester(currentDocument);
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_EQ(qnguiRootPanels().size(), 1u);
    return text;
  };
  EXPECT_EQ(answer(), u"No");
  // One character in a font of the user font folder.
  const fs::path installed = fs::path(home_) / "ttf/Standard.ttf";
  ASSERT_TRUE(fs::exists(installed));
  fs::copy_file(installed, fs::path(home_) / "ttf_user/mine.ttf", fs::copy_options::overwrite_existing);
  ASSERT_EQ(ftspInit(), 0);
  uint32_t flags = 0;
  ASSERT_EQ(ftspGetFontFlags(u"DejaVu Sans Book", &flags), 0);
  ASSERT_TRUE(flags & FTSP_FONT_USER);
  std::memcpy(charAt(box_, 2)->fontName, u"DejaVu Sans Book", sizeof(u"DejaVu Sans Book"));
  EXPECT_EQ(answer(), u"Yes");
  ftspExit();
  fs::remove(fs::path(home_) / "ttf_user/mine.ttf");
}

TEST_F(SmallRequesters, GridSettingsTakeEffectAtOnceAndCancelRestores) {
  editorSettings.gridStep = 7;
  long start = -1;
  uint16_t during = 0;
  qnguiScriptAction([&] {
    const VgHandle slider = sliderLabelled(u"Grid");
    ASSERT_NE(slider, 0u);
    start = info(slider).value;
    qnguiScriptPress(slider, 16);
    qnguiScriptAction([&] { during = editorSettings.gridStep; });
    qnguiScriptPressText(u"Cancel");
  });
  EXPECT_EQ(runSettingsRequester(currentDocument), 1u);
  EXPECT_EQ(start, 3) << "7 / 2";
  EXPECT_EQ(during, 32);
  EXPECT_EQ(editorSettings.gridStep, 7);

  qnguiScriptAction([&] {
    qnguiScriptPress(sliderLabelled(u"Grid"), 5);
    qnguiScriptPressText(u"OK");
  });
  EXPECT_EQ(runSettingsRequester(currentDocument), 1u);
  EXPECT_EQ(editorSettings.gridStep, 10);
  EXPECT_TRUE(qnguiFailures().empty());
  editorSettings.gridStep = 0;
}

TEST_F(SmallRequesters, BoxMarginsLinkResetAndCancel) {
  struct Case {
    const char* what;
    int16_t margins[4];  // left, right, top, bottom
    std::function<void()> script;
    uint32_t result;
    int16_t expected[4];
  };
  auto slider = [](const char16_t* label, long value) {
    return [=] { qnguiScriptAction([=] { qnguiScriptPress(sliderLabelled(label), value); }); };
  };
  const Case cases[] = {
      {"linked from the start: one slider moves all", {5, 5, 5, 5},
       [&] {
         slider(u"Left", 12)();
         qnguiScriptPressText(u"OK");
       },
       1, {12, 12, 12, 12}},
      {"unlinked: one margin", {3, 5, 7, 9},
       [&] {
         slider(u"Left", 12)();
         qnguiScriptPressText(u"OK");
       },
       1, {12, 5, 7, 9}},
      {"ticking the link takes the top margin", {3, 5, 7, 9},
       [&] {
         qnguiScriptPressText(u"Linked");
         qnguiScriptPressText(u"OK");
       },
       1, {7, 7, 7, 7}},
      {"reset whatever the link", {3, 5, 7, 9},
       [&] {
         qnguiScriptAction([] { qnguiScriptPress(byShortcut(0x2, 0x30)); });
         qnguiScriptPressText(u"OK");
       },
       1, {5, 5, 5, 5}},
      {"cancel after changes", {3, 5, 7, 9},
       [&] {
         slider(u"Top", 20)();
         qnguiScriptPressText(u"Cancel");
       },
       0, {3, 5, 7, 9}},
      {"OK without a change", {3, 5, 7, 9}, [] { qnguiScriptPressText(u"OK"); }, 0, {3, 5, 7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box_->marginLeft = c.margins[0];
    box_->marginRight = c.margins[1];
    box_->marginTop = c.margins[2];
    box_->marginBottom = c.margins[3];
    c.script();
    EXPECT_EQ(runBoxSettingsRequester(), c.result);
    const int16_t got[4] = {box_->marginLeft, box_->marginRight, box_->marginTop, box_->marginBottom};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.expected[i]) << i;
    EXPECT_TRUE(qnguiFailures().empty());
    qnguiClearFailures();
    EXPECT_EQ(qnguiRootPanels().size(), 1u);
  }
}

TEST_F(SmallRequesters, BoxSettingsFromTheBoxesTabRedrawTheBox) {
  box_->marginTop = 4;  // not linked
  fullPanelTab = 5;
  pressHelp(4089);
  qnguiScriptAction([] { qnguiScriptPress(sliderLabelled(u"Bottom"), 9); });
  qnguiScriptPressText(u"OK");
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(box_->marginBottom, 9);
  EXPECT_EQ(box_->marginTop, 4);
}

}  // namespace
