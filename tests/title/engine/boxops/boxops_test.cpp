// Operations on the boxes of a page: picking by point under open panels and
// overlapping boxes, the stacking order and its redraw, background editing
// through the colour requester, the texture library and the texture browser,
// repaint into the screen image and the overlay, and the short box text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "boxops.h"
#include "panelkit.h"
#include "boxpage.h"
#include "palettestub.h"
#include "txlib_test.h"

using namespace boxtest;

namespace {

// The texture browser the operations call: what it was given and what it
// answers.
struct BrowserAnswer {
  int32_t result = 0;
  uint32_t colour = 0;
  std::vector<std::pair<TitleBox*, TitlePage*>> seen;
} browser;

}  // namespace

int32_t runBoxTextureBrowser(TitleBox* box, TitlePage* page) {
  browser.seen.emplace_back(box, page);
  if (browser.result) box->background.color = browser.colour;
  return browser.result;
}

namespace {

constexpr uint32_t kRed = 0x515AF0FF;
constexpr uint32_t kBlue = 0x29F06EFF;
constexpr uint32_t kGreen = 0x91363CFF;

class BoxOps : public BoxPage {
 protected:
  void SetUp() override {
    BoxPage::SetUp();
    palette = {};
    browser = {};
  }
  void TearDown() override {
    txTestSetRequestScript(nullptr, nullptr);
    BoxPage::TearDown();
  }
};

TEST_F(BoxOps, PickByPoint) {
  TitleBox* low = addBox(10, 10, 100, 60, kRed);     // x 10..109, y 10..69
  TitleBox* high = addBox(50, 30, 100, 60, kBlue);   // x 50..149, y 30..89
  struct Case {
    int16_t x, y;
    TitleBox* current;
    bool panel;
    TitleBox* expected;
  };
  const Case cases[] = {
      {10, 20, nullptr, false, low},    // the left edge belongs to the box
      {20, 10, nullptr, false, nullptr},  // the top edge does not
      {20, 11, nullptr, false, low},
      {108, 20, nullptr, false, low},
      {109, 20, nullptr, false, nullptr},  // the last column is the frame's
      {20, 69, nullptr, false, nullptr},
      {60, 40, nullptr, false, high},  // the higher of two boxes
      {30, 40, nullptr, false, low},
      {60, 40, high, false, nullptr},  // the current box is never picked
      {30, 40, high, false, low},
      {60, 40, nullptr, true, nullptr},  // an open panel covers the boxes
      {200, 200, nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    currentBox = c.current;
    PanelRegion* region = nullptr;
    if (c.panel) {
      const int16_t rect[4] = {55, 35, 10, 10};
      region = registerPanelRegion(rect);
    }
    EXPECT_EQ(pickBoxAtPoint(c.x, c.y), c.expected);
    if (region) {
      removeNode(&openPanelRegions, &region->link);
      std::free(region);
    }
  }
}

TEST_F(BoxOps, StackingOrder) {
  enum Op { RAISE, TOP, LOWER, BOTTOM };
  struct Case {
    Op op;
    int current;                 // index in the first order; -1 none
    std::vector<int> order;      // indices after the operation
    bool redrawn;
  };
  const Case cases[] = {
      {RAISE, 0, {1, 0, 2}, true},   {RAISE, 1, {0, 2, 1}, true},   {RAISE, 2, {0, 1, 2}, false},
      {TOP, 0, {1, 2, 0}, true},     {TOP, 2, {0, 1, 2}, true},     {LOWER, 2, {0, 2, 1}, true},
      {LOWER, 0, {0, 1, 2}, false},  {BOTTOM, 2, {2, 0, 1}, true},  {BOTTOM, 0, {0, 1, 2}, true},
      {RAISE, -1, {0, 1, 2}, false}, {BOTTOM, -1, {0, 1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.op)) + " of " + std::to_string(c.current));
    TearDown();
    SetUp();
    // Overlapping boxes so that the order shows on the overlay.
    TitleBox* boxes[3] = {addBox(10, 10, 60, 40, kRed), addBox(30, 20, 60, 40, kBlue),
                          addBox(50, 30, 60, 40, kGreen)};
    currentBox = c.current < 0 ? nullptr : boxes[c.current];
    qnguiClearJournal();
    switch (c.op) {
      case RAISE: raiseBox(); break;
      case TOP: raiseBoxToTop(); break;
      case LOWER: lowerBox(); break;
      case BOTTOM: lowerBoxToBottom(); break;
    }
    const std::vector<TitleBox*> order = pageOrder();
    ASSERT_EQ(order.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(order[i], boxes[c.order[i]]) << i;
      // z numbers stay -1, -2, -3 along the list.
      EXPECT_EQ(order[i]->z, -int32_t(i) - 1) << i;
    }
    EXPECT_EQ(!qnguiJournal().empty(), c.redrawn);
    if (c.redrawn) {
      // The overlay shows the new order where all three overlap.
      EXPECT_EQ(qnguiOverlayPixel(55, 35), order[2]->background.color);
      // Where only the first two boxes overlap, the later of them in the list.
      const auto position = [&](TitleBox* b) { return std::find(order.begin(), order.end(), b) - order.begin(); };
      const TitleBox* upper = position(boxes[0]) > position(boxes[1]) ? boxes[0] : boxes[1];
      EXPECT_EQ(qnguiOverlayPixel(35, 25), upper->background.color);
    }
  }
}

TEST_F(BoxOps, BackgroundThroughTheColourRequester) {
  TitleBox* first = addBox(10, 10, 100, 60, kRed);
  TitleBox* edited = addBox(150, 10, 100, 60, kBlue);
  TitleBox* last = addBox(10, 150, 100, 60, kGreen);

  // Cancelled or unchanged: no new colour, result 0.
  palette.returned = 0;
  palette.setFlags = 0;
  EXPECT_EQ(applyBoxBackground(&doc_, edited, nullptr, BOX_BACKGROUND_EDIT), 0);
  EXPECT_EQ(edited->background.color, kBlue);
  ASSERT_EQ(palette.seen.size(), 1u);
  const PaletteRequestDescriptor& asked = palette.seen[0];
  EXPECT_EQ(asked.title, nullptr);
  EXPECT_EQ(asked.flags, PALETTE_OPACITY);
  EXPECT_EQ(asked.colour, kBlue);
  EXPECT_EQ(asked.opacityMinimum, 0);
  EXPECT_EQ(asked.opacityMaximum, 100);
  palette.returned = -1;
  palette.setFlags = PALETTE_CHANGED;
  palette.colour = kGreen;
  EXPECT_EQ(applyBoxBackground(&doc_, edited, nullptr, BOX_BACKGROUND_EDIT), 0);
  EXPECT_EQ(edited->background.color, kBlue);

  // Confirmed with a page: every box of the page, the edited one included,
  // takes the new background and shows it.
  palette.returned = 0;
  const uint32_t chosen = 0x6E5A3CFF;
  palette.colour = chosen;
  currentBox = edited;
  EXPECT_EQ(applyBoxBackground(&doc_, edited, &page_, BOX_BACKGROUND_EDIT | BOX_BACKGROUND_REDRAW), 1);
  for (TitleBox* b : {first, edited, last}) {
    EXPECT_EQ(b->background.fillType, uint32_t(FILL_COLOR));
    EXPECT_EQ(b->background.color, chosen);
    ASSERT_NE(b->boxImage, nullptr);
    EXPECT_EQ(qnguiOverlayPixel(b->x + 50, b->y + 30), chosen);
  }
  EXPECT_EQ(qnguiState().busy, 0);

  // Without a requester: the background is loaded and redrawn as it is.
  EXPECT_EQ(applyBoxBackground(&doc_, first, nullptr, BOX_BACKGROUND_REDRAW), 0);
  EXPECT_EQ(palette.seen.size(), 3u);
  EXPECT_EQ(applyBoxBackground(&doc_, nullptr, &page_, 3), 0);
}

int32_t chooseColourTexture(TxRequest* request, void* user) {
  TxPrefs prefs{};
  prefs.version = TX_PREFS_VERSION;
  prefs.kind = TX_PREFS_COLOR;
  std::memcpy(prefs.color, user, 4);
  txSetPrefs(request, &prefs);
  return 1;
}

TEST_F(BoxOps, BackgroundThroughTheTextureLibraryAndTheBrowser) {
  TitleBox* box = addBox(10, 10, 100, 60, kRed);
  box->background.fillType = FILL_LIBRARY_TEXTURE;

  // Cancelled: the settings stay, result 0.
  txTestSetRequestScript(nullptr, nullptr);
  const TextureSettings before = box->background.textureSettings;
  EXPECT_EQ(applyBoxBackground(&doc_, box, nullptr, BOX_BACKGROUND_EDIT), 0);
  EXPECT_EQ(std::memcmp(&before, &box->background.textureSettings, sizeof before), 0);

  // Confirmed: the choice is stored and the box has a background texture.
  uint32_t colour = kGreen;
  txTestSetRequestScript(chooseColourTexture, &colour);
  EXPECT_EQ(applyBoxBackground(&doc_, box, nullptr, BOX_BACKGROUND_EDIT), 1);
  TxPrefs stored;
  std::memcpy(&stored, box->background.textureSettings.bytes, sizeof stored);
  EXPECT_EQ(stored.kind, TX_PREFS_COLOR);
  uint32_t storedColour;
  std::memcpy(&storedColour, stored.color, 4);
  EXPECT_EQ(storedColour, kGreen);
  EXPECT_NE(box->backgroundTexture, nullptr);

  // A texture file goes through the browser, with the page it was given.
  box->background.fillType = FILL_TEXTURE_FILE;
  browser.result = 1;
  browser.colour = kBlue;
  EXPECT_EQ(applyBoxBackground(&doc_, box, &page_, BOX_BACKGROUND_EDIT), 1);
  ASSERT_EQ(browser.seen.size(), 1u);
  EXPECT_EQ(browser.seen[0], std::make_pair(box, &page_));
  browser.result = 0;
  EXPECT_EQ(applyBoxBackground(&doc_, box, nullptr, BOX_BACKGROUND_EDIT), 0);
}

TEST_F(BoxOps, ShowBoxAreaKeepsPixelPairs) {
  struct Case {
    int32_t x, width;
    int first, last;  // columns that reach the overlay
  };
  const Case cases[] = {{11, 20, 10, 31}, {10, 20, 10, 29}, {10, 21, 10, 31}, {11, 21, 10, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.width));
    TearDown();
    SetUp();
    fillImage(screenImage, kGreen);
    TitleBox* box = addBox(c.x, 20, c.width, 10, kRed);
    showBoxArea(box);
    EXPECT_EQ(qnguiOverlayPixel(c.first, 25), kGreen);
    EXPECT_EQ(qnguiOverlayPixel(c.last, 25), kGreen);
    EXPECT_NE(qnguiOverlayPixel(c.first - 1, 25), kGreen);
    EXPECT_NE(qnguiOverlayPixel(c.last + 1, 25), kGreen);
    EXPECT_NE(qnguiOverlayPixel(c.first, 19), kGreen);
    EXPECT_NE(qnguiOverlayPixel(c.first, 30), kGreen);
  }
  // Outside the open panels only.
  fillImage(screenImage, kBlue);
  const int16_t rect[4] = {0, 0, 20, 300};
  registerPanelRegion(rect);
  TitleBox* box = addBox(10, 100, 40, 10, kRed);
  showBoxArea(box);
  EXPECT_NE(qnguiOverlayPixel(15, 105), kBlue);
  EXPECT_EQ(qnguiOverlayPixel(25, 105), kBlue);
}

