// The texture and overlay browsers over picture libraries made at test time:
// their panels at the bottom, at the top and collapsed, the scroller's start,
// picking, storing and changing the category (the overlay row shifted to the
// middle of the spare width), failures that leave nothing behind, and the
// selection frame compared pixel by pixel with a picture drawn by hand.
#include "librarybrowsers.h"

#include <cstdio>

#include "title/classic/libraryfixture.h"
#include "x3fixture.h"

namespace x3test {
namespace {

using libraryfixture::writeUci;

class Browsers : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    panelPlacement = 0;
    box_ = oneBox(u"ab");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::path(home_) / "programs/lettrino/textures", ec);
    fs::remove_all(fs::path(home_) / "programs/lettrino/overlay", ec);
    FullRun::TearDown();
  }
  // Pictures of one colour each in a category folder beside its name file.
  static void pictures(const char* library, const std::string& category, const std::u16string& display,
                       const std::vector<std::string>& files) {
    ASSERT_TRUE(libraryfixture::pictures(fs::path(home_) / "programs/lettrino" / library, category, display, files));
  }
  static std::vector<std::string> numbered(const char* prefix, int count, const char* ext) {
    std::vector<std::string> out;
    char name[32];
    for (int i = 1; i <= count; ++i) {
      std::snprintf(name, sizeof name, "%s%02d%s", prefix, i, ext);
      out.push_back(name);
    }
    return out;
  }
  static QnguiPanelInfo panel(VgHandle handle) {
    QnguiPanelInfo info;
    EXPECT_TRUE(qnguiPanel(handle, &info));
    return info;
  }
  static QnguiGadgetInfo gadget(VgHandle handle) {
    QnguiGadgetInfo info;
    EXPECT_TRUE(qnguiGadget(handle, &info));
    return info;
  }
  // Left edges of the thumbnails drawn since the journal was last cleared.
  static std::vector<intptr_t> writtenX() {
    std::vector<intptr_t> xs;
    for (const QnguiCall& c : qnguiJournal())
      if (c.name == "vgWriteImage") xs.push_back(c.args[2]);
    return xs;
  }
  // The first corner of the selection frame drawn since then, or -1.
  static intptr_t frameLeft() {
    for (const QnguiCall& c : qnguiJournal())
      if (c.name == "vgRectFill") return c.args[1];
    return -1;
  }
  void narrowScreen(int width) {
    visibleArea = {0, 0, int16_t(width - 1), kScreenHeight - 1};
    visibleWidth = width;
  }

  TitleBox* box_ = nullptr;
};

