// The lite main panel: its rectangle in both placements and both forms, the fit
// check at its boundaries, the gadgets of its three tabs with their places and
// shortcuts, and the enable rules of the start-up flags.
#include "litemainpanel.h"
#include "x3fixture.h"

using namespace x3test;

namespace {

// With the default metrics W(n) = n, G = 32, F = 16, A = 4, R = 24, S = 28:
// width = 23·32 + 20·2 + 2·20 + 8·6 + 16 = 880, height = 4·16 + 4·4 + 3·4 +
// 4·6 + 24 = 140; collapsed 32 + 24 + 8 = 64 by 32 + 8 + 4 + 24 + 16 = 84.
constexpr int kWidth = 880;
constexpr int kHeight = 140;

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

class LitePanel : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    liteMode = 1;
    box_ = oneBox(u"ab");
  }
  void TearDown() override {
    closeLiteMainPanel(&panel_);
    liteMode = 0;
    FullRun::TearDown();
  }
  Rect rect() const { return {panel_.x, panel_.y, panel_.width, panel_.height}; }
  void reopen() {
    closeLiteMainPanel(&panel_);
    ASSERT_EQ(createLiteMainPanel(&panel_, basePanel), 1u);
  }
  TitleBox* box_ = nullptr;
  LiteMainPanel panel_;
};

TEST_F(LitePanel, RectangleByPlacementFormAndScreenWidth) {
  struct Case {
    int screenWidth;
    uint32_t placement, collapsed;
    Rect expected;
  };
  const Case cases[] = {
      {1280, 1, 0, {200, 0, kWidth, kHeight}},
      {1280, 0, 0, {200, 720 - kHeight, kWidth, kHeight}},  // its last line is the area's last
      {1282, 1, 0, {202, 0, kWidth, kHeight}},              // an odd centring offset moves right
      {1280, 1, 1, {200, kHeight - 84, 64, 84}},            // at the expanded form's bottom edge
      {1280, 0, 1, {200, 720 - 84, 64, 84}},
  };
  for (const Case& c : cases) {
    QnguiMetrics m;
    m.screenWidth = c.screenWidth;
    qnguiSetMetrics(m);
    panel_.placement = c.placement;
    panel_.collapsed = c.collapsed;
    ASSERT_EQ(createLiteMainPanel(&panel_, basePanel), 1u);
    EXPECT_EQ(rect(), c.expected) << c.screenWidth << " " << c.placement << c.collapsed;
    ASSERT_NE(panel_.region, nullptr);
    EXPECT_EQ((Rect{panel_.region->x, panel_.region->y, panel_.region->width, panel_.region->height}), c.expected);
    EXPECT_EQ(c.collapsed == 0, panel_.tabPanel != 0);
    if (c.collapsed) {
      // Only the flip and collapse buttons, one above the other.
      EXPECT_EQ(qnguiGadgets(panel_.leftPanel).size(), 2u);
      EXPECT_EQ(info(panel_.collapseButton).y - info(panel_.flipButton).y, 28);
    }
    closeLiteMainPanel(&panel_);
    EXPECT_EQ(panel_.region, nullptr);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    closeLiteMainPanel(&panel_);  // a second close only repaints
  }
}

TEST_F(LitePanel, FitCheckAtItsBoundaries) {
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
    EXPECT_EQ(checkLiteMainPanelFits(), c.expected) << c.visibleWidth << "x" << c.visibleHeight;
  }
  // The expanded form wider than the visible area is refused and leaves nothing.
  visibleWidth = kWidth - 1;
  EXPECT_EQ(createLiteMainPanel(&panel_, basePanel), 0u);
  EXPECT_EQ(panel_.region, nullptr);
  EXPECT_TRUE(qnguiGadgets(basePanel).empty());
}

// One gadget of a tab: found by its shortcut, with its place in the tab's user
// panel (660 x 80: halves of 322 at 0 and 338, columns of 208 at 0 and 224
// and 212 at 448).
struct Placed {
  uint32_t qualifiers, key;
  std::string kind;
  int x, y, width;
};

