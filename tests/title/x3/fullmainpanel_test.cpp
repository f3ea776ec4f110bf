// The full main panel: its rectangle in both placements and both forms, the
// fit check at its boundaries, the tab bar, the gadgets each tab builds with
// their first states, and the refresh that follows the cursor character.
#include "x3fixture.h"

using namespace x3test;

namespace {

// With the default metrics W(n) = n, G = 32, F = 16, A = 4, so R = 24 and
// S = 28: width = 27·32 + 24·2 + 2·20 + 8·6 + 16 = 1016, height =
// 3·4 + 4·(16 + 6 + 4 + 6) = 140; collapsed 32 + 24 + 8 = 64 by
// 4 + 2·(4 + 16 + 12 + 8) = 84.
constexpr int kWidth = 1016;
constexpr int kHeight = 140;

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

class FullPanel : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    box_ = oneBox(u"ab");
  }
  void TearDown() override {
    closeMainPanel(&panel_);
    FullRun::TearDown();
  }
  Rect rect() const { return {panel_.x, panel_.y, panel_.width, panel_.height}; }
  TitleBox* box_ = nullptr;
  FullMainPanel panel_;
};

TEST_F(FullPanel, RectangleByPlacementFormAndScreenWidth) {
  struct Case {
    int screenWidth;
    uint32_t placement, collapsed;
    Rect expected;
  };
  const Case cases[] = {
      {1280, 1, 0, {132, 0, kWidth, kHeight}},
      {1280, 0, 0, {132, 719 - 12 - 104 - 23, kWidth, kHeight}},  // its last line is the area's last
      {1282, 1, 0, {134, 0, kWidth, kHeight}},                     // an odd centring offset moves right
      {1280, 1, 1, {132, kHeight - 84, 64, 84}},                   // bottom edge of the full form
      {1280, 0, 1, {132, 580 + kHeight - 84, 64, 84}},
  };
  for (const Case& c : cases) {
    QnguiMetrics m;
    m.screenWidth = c.screenWidth;
    qnguiSetMetrics(m);
    panel_.placement = c.placement;
    panel_.collapsed = c.collapsed;
    ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
    EXPECT_EQ(rect(), c.expected) << c.screenWidth << " " << c.placement << c.collapsed;
    ASSERT_NE(panel_.region, nullptr);
    EXPECT_EQ((Rect{panel_.region->x, panel_.region->y, panel_.region->width, panel_.region->height}), c.expected);
    EXPECT_EQ(c.collapsed ? 0u : 1u, panel_.tabPanel != 0 ? 1u : 0u);
    closeMainPanel(&panel_);
    EXPECT_EQ(panel_.region, nullptr);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
  }
  EXPECT_EQ(qnguiCallCount("vgDisableRefresh"), qnguiCallCount("vgEnableRefresh"));
}

TEST_F(FullPanel, FitCheckAtItsBoundaries) {
  struct Case {
    int visibleWidth, visibleHeight;
    int32_t expected;
  };
  for (const Case& c : {Case{kWidth, kHeight, 0}, Case{kWidth - 1, kHeight, -1}, Case{kWidth, kHeight - 1, -1},
                        Case{1280, 720, 0}}) {
    QnguiMetrics m;
    m.visibleX0 = 10;
    m.visibleY0 = 20;
    m.visibleX1 = 10 + c.visibleWidth - 1;
    m.visibleY1 = 20 + c.visibleHeight - 1;
    qnguiSetMetrics(m);
    EXPECT_EQ(checkFullMainPanelFits(), c.expected) << c.visibleWidth << "x" << c.visibleHeight;
  }
  // The full form wider than the visible area is refused and leaves nothing.
  visibleWidth = kWidth - 1;
  EXPECT_EQ(createFullMainPanel(&panel_, basePanel), 0u);
  EXPECT_EQ(panel_.region, nullptr);
  EXPECT_TRUE(qnguiGadgets(basePanel).empty());
  EXPECT_EQ(qnguiCallCount("vgDisableRefresh"), qnguiCallCount("vgEnableRefresh"));
}