// With the default units: S = 44, the main panel 136 high, the collapsed one
// 64 x 84 (D = 52), the category panel 166 x 300 with ten rows.
TEST_F(Browsers, PanelsStandAtTheBottomTheTopAndCollapsedAndCloseLeavesNothing) {
  pictures("textures", "wood_0000", u"Wood", {"a.jpg", "b.jpg"});
  pictures("overlay", "dots_0000", u"Dots", {"a.png", "b.png"});
  struct Case {
    bool overlay;
    uint32_t placement, collapsed;
    int16_t strip[4];
    int16_t category[4];  // only with the expanded form
  };
  const Case cases[] = {
      {false, 0, 0, {0, 584, 1280, 136}, {1113, 284, 166, 300}},
      {false, 1, 0, {0, 0, 1280, 136}, {1113, 136, 166, 300}},
      {false, 0, 1, {0, 636, 64, 84}, {}},
      {false, 1, 1, {0, 52, 64, 84}, {}},
      {true, 0, 0, {0, 584, 1280, 136}, {1113, 284, 166, 300}},
      {true, 1, 0, {0, 0, 1280, 136}, {1113, 284, 166, 300}},
      {true, 1, 1, {0, 52, 64, 84}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "overlay " << c.overlay << " top " << c.placement << " collapsed "
                                    << c.collapsed);
    TextureBrowser texture;
    OverlayBrowser* overlay = initOverlayBrowser();
    LibraryBrowser* b = c.overlay ? static_cast<LibraryBrowser*>(overlay) : &texture;
    b->placement = c.placement;
    b->collapsed = c.collapsed;
    box_->background.fillType = FILL_TEXTURE_FILE;
    const uint32_t made = c.overlay ? createOverlayBrowser(overlay, basePanel, &currentAttributes)
                                    : createTextureBrowser(&texture, basePanel, box_, nullptr, 1);
    ASSERT_EQ(made, 1u);
    EXPECT_EQ(std::vector<int16_t>(b->stripRect, b->stripRect + 4), std::vector<int16_t>(c.strip, c.strip + 4));
    const QnguiPanelInfo main = panel(b->mainPanel);
    EXPECT_EQ(std::vector<int>({main.screenX, main.screenY, main.width, main.height}),
              std::vector<int>(c.strip, c.strip + 4));
    EXPECT_EQ(main.parent, basePanel);
    ASSERT_NE(b->stripRegion, nullptr);
    if (c.collapsed) {
      EXPECT_EQ(b->categoryPanel, 0u);
      EXPECT_EQ(b->categoryRegion, nullptr);
      EXPECT_EQ(countNodes(&openPanelRegions), 1u);
      // The two buttons lifted by D inside the small panel.
      EXPECT_EQ(gadget(b->collapseButton).y, 68 - 52);
      EXPECT_EQ(gadget(b->placementButton).y, 96 - 52);
    } else {
      EXPECT_EQ(std::vector<int16_t>(b->categoryRect, b->categoryRect + 4),
                std::vector<int16_t>(c.category, c.category + 4));
      const QnguiPanelInfo cat = panel(b->categoryPanel);
      EXPECT_EQ(std::vector<int>({cat.screenX, cat.screenY, cat.width, cat.height}),
                std::vector<int>(c.category, c.category + 4));
      EXPECT_EQ(countNodes(&openPanelRegions), 2u);
      EXPECT_EQ(gadget(b->categoryList).rows, std::vector<std::u16string>{c.overlay ? u"Dots" : u"Wood"});
      EXPECT_EQ(gadget(b->categoryList).height, 10 * 24);
      EXPECT_EQ(gadget(b->cancelButton).text, u"Cancel");
      EXPECT_EQ(panel(b->stripPanel).title, c.overlay ? u"Overlays: Dots" : u"Textures: Wood");
      // Shortcuts: the texture browser's gadgets all carry theirs, the
      // overlay browser's only the two image buttons.
      EXPECT_EQ(gadget(b->okButton).shortcut, c.overlay ? 0u : 0xE004u);
      EXPECT_EQ(gadget(b->stripScroller).shortcut, c.overlay ? 0u : 0x74u);
      EXPECT_EQ(gadget(b->placementButton).shortcut, 0x79u);
      EXPECT_EQ(gadget(b->collapseButton).attributes.count(0x52), c.overlay ? 0u : 1u);
    }
    const VgHandle mainPanel = b->mainPanel, categoryPanel = b->categoryPanel;
    if (c.overlay)
      closeOverlayBrowser(overlay);
    else
      closeTextureBrowser(&texture);
    EXPECT_FALSE(qnguiPanel(mainPanel, nullptr));
    if (categoryPanel) {
      EXPECT_FALSE(qnguiPanel(categoryPanel, nullptr));
    }
    EXPECT_EQ(b->mainPanel, 0u);
    EXPECT_EQ(b->stripRegion, nullptr);
    EXPECT_EQ(b->categoryRegion, nullptr);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    EXPECT_EQ(countNodes(&b->entries), 0u);
    EXPECT_EQ(countNodes(&b->categories), 0u);
    delete overlay;
  }
}