TEST_F(LitePanel, TabsPlaceTheirGadgets) {
  struct TabCase {
    uint32_t tab;
    std::vector<Placed> gadgets;
  };
  const TabCase tabs[] = {
      {1,
       {{0x2, 0x66, "text button", 0, 0, 100},
        {0x2, 0x6F, "image button", 256, 0, 66},
        {0x2, 0x73, "text button", 0, 28, 100},
        {0x3, 0x73, "image button", 256, 28, 66},
        {0x2, 0x64, "slider", 102, 56, 220},
        {0x6002, 0x6C, "image button", 338 + 54, 0, 32},  // "Align" 40 + 8 + 6 = 54 right of the half
        {0x2, 0x6D, "image button", 338 + 54 + 34, 0, 32},
        {0x4002, 0x72, "image button", 338 + 54 + 68, 0, 32},
        {0xA002, 0x74, "image button", 338 + 54, 28, 32},
        {0x8002, 0x62, "image button", 338 + 54 + 68, 28, 32},
        {0x3, 0x76, "image button", 338 + 322 - 66, 28, 66},
        {0x1, 0xE002, "text button", 338, 56, 322}}},
      {2,
       {{0x8002, 0xE007, "image button", 208 - 66, 0, 32},
        {0x4002, 0xE008, "image button", 208 - 32, 0, 32},
        {0x2, 0xE009, "text button", 0, 28, 102},  // (208 - 2) / 2 = 103, made even
        {0x2, 0xE002, "text button", 104, 28, 104},
        {0x2, 0x69, "text button", 0, 56, 208},
        {0x2, 0x62, "text button", 224, 0, 140},
        {0x3, 0x62, "image button", 224 + 208 - 66, 0, 66},
        {0x2, 0x66, "slider", 224 + 62, 56, 146},  // "Margin" 48 + 8 + 6
        {0x2, 0x70, "text button", 448, 0, 100},
        {0x2, 0x64, "text button", 448, 28, 100},
        {0x6002, 0x73, "image button", 448, 56, 32},
        {0x8002, 0x6E, "image button", 482, 56, 32},
        {0x4002, 0x6C, "image button", 516, 56, 32}}},
      {3,
       {{0x8002, 0xE007, "image button", 322 - 66, 0, 32},
        {0x4002, 0xE008, "image button", 322 - 32, 0, 32},
        {0x2, 0xE009, "text button", 0, 28, 322},
        {0x2, 0xE002, "text button", 0, 56, 322},
        {0x2, 0x72, "text button", 338, 0, 322}}},
  };
  for (const TabCase& t : tabs) {
    fullPanelTab = t.tab;
    reopen();
    const VgHandle user = liteMainUserPanel(&panel_);
    for (const Placed& p : t.gadgets) {
      const VgHandle g = qnguiFindGadgetWith(user, 0x39, p.qualifiers * 0x10000u + p.key);
      ASSERT_NE(g, 0u) << t.tab << " " << std::hex << p.qualifiers << " " << p.key;
      const QnguiGadgetInfo i = info(g);
      EXPECT_EQ(i.kind, p.kind) << t.tab << " " << std::hex << p.key;
      EXPECT_EQ(i.x, p.x) << t.tab << " " << std::hex << p.qualifiers << " " << p.key;
      EXPECT_EQ(i.y, p.y) << t.tab << " " << std::hex << p.key;
      EXPECT_EQ(i.width, p.width) << t.tab << " " << std::hex << p.key;
      EXPECT_EQ(i.height, 24);
    }
    EXPECT_TRUE(info(t.tab == 1 ? panel_.textTab : t.tab == 2 ? panel_.boxesTab : panel_.pagesTab).active);
  }
  // The text tab's radio groups, the slider's range and the one row label.
  fullPanelTab = 1;
  reopen();
  EXPECT_EQ(info(panel_.alignLeftButton).group, 1);
  EXPECT_EQ(info(panel_.alignLeftButton).label, u"Align");
  EXPECT_EQ(info(panel_.alignCentreButton).label, u"");
  EXPECT_EQ(info(panel_.vAlignBottomButton).group, 2);
  EXPECT_EQ(info(panel_.sizeSlider).minimum, 2);
  EXPECT_EQ(info(panel_.sizeSlider).maximum, 100);
  // The frame: the keyboard button and the tab shortcuts.
  EXPECT_EQ(info(panel_.keyboardButton).shortcut, 0x10006Bu);
  EXPECT_EQ(info(panel_.keyboardButton).x, 2 * 32 + 4 + 8);
  for (VgHandle tab : {panel_.textTab, panel_.boxesTab, panel_.pagesTab})
    EXPECT_EQ(info(tab).width, 5 * 32 + 8);
  EXPECT_EQ(info(panel_.boxesTab).x, 5 * 32 + 8 + 8);
  EXPECT_EQ(info(panel_.pagesTab).flags, 0x10000u);
}

TEST_F(LitePanel, TabOutsideTheThreeShowsAnEmptyArea) {
  fullPanelTab = 5;
  ASSERT_EQ(createLiteMainPanel(&panel_, basePanel), 1u);
  for (VgHandle t : {panel_.textTab, panel_.boxesTab, panel_.pagesTab}) EXPECT_FALSE(info(t).active);
  EXPECT_TRUE(qnguiGadgets(liteMainUserPanel(&panel_)).empty());
}