TEST_F(BoxOps, RepaintBoxOverThePagePicture) {
  TitleBox* box = addBox(20, 20, 60, 40, kRed);
  TitleBox* above = addBox(60, 40, 60, 40, kBlue);
  for (int overlays : {0, 1}) {
    for (int show : {0, 1}) {
      SCOPED_TRACE(std::to_string(overlays) + " " + std::to_string(show));
      fillImage(screenImage, kGreen);
      showImageRect(screenImage, 0, 0, kScreenWidth, kScreenHeight);
      repaintBox(box, show, overlays);
      EXPECT_EQ(pixelOf(screenImage, 30, 30), kRed);
      EXPECT_EQ(pixelOf(screenImage, 70, 50), overlays ? kBlue : kRed);
      // Outside the box the screen image is untouched.
      EXPECT_EQ(pixelOf(screenImage, 100, 70), kGreen);
      EXPECT_EQ(qnguiOverlayPixel(30, 30), show ? kRed : kGreen);
    }
  }
  // The whole screen from the page picture, the box and the boxes above on
  // it, nothing shown.
  fillImage(screenImage, kGreen);
  showImageRect(screenImage, 0, 0, kScreenWidth, kScreenHeight);
  repaintScreenWithBox(box);
  EXPECT_EQ(pixelOf(screenImage, 5, 5), kFrame);
  EXPECT_EQ(pixelOf(screenImage, 30, 30), kRed);
  EXPECT_EQ(pixelOf(screenImage, 70, 50), kBlue);
  EXPECT_EQ(pixelOf(screenImage, 100, 70), kFrame);  // the box above only inside the box
  EXPECT_EQ(qnguiOverlayPixel(30, 30), kGreen);
  (void)above;
  // No box image: nothing.
  opFreeImage(box->boxImage);
  box->boxImage = nullptr;
  repaintBox(box, 1, 1);
  repaintScreenWithBox(box);
  EXPECT_EQ(pixelOf(screenImage, 30, 30), kRed);
}

TEST_F(BoxOps, BoxText) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"abcdefghijklmnopqrst", u"abcdefghijklmno"},
      {u"short", u"short"},
      {u"", u""},
      {u"ab\uE004cd", u"ab\uE004cd"},  // later paragraph markers are text codes too
  };
  for (const Case& c : cases) {
    TitleBox* box = addBox(0, 0, 100, 50, kRed, c.text);
    XCHAR buffer[BOX_TEXT_SIZE + 4];
    for (XCHAR& u : buffer) u = u'#';
    EXPECT_EQ(getBoxText(box, buffer), 1);
    EXPECT_EQ(std::u16string(buffer), c.expected);
  }
}

}  // namespace