// 640 pixels wide: N = 8 cells 50 pixels apart.
TEST_F(Browsers, TheScrollerStartsSoThatTheSelectionIsTheLastVisibleCell) {
  narrowScreen(640);
  pictures("textures", "wood_0000", u"Wood", numbered("t", 25, ".jpg"));
  struct Case {
    const char* file;
    long position;
    std::vector<intptr_t> drawn;
    intptr_t frame;  // -1: none
  };
  const Case cases[] = {
      {"t20.jpg", 12, {12, 62, 112, 162, 212, 262, 312, 362}, 362 - 4},
      {"t05.jpg", 0, {12, 62, 112, 162, 212, 262, 312, 362}, 212 - 4},
      {"none.jpg", 0, {12, 62, 112, 162, 212, 262, 312, 362}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::strcpy(box_->background.textureFolder, "wood_0000");
    std::strcpy(box_->background.textureFile, c.file);
    TextureBrowser b;
    qnguiClearJournal();
    ASSERT_EQ(createTextureBrowser(&b, basePanel, box_, nullptr, 1), 1u);
    const QnguiGadgetInfo scroller = gadget(b.stripScroller);
    EXPECT_EQ(scroller.maximum, 17);
    EXPECT_EQ(scroller.value, c.position);
    EXPECT_EQ(writtenX(), c.drawn);
    EXPECT_EQ(frameLeft(), c.frame);
    if (const char* out = std::getenv("QN_BROWSER_PNG"); out && c.position) qnguiDumpPng(out);
    closeTextureBrowser(&b);
  }
}

// Full width: N = 21, Step 48; presses count from x 84 and y 626 of the
// strip at the bottom, cell k from x 84 + 2 + 48 (k - 1) on.
TEST_F(Browsers, PickStoreAndChangeCategoryFollowTheTarget) {
  pictures("textures", "wood_0000", u"A wood", numbered("t", 4, ".jpg"));
  pictures("textures", "stone_0000", u"B stone", {"s1.jpg", "t02.jpg", "s2.jpg"});
  pictures("textures", "glass_0000", u"C glass", {"g1.jpg"});
  TitleChar& ch = *box_->cursor;
  std::strcpy(ch.border.textureFolder, "wood_0000");
  std::strcpy(ch.border.textureFile, "t03.jpg");
  TextureBrowser b;
  ASSERT_EQ(createTextureBrowser(&b, basePanel, box_, &ch, 2), 1u);
  EXPECT_EQ(b.selection, 3);
  struct Press {
    int x, y;
    uint32_t result;
    int32_t selection;
  };
  const Press presses[] = {
      {84 + 50, 626, 1, 2}, {84 + 97, 670, 0, 2},  // the same cell to its last column and line
      {83, 640, 0, 2},      {100, 625, 0, 2},      {100, 671, 0, 2},
      {84, 640, 1, 1},      {84 + 49, 640, 0, 1},  // the first 2 + Step pixels are the first cell
      {84 + 2 + 3 * 48, 640, 1, 4}, {84 + 2 + 6 * 48, 640, 1, 7},  // past the end
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    qnguiClearJournal();
    EXPECT_EQ(pickTextureGridEntry(&b, p.x, p.y), p.result);
    EXPECT_EQ(b.selection, p.selection);
    EXPECT_EQ(qnguiCallCount("vgWriteImage"), p.result ? 4u : 0u);
  }
  // Past the end: no frame, and storing writes nothing.
  EXPECT_EQ(qnguiCallCount("vgRectFill"), 0u);
  storeTextureSelection(&b, box_, &ch, 2);
  EXPECT_STREQ(ch.border.textureFile, "t03.jpg");
  ASSERT_EQ(pickTextureGridEntry(&b, 84 + 50, 640), 1u);
  storeTextureSelection(&b, box_, &ch, 2);
  EXPECT_STREQ(ch.border.textureFolder, "wood_0000");
  EXPECT_STREQ(ch.border.textureFile, "t02.jpg");
  EXPECT_STREQ(ch.face.textureFile, "");

  // The stone category holds a t02.jpg: it becomes the target at once.
  b.currentCategory = reinterpret_cast<LibraryCategory*>(getNthNode(&b.categories, 2));
  qnguiClearJournal();
  changeTextureCategory(&b, box_, &ch, 2);
  EXPECT_EQ(b.selection, 3);  // s1, s2, t02
  EXPECT_STREQ(ch.border.textureFolder, "stone_0000");
  EXPECT_STREQ(ch.border.textureFile, "t02.jpg");
  EXPECT_EQ(panel(b.stripPanel).title, u"Textures: B stone");
  EXPECT_EQ(writtenX().size(), 3u);
  EXPECT_EQ(qnguiState().busyCount, 0);
  EXPECT_EQ(qnguiCallCount("vgBusyPointer"), 1u);
  // The glass category does not: the target stays, nothing is selected.
  b.currentCategory = reinterpret_cast<LibraryCategory*>(getNthNode(&b.categories, 3));
  changeTextureCategory(&b, box_, &ch, 2);
  EXPECT_EQ(b.selection, 0);
  EXPECT_STREQ(ch.border.textureFolder, "stone_0000");
  EXPECT_EQ(gadget(b.stripScroller).value, 0);
  EXPECT_EQ(gadget(b.stripScroller).maximum, 0);
  closeTextureBrowser(&b);

  // A re-create takes category and selection from the target again.
  ASSERT_EQ(createTextureBrowser(&b, basePanel, box_, &ch, 2), 1u);
  EXPECT_STREQ(b.currentCategory->name, "stone_0000");
  EXPECT_EQ(b.selection, 3);
  closeTextureBrowser(&b);
}

// Full width: Spare 32 over 20 spaces gives Q 1, Gap 0 and the overlay row a
// shift of 2 x ((20 x 1 / 2) / 2) = 10 pixels.
TEST_F(Browsers, TheOverlayRowAndItsPressesAreShiftedTogether) {
  pictures("overlay", "dots_0000", u"Dots", {"a.png", "b.png", "c.png"});
  std::strcpy(currentAttributes.overlayFolder, "dots_0000");
  std::strcpy(currentAttributes.overlayFile, "a.png");
  OverlayBrowser* b = initOverlayBrowser();
  qnguiClearJournal();
  ASSERT_EQ(createOverlayBrowser(b, basePanel, &currentAttributes), 1u);
  EXPECT_EQ(writtenX(), (std::vector<intptr_t>{22, 70, 118}));
  EXPECT_EQ(frameLeft(), 18);
  EXPECT_EQ(qnguiCallCount("vgBusyPointer"), 0u);
  EXPECT_EQ(pickOverlayGridEntry(b, 84 + 10 + 49, 640), 0u);  // still the first cell
  EXPECT_EQ(pickOverlayGridEntry(b, 84 + 9, 640), 0u);            // left of the row
  EXPECT_EQ(pickOverlayGridEntry(b, 84 + 10 + 50, 640), 1u);
  storeOverlaySelection(b, &currentAttributes);
  EXPECT_STREQ(currentAttributes.overlayFile, "b.png");
  EXPECT_STREQ(currentAttributes.overlayFolder, "dots_0000");
  b->collapsed = 1;
  closeOverlayBrowser(b);
  ASSERT_EQ(createOverlayBrowser(b, basePanel, &currentAttributes), 1u);
  EXPECT_EQ(pickOverlayGridEntry(b, 84 + 10, 640), 0u);  // collapsed: never
  EXPECT_EQ(b->selection, 2);
  closeOverlayBrowser(b);
  delete b;
}

TEST_F(Browsers, CreateFailuresLeaveNoPanelRegionOrList) {
  TextureBrowser b;
  EXPECT_EQ(createTextureBrowser(&b, basePanel, box_, nullptr, 8), 0u);  // no library at all
  EXPECT_EQ(b.currentCategory, nullptr);
  EXPECT_EQ(b.mainPanel, 0u);
  pictures("textures", "wood_0000", u"Wood", {"a.jpg"});
  for (const char* call : {"vgCreatePanel", "vgAddImageButton", "vgAddTextButton", "vgAddScroller", "vgAddListview"}) {
    SCOPED_TRACE(call);
    const size_t roots = qnguiRootPanels().size();
    qnguiFailNext(call, 1, std::string(call) == "vgCreatePanel" ? 1 : 0);  // the category panel
    EXPECT_EQ(createTextureBrowser(&b, basePanel, box_, nullptr, 8), 0u);
    EXPECT_EQ(b.mainPanel, 0u);
    EXPECT_EQ(b.categoryPanel, 0u);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    EXPECT_EQ(countNodes(&b.entries), 0u);
    EXPECT_EQ(countNodes(&b.categories), 0u);
    EXPECT_EQ(qnguiRootPanels().size(), roots);
    EXPECT_EQ(panel(basePanel).panels.size(), 0u);
  }
  qnguiClearFailures();
}

// S = 8 with a font 2 high and no added height: the frame spans 16 x 16.
TEST_F(Browsers, TheSelectionFrameIsTwoEngravedRingsPixelForPixel) {
  QnguiMetrics m;
  m.fontHeight = 2;
  m.addHeight = 0;
  qnguiSetMetrics(m);
  ASSERT_EQ(browserThumbnailSide(), 8);
  // W white, d dark grey, . untouched (the thumbnail's place).
  const char* golden[16] = {
      "WWWWWWWWWWWWWWWd", "WWWWWWWWWWWWWWdd", "WWdddddddddddddd", "WWdddddddddddWdd",
      "WWdd........WWdd", "WWdd........WWdd", "WWdd........WWdd", "WWdd........WWdd",
      "WWdd........WWdd", "WWdd........WWdd", "WWdd........WWdd", "WWdd........WWdd",
      "WWddWWWWWWWWWWdd", "WWdWWWWWWWWWWWdd", "WWdddddddddddddd", "Wddddddddddddddd",
  };
  const VgHandle strip = vgCreatePanel(basePanel, 100, 50, 200, 100, 0x40, 0, 0);
  ASSERT_NE(strip, 0u);
  vgSetColorYUV(0x808080FF);
  vgRectFill(strip, 0, 0, 199, 99);
  const int ox = panel(strip).screenX + 20 - 4, oy = panel(strip).screenY + 30 - 4;
  const uint32_t before = qnguiScreenPixel(ox + 6, oy + 6);
  drawThumbnailFrame(strip, 20, 30);
  for (int v = -1; v <= 16; ++v)
    for (int u = -1; u <= 16; ++u) {
      const bool inside = u >= 0 && u < 16 && v >= 0 && v < 16;
      const char c = inside ? golden[v][u] : '.';
      const uint32_t want = c == 'W' ? 0xEB8080FFu : c == 'd' ? 0x408080FFu : before;
      EXPECT_EQ(qnguiScreenPixel(ox + u, oy + v), want) << "at " << u << "," << v;
    }
  EXPECT_EQ(qnguiState().color, 0x408080FFu);
}

}  // namespace
}  // namespace x3test
