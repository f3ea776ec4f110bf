// The style browser over a generation-3 style library made at test time: its
// panels at the bottom, at the top and collapsed, the scroller's start on the
// current style, picking and loading a style, deleting it (never a protected
// one), the category change and the selection that follows a marked block.
#include "stylebrowser.h"

#include "title/classic/libraryfixture.h"
#include "x3fixture.h"

namespace x3test {
namespace {

using libraryfixture::Style;
using libraryfixture::writeStyle;
using libraryfixture::writeUci;

class StyleBrowserTest : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    panelPlacement = 0;
    box_ = oneBox(u"abc");
    currentBox = box_;
    styles_ = fs::path(home_) / "programs/lettrino/vexlin3/styles";
    b_ = StyleBrowser{};
    initList(&b_.categories);
    initList(&b_.entries);
  }
  void TearDown() override {
    closeStyleBrowser(&b_);
    std::error_code ec;
    fs::remove_all(styles_, ec);
    FullRun::TearDown();
  }
  void category(const std::string& name, const std::u16string& display) {
    writeUci(styles_ / (name + ".uci"), display);
    fs::create_directories(styles_ / name);
  }
  void style(const std::string& cat, const std::string& base, uint32_t id, uint32_t protectedWord = 0,
             const TitleChar* look = nullptr) {
    writeStyle(styles_ / cat, cat, base,
               Style{id, std::u16string(base.begin(), base.end()), 8, true, ".ucn", protectedWord, look});
  }
  // The current attributes and every character of the box carry the style;
  // the browser follows the cursor character.
  void current(const char* cat, uint32_t id, const std::u16string& name = u"") {
    std::vector<TitleChar*> all = charsOf(box_);
    all.push_back(&currentAttributes);
    for (TitleChar* ch : all) {
      std::memset(ch->styleCategory, 0, sizeof ch->styleCategory);
      std::strcpy(ch->styleCategory, cat);
      ch->uniqueId = id;
      std::memset(ch->displayName, 0, sizeof ch->displayName);
      std::memcpy(ch->displayName, name.data(), name.size() * 2);
    }
  }
  static QnguiGadgetInfo gadget(VgHandle handle) {
    QnguiGadgetInfo info;
    EXPECT_TRUE(qnguiGadget(handle, &info));
    return info;
  }
  std::u16string title() const {
    QnguiPanelInfo info;
    EXPECT_TRUE(qnguiPanel(b_.stripPanel, &info));
    return info.title;
  }
  static void narrow() {
    visibleArea = {0, 0, 639, kScreenHeight - 1};
    visibleWidth = 640;
  }
  int32_t selected() const { return b_.selectedEntry ? int32_t(b_.selectedEntry->number) : 0; }

  TitleBox* box_ = nullptr;
  fs::path styles_;
  StyleBrowser b_;
};