TEST_F(FullPanel, TabBarSelectsTheShownTabAndShrinksLongLabels) {
  fullPanelTab = 5;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  const VgHandle tabs[7] = {panel_.textTab,  panel_.faceTab,  panel_.effectsTab, panel_.stylesTab,
                            panel_.boxesTab, panel_.pagesTab, panel_.toolsTab};
  for (int k = 0; k < 7; ++k) {
    QnguiGadgetInfo i = info(tabs[k]);
    EXPECT_EQ(i.active, k == 4) << k;
    EXPECT_EQ(i.shortcut, 0x100031u + k);
    // The widest need is "Effects": 7 characters of 8 pixels + 4·6 + 4 = 84.
    EXPECT_EQ(i.width, 84);
    EXPECT_EQ(i.x, k * (8 + 84));
  }
  EXPECT_EQ(info(panel_.toolsTab).flags, 0x10000u);
  closeMainPanel(&panel_);

  // Labels that need more than the tab panel offers: 7·(W(8) + w) must fit
  // into 21·2 + 22·32 + 2·6 + 4 = 762, so w shrinks to 100.
  QnguiMetrics m;
  m.charWidth = 30;
  qnguiSetMetrics(m);
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_EQ(info(panel_.textTab).width, 100);
  // A tab word outside 1 to 7: no tab is selected and nothing is built.
  closeMainPanel(&panel_);
  qnguiSetMetrics(QnguiMetrics{});
  fullPanelTab = 9;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  for (VgHandle t : {panel_.textTab, panel_.toolsTab}) EXPECT_FALSE(info(t).active);
  EXPECT_TRUE(qnguiGadgets(fullMainUserPanel(&panel_)).empty());
}

TEST_F(FullPanel, NoPreviewStartFlagDisablesSaveAndPreview) {
  TitleStartBlock block{};
  block.startFlags = START_FLAG_NO_PREVIEW;
  activeStartBlock = &block;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_FALSE(info(panel_.savePreviewButton).enabled);
  EXPECT_TRUE(info(panel_.okButton).enabled);
  activeStartBlock = nullptr;
}

TEST_F(FullPanel, TextTabShowsTheCursorCharacter) {
  TitleChar* c = box_->cursor;
  c->extension->textFlags = TEXT_BOLD | TEXT_SMALL_CAPS;
  c->italic = 1;
  c->size = 608;  // 9.5 pixels: the slider starts at 1, below its minimum
  charAt(box_, 0)->alignment = 3;
  box_->verticalAlignment = 7;  // outside 0..2: no button of that group is on
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  struct Toggle {
    VgHandle g;
    bool on;
  };
  for (const Toggle& t : {Toggle{panel_.boldToggle, true}, Toggle{panel_.italicToggle, true},
                          Toggle{panel_.superscriptToggle, false}, Toggle{panel_.subscriptToggle, false},
                          Toggle{panel_.smallCapsToggle, true}, Toggle{panel_.softEdgeToggle, false}})
    EXPECT_EQ(info(t.g).active, t.on) << t.g;
  EXPECT_TRUE(info(panel_.alignJustifyButton).active);
  EXPECT_FALSE(info(panel_.alignLeftButton).active);
  for (VgHandle g : {panel_.vAlignTopButton, panel_.vAlignMiddleButton, panel_.vAlignBottomButton})
    EXPECT_FALSE(info(g).active);
  bool sliderCreatedAtOne = false;
  for (const QnguiCall& call : qnguiJournal())
    if (call.name == "vgAddSlider" && call.args.size() > 7 && call.args[7] == 1) sliderCreatedAtOne = true;
  EXPECT_TRUE(sliderCreatedAtOne);
  EXPECT_EQ(info(panel_.fontNameText).text, u"Sans");
  EXPECT_FALSE(info(panel_.vAlignAllBoxesButton).enabled) << "one box on the page";
  // Help texts on the toggles, group numbers on the radio buttons.
  EXPECT_EQ(info(panel_.boldToggle).attributes[0x52], 4203u);
  EXPECT_EQ(info(panel_.alignLeftButton).group, 1);
  EXPECT_EQ(info(panel_.vAlignTopButton).group, 2);
  EXPECT_EQ(info(panel_.alignLeftButton).label, u"Align");
}