TEST_F(LitePanel, StartupFlagsAndNeighboursDecideWhatIsEnabled) {
  TitleBox* second = addBox(currentPage, u"second", 100, 100);
  TitleStartBlock block{};
  block.startFlags = START_FLAG_NO_PREVIEW;
  activeStartBlock = &block;
  currentBox = box_;
  box_->verticalAlignment = 2;
  charAt(box_, 0)->alignment = 3;  // justify: no button of the lite panel
  editorStartupFlags = STARTUP_IGNORE_HORIZONTAL_ALIGN | STARTUP_TRANSPARENT_BOXES;  // bit 0x1 clear
  fullPanelTab = 1;
  ASSERT_EQ(createLiteMainPanel(&panel_, basePanel), 1u);
  EXPECT_FALSE(info(panel_.savePreviewButton).enabled);
  EXPECT_TRUE(info(panel_.okButton).enabled);
  for (VgHandle g : {panel_.alignLeftButton, panel_.alignCentreButton, panel_.alignRightButton})
    EXPECT_FALSE(info(g).enabled);
  EXPECT_TRUE(info(panel_.vAlignBottomButton).active) << "the vertical ones still follow the box";
  EXPECT_TRUE(info(panel_.vAlignBottomButton).enabled);

  fullPanelTab = 2;
  reopen();
  EXPECT_FALSE(info(panel_.backgroundButton).enabled);
  EXPECT_FALSE(info(panel_.backgroundToAllButton).enabled);
  EXPECT_TRUE(info(panel_.deleteBoxButton).enabled);
  EXPECT_FALSE(info(panel_.previousBoxButton).enabled) << "the lowest box";
  EXPECT_TRUE(info(panel_.nextBoxButton).enabled);
  EXPECT_EQ(info(panel_.boxLabelText).text, u"Box 1 of 2");
  currentBox = second;
  refreshLiteMainPanel(&panel_, second, currentPage);
  EXPECT_TRUE(info(panel_.previousBoxButton).enabled);
  EXPECT_FALSE(info(panel_.nextBoxButton).enabled);

  // Pages tab with bit 0x1 clear: created disabled, and the refresh leaves them.
  allocTitlePage(&doc_.pages);
  fullPanelTab = 3;
  reopen();
  for (VgHandle g : {panel_.previousPageButton, panel_.nextPageButton, panel_.newPageButton, panel_.deletePageButton})
    EXPECT_FALSE(info(g).enabled);
  EXPECT_TRUE(info(panel_.archiveButton).enabled);
  // Bit 0x1 set: previous, next and delete follow the page's neighbours.
  editorStartupFlags = STARTUP_PAGES;
  reopen();
  EXPECT_FALSE(info(panel_.previousPageButton).enabled);
  EXPECT_TRUE(info(panel_.nextPageButton).enabled);
  EXPECT_TRUE(info(panel_.deletePageButton).enabled);
  EXPECT_TRUE(info(panel_.newPageButton).enabled);
  EXPECT_EQ(info(panel_.pageLabelText).text, u"Page 1 of 2");
  activeStartBlock = nullptr;
}

TEST_F(LitePanel, LabelsAndTheEffectsSummary) {
  TitleBox stray{};
  EXPECT_EQ(std::u16string(formatLiteBoxLabel(&panel_, currentPage, &stray)), u"Box 0 of 1");
  TitlePage loose{};
  EXPECT_EQ(std::u16string(formatLitePageLabel(&panel_, &loose)), u"Page 0 of 1");

  struct Case {
    int32_t border, shadow;
    uint8_t italic, soft;
    int32_t depth;
    std::u16string expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, u""},
      {10, 0, 0, 0, 0, u"Border "},
      {10, 4, 1, 1, 20, u"Border Shadow Italic Soft edge 3D "},
      {0, 4, 0, 0, 20, u"Shadow 3D "},
  };
  for (const Case& c : cases) {
    currentAttributes.borderWidth = c.border;
    box_->shadowDistance = c.shadow;
    currentAttributes.italic = c.italic;
    currentAttributes.softEdge = c.soft;
    currentAttributes.depth3D = c.depth;
    XCHAR out[LITE_LABEL_SIZE];
    formatLiteEffects(box_, out, LITE_LABEL_SIZE);
    EXPECT_EQ(std::u16string(out), c.expected);
  }
  // A summary longer than the buffer is cut, still ended.
  XCHAR small[9];
  formatLiteEffects(box_, small, sizeof small / sizeof small[0]);
  EXPECT_EQ(std::u16string(small), u"Shadow 3");

  // The swatch shows the face colour inside its frame.
  currentAttributes.face.fillType = FILL_COLOR;
  currentAttributes.face.color = 0x51F05AFF;
  fullPanelTab = 1;
  ASSERT_EQ(createLiteMainPanel(&panel_, basePanel), 1u);
  bool filled = false;
  for (const QnguiCall& call : qnguiJournal())
    if (call.name == "vgRectFillColorMonitor" && call.args.size() > 5 && call.args[5] == 0x51F05AFF) filled = true;
  EXPECT_TRUE(filled);
  EXPECT_EQ(panel_.swatchX1 - panel_.swatchX0, 24 - 9);
}

}  // namespace