// Default units: the main panel 140 high, the collapsed one 64 x 84, the
// category panel 166 x 300 with ten rows.
TEST_F(StyleBrowserTest, PanelsStandAtTheBottomTheTopAndCollapsed) {
  category("wood_0000", u"Wood");
  style("wood_0000", "w1", 41);
  current("wood_0000", 41, u"w1");
  struct Case {
    uint32_t placement, collapsed;
    int16_t strip[4];
    int16_t category[4];
  };
  const Case cases[] = {
      {0, 0, {0, 580, 1280, 140}, {1113, 280, 166, 300}},
      {1, 0, {0, 0, 1280, 140}, {1113, 140, 166, 300}},
      {0, 1, {0, 636, 64, 84}, {}},
      {1, 1, {0, 56, 64, 84}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "top " << c.placement << " collapsed " << c.collapsed);
    b_.placement = c.placement;
    b_.collapsed = c.collapsed;
    ASSERT_EQ(createStyleBrowser(&b_, basePanel, &currentAttributes), 1u);
    EXPECT_EQ(std::vector<int16_t>(b_.stripRect, b_.stripRect + 4), std::vector<int16_t>(c.strip, c.strip + 4));
    QnguiPanelInfo main;
    ASSERT_TRUE(qnguiPanel(b_.mainPanel, &main));
    EXPECT_EQ(std::vector<int>({main.screenX, main.screenY, main.width, main.height}),
              std::vector<int>(c.strip, c.strip + 4));
    EXPECT_EQ(countNodes(&openPanelRegions), c.collapsed ? 1u : 2u);
    if (!c.collapsed) {
      EXPECT_EQ(std::vector<int16_t>(b_.categoryRect, b_.categoryRect + 4),
                std::vector<int16_t>(c.category, c.category + 4));
      EXPECT_EQ(title(), u"Style: w1");
      EXPECT_EQ(gadget(b_.categoryList).rows, std::vector<std::u16string>{u"Wood"});
      EXPECT_EQ(gadget(b_.deleteButton).shortcut, 0x2E002u);
    } else {
      EXPECT_EQ(b_.categoryPanel, 0u);
    }
    const VgHandle mainPanel = b_.mainPanel;
    closeStyleBrowser(&b_);
    EXPECT_FALSE(qnguiPanel(mainPanel, nullptr));
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    EXPECT_EQ(countNodes(&b_.entries), 0u);
    EXPECT_EQ(b_.selectedEntry, nullptr);
  }
  // A library without categories builds nothing.
  fs::remove_all(styles_);
  EXPECT_EQ(createStyleBrowser(&b_, basePanel, &currentAttributes), 0u);
  EXPECT_EQ(b_.mainPanel, 0u);
}

// 640 pixels wide: eight cells.
TEST_F(StyleBrowserTest, TheScrollerStartsSoThatTheCurrentStyleIsTheLastVisibleCell) {
  narrow();
  category("wood_0000", u"Wood");
  for (int i = 1; i <= 25; ++i) style("wood_0000", (i < 10 ? "s0" : "s") + std::to_string(i), 100 + i);
  for (const auto& [id, position] : {std::pair{120u, 12L}, {105u, 0L}}) {
    current("wood_0000", id);
    ASSERT_EQ(createStyleBrowser(&b_, basePanel, &currentAttributes), 1u);
    EXPECT_EQ(selected(), int32_t(id - 100));
    EXPECT_EQ(gadget(b_.stripScroller).maximum, 17);
    EXPECT_EQ(gadget(b_.stripScroller).value, position);
    closeStyleBrowser(&b_);
  }
}

// Full width: cells 48 pixels apart from x 84 + 2, thumbnails from y 630.
TEST_F(StyleBrowserTest, PickLoadsTheStyleAndAProtectedStyleCannotBeDeleted) {
  category("wood_0000", u"Wood");
  TitleChar look = plainTemplate();
  look.face.color = 0x51F05AFF;
  style("wood_0000", "a", 41, 0, &look);
  style("wood_0000", "b", 42, 1);
  style("wood_0000", "c", 43);
  current("wood_0000", 43);
  ASSERT_EQ(createStyleBrowser(&b_, basePanel, &currentAttributes), 1u);
  ASSERT_EQ(selected(), 3);
  EXPECT_TRUE(gadget(b_.deleteButton).enabled);
  struct Press {
    int x, y;
    uint32_t result;
    int32_t selected;
  };
  const Press presses[] = {
      {84 + 2, 630, 1, 1},  {84 + 49, 674, 0, 1},  // the first cell to its last line
      {100, 629, 0, 1},     {100, 675, 0, 1},      {83, 640, 0, 1},
      {84 + 2 + 6 * 48, 640, 0, 1},               // no entry there
      {84 + 2 + 48, 640, 1, 2},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(pickStyleGridEntry(&b_, p.x, p.y), p.result);
    EXPECT_EQ(selected(), p.selected);
  }
  // b is protected: it loads, its delete button stays off and its files stay.
  TitleCharExt* ownExtension = currentAttributes.extension;
  ASSERT_EQ(loadSelectedStyle(&b_, &currentAttributes), 1u);
  EXPECT_EQ(currentAttributes.uniqueId, 42u);
  EXPECT_EQ(currentAttributes.extension, ownExtension);
  EXPECT_EQ(title(), u"Style: b");
  EXPECT_FALSE(gadget(b_.deleteButton).enabled);
  EXPECT_EQ(deleteSelectedStyle(&b_, &currentAttributes), 0u);
  EXPECT_TRUE(fs::exists(styles_ / "wood_0000/b.stl"));
  EXPECT_EQ(countNodes(&b_.entries), 3u);

  // a is not: loading takes its look, deleting removes its files, the
  // generation-3 name file among them.
  ASSERT_EQ(pickStyleGridEntry(&b_, 84 + 2, 640), 1u);
  ASSERT_EQ(loadSelectedStyle(&b_, &currentAttributes), 1u);
  EXPECT_EQ(currentAttributes.face.color, 0x51F05AFFu);
  EXPECT_TRUE(gadget(b_.deleteButton).enabled);
  EXPECT_EQ(deleteSelectedStyle(&b_, &currentAttributes), 1u);
  for (const char* ext : {".stl", ".pic", ".ucn"})
    EXPECT_FALSE(fs::exists(styles_ / ("wood_0000/a" + std::string(ext)))) << ext;
  EXPECT_TRUE(fs::exists(styles_ / "wood_0000/c.stl"));
  std::string names;
  for (const LibraryEntry* e : nodesOf<LibraryEntry>(&b_.entries)) names += e->name;
  EXPECT_EQ(names, "bc");
}