TEST_F(FullPanel, StartupFlagsDisableAlignmentGadgets) {
  addBox(currentPage, u"second", 100, 100);
  currentBox = box_;
  editorStartupFlags = 1 | STARTUP_IGNORE_HORIZONTAL_ALIGN | STARTUP_IGNORE_VERTICAL_ALIGN;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  for (VgHandle g : {panel_.alignLeftButton, panel_.alignCentreButton, panel_.alignRightButton,
                     panel_.alignJustifyButton, panel_.alignWholeBoxButton, panel_.vAlignTopButton,
                     panel_.vAlignMiddleButton, panel_.vAlignBottomButton})
    EXPECT_FALSE(info(g).enabled) << g;
  EXPECT_TRUE(info(panel_.vAlignAllBoxesButton).enabled) << "keeps its state with bit 0x20";
}

TEST_F(FullPanel, EffectTabsShowTheCursorCharactersEffects) {
  TitleChar* c = box_->cursor;
  c->extension->effectFlags = EFFECT_BORDER;
  c->extension->shadowDirection = 0;  // the popup gets 0xFFFF
  c->border.fillType = FILL_LIBRARY_TEXTURE;
  c->distortionStyle = 2;
  c->distortionScope = 1;
  fullPanelTab = 2;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_EQ(info(panel_.borderCheck).value, 1);
  EXPECT_EQ(info(panel_.shadowCheck).value, 0);
  EXPECT_EQ(info(panel_.borderFill).flags & 0x30000u, 0x20000u) << "a texture";
  EXPECT_EQ(info(panel_.faceFill).flags & 0x30000u, 0x10000u) << "a colour";
  EXPECT_EQ(info(panel_.faceFill).label, u"Font");
  bool directionFFFF = false;
  for (const QnguiCall& call : qnguiJournal())
    if (call.name == "vgAddPopup" && call.args.size() > 6 && call.args[6] == 0xFFFF) directionFFFF = true;
  EXPECT_TRUE(directionFFFF);
  closeMainPanel(&panel_);

  fullPanelTab = 3;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_EQ(info(panel_.distortionModePopup).current, 6) << "mode 2 on the curve";
  EXPECT_EQ(info(panel_.extrusionCheck).value, 0);
  // Without an extension record the check boxes are on and disabled.
  closeMainPanel(&panel_);
  std::free(box_->cursor->extension);
  box_->cursor->extension = nullptr;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_EQ(info(panel_.maskCheck).value, 1);
  EXPECT_FALSE(info(panel_.maskCheck).enabled);
  EXPECT_EQ(info(panel_.maskFill).flags, 0x10002u);
}

TEST_F(FullPanel, BoxesTabFollowsTheStackingOrder) {
  TitleBox* top = addBox(currentPage, u"top", 100, 100);
  currentBox = top;
  fullPanelTab = 5;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_EQ(info(panel_.boxLabelText).text, u"Box 2 of 2");
  struct State {
    VgHandle g;
    bool enabled;
  };
  auto check = [&](std::initializer_list<State> states, const char* what) {
    for (const State& s : states) EXPECT_EQ(info(s.g).enabled, s.enabled) << what << " " << s.g;
  };
  check({{panel_.raiseBoxButton, false},
         {panel_.boxToTopButton, false},
         {panel_.lowerBoxButton, true},
         {panel_.boxToBottomButton, true},
         {panel_.nextBoxButton, false},
         {panel_.previousBoxButton, true},
         {panel_.deleteBoxButton, true}},
        "topmost");
  // Frame coordinates: (100 - 280, 100 - 72) = (-180, 28), 300 x 100.
  EXPECT_EQ(info(panel_.boxPositionText).text, u"X -180  Y 28");
  EXPECT_EQ(info(panel_.boxSizeText).text, u"W 300  H 100");
  closeMainPanel(&panel_);

  // The only box of a page has every stacking and stepping button disabled.
  removeNode(&currentPage->boxes, &top->link);
  freeTitleBox(top);
  currentBox = box_;
  currentPage->currentBox = box_;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  check({{panel_.raiseBoxButton, false},
         {panel_.boxToTopButton, false},
         {panel_.lowerBoxButton, false},
         {panel_.boxToBottomButton, false},
         {panel_.nextBoxButton, false},
         {panel_.previousBoxButton, false},
         {panel_.deleteBoxButton, false}},
        "only box");
  closeMainPanel(&panel_);

  // Box backgrounds switched off by the host.
  editorStartupFlags |= STARTUP_TRANSPARENT_BOXES;
  box_->extension->flags = BOX_EXT_BACKGROUND_ON;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_FALSE(info(panel_.boxBackgroundCheck).enabled);
  EXPECT_FALSE(info(panel_.boxMaskCheck).enabled);
  EXPECT_EQ(info(panel_.boxBackgroundFill).flags & 2u, 2u);
  EXPECT_EQ(info(panel_.backgroundToAllButton).flags, 0x80002u);
}