TEST_F(StyleBrowserTest, CategoryChangeAndAMixedBlockSelectNothing) {
  category("wood_0000", u"A wood");
  category("stone_0000", u"B stone");
  style("wood_0000", "w1", 41);
  style("wood_0000", "s1", 61);
  style("stone_0000", "s1", 51);
  style("stone_0000", "s2", 52);
  current("stone_0000", 52);
  std::strcpy(currentAttributes.styleCategory, "wood_0000");
  auto chars = charsOf(box_);
  ASSERT_EQ(createStyleBrowser(&b_, basePanel, &currentAttributes), 1u);
  EXPECT_STREQ(b_.currentCategory->name, "wood_0000");
  // The cursor's style lies in another category: nothing is selected there.
  EXPECT_EQ(selected(), 0);
  changeStyleCategory(&b_, "stone_0000", &currentAttributes);
  EXPECT_EQ(countNodes(&b_.entries), 2u);
  syncStyleBrowserSelection(&b_, box_);
  EXPECT_EQ(selected(), 2);
  EXPECT_EQ(title(), u"Style: ");  // the characters have no name

  // A block over two styles: no common style.
  chars[1]->uniqueId = 51;
  markAnchor = chars[0];
  box_->cursor = chars.back();
  syncStyleBrowserSelection(&b_, box_);
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(title(), u"Style: ");
  EXPECT_FALSE(gadget(b_.deleteButton).enabled);
  // The same block backwards but over one style only.
  chars[1]->uniqueId = 52;
  markBackward = 1;
  markAnchor = chars.back();
  box_->cursor = chars[0];
  syncStyleBrowserSelection(&b_, box_);
  EXPECT_EQ(selected(), 2);
  markAnchor = nullptr;
  markBackward = 0;

  // Deleting a style of the shown category removes its files, not those of
  // a namesake in the current style's category, and the browser stays there.
  ASSERT_EQ(pickStyleGridEntry(&b_, 84 + 2, 640), 1u);
  ASSERT_STREQ(b_.selectedEntry->name, "s1");
  EXPECT_EQ(deleteSelectedStyle(&b_, &currentAttributes), 1u);
  EXPECT_FALSE(fs::exists(styles_ / "stone_0000/s1.stl"));
  EXPECT_TRUE(fs::exists(styles_ / "wood_0000/s1.stl"));
  EXPECT_STREQ(b_.currentCategory->name, "stone_0000");
  EXPECT_EQ(countNodes(&b_.entries), 1u);
}

}  // namespace
}  // namespace x3test