TEST_F(FullPanel, PagesTabByPageCountAndStartupFlags) {
  fullPanelTab = 6;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_EQ(info(panel_.pageLabelText).text, u"Page 1 of 1");
  for (VgHandle g : {panel_.firstPageButton, panel_.previousPageButton, panel_.nextPageButton, panel_.lastPageButton,
                     panel_.deletePageButton, panel_.pageOverviewButton})
    EXPECT_FALSE(info(g).enabled) << g;
  for (VgHandle g : {panel_.movePageFirstButton, panel_.movePageLastButton, panel_.newPageAfterButton,
                     panel_.duplicatePageButton, panel_.clearPageButton})
    EXPECT_TRUE(info(g).enabled) << g;
  closeMainPanel(&panel_);

  TitlePage* second = addPage();
  addBox(second, u"p2");
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_EQ(info(panel_.pageLabelText).text, u"Page 1 of 2");
  EXPECT_TRUE(info(panel_.nextPageButton).enabled);
  EXPECT_FALSE(info(panel_.previousPageButton).enabled);
  EXPECT_TRUE(info(panel_.pageOverviewButton).enabled);
  closeMainPanel(&panel_);

  // Without the several-pages bit every page button but clear is disabled
  // and the label reads 1 of 1.
  editorStartupFlags = 0;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_EQ(info(panel_.pageLabelText).text, u"Page 1 of 1");
  EXPECT_FALSE(info(panel_.nextPageButton).enabled);
  EXPECT_FALSE(info(panel_.newPageAfterButton).enabled);
  EXPECT_TRUE(info(panel_.clearPageButton).enabled);
  EXPECT_FALSE(info(panel_.resetTabButton).enabled) << "no reset on the pages tab";
}

TEST_F(FullPanel, ToolsTabShowsMarkingAndWhatCanBePasted) {
  fullPanelTab = 7;
  markActive = 1;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  EXPECT_TRUE(info(panel_.markToggle).active);
  EXPECT_FALSE(info(panel_.pasteButton).enabled);
  EXPECT_FALSE(info(panel_.pasteAttributesButton).enabled);
  vgSetClipboardText(u"outside");
  refreshFullMainPanel(&panel_, currentBox, currentPage);
  EXPECT_TRUE(info(panel_.pasteButton).enabled);
  EXPECT_FALSE(info(panel_.pasteAttributesButton).enabled);
  markActive = 0;
}

TEST_F(FullPanel, CollapsedPanelIsNeverRefreshed) {
  panel_.collapsed = 1;
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  qnguiClearJournal();
  refreshFullMainPanel(&panel_, currentBox, currentPage);
  EXPECT_EQ(qnguiCallCount("vgChangeElement"), 0u);
  EXPECT_EQ(qnguiGadgets(panel_.mainPanel).size(), 2u) << "flip and collapse only";
}

TEST_F(FullPanel, IndicatorsShowTheValuesThatAreNot100) {
  ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
  box_->cursor->tracking = 100;
  box_->cursor->width = 120;
  charAt(box_, 0)->lineSpacing = 80;
  qnguiClearJournal();
  drawTextTabIndicators(&panel_, box_);
  std::vector<intptr_t> xs;
  for (const QnguiCall& call : qnguiJournal())
    if (call.name == "vgScaleAndWriteResImage") xs.push_back(call.args[2]);
  // h = 16 + 4; the second place is h + 4 + W(2) = 26 further right.
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_EQ(xs[0], panel_.indicatorX);
  EXPECT_EQ(xs[1], panel_.indicatorX + 26);
}

}  // namespace
