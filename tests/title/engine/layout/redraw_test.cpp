// Box and page redraw on a 100 x 60 screen: the page picture without the
// edited box, the edited box composed over it, the boxes above it composed
// again, and what reaches the overlay.
#include <gtest/gtest.h>

#include "layout.h"
#include "logger_capture.h"
#include "qnvelmgui_driver.h"
#include "redraw.h"
#include "textbox.h"

using namespace layouttest;

namespace {

constexpr int kScreenWidth = 100;
constexpr int kScreenHeight = 60;
constexpr uint32_t kFrame = 0x30808AFF;
constexpr uint32_t kLow = 0x51707AFF;   // background of the lower box
constexpr uint32_t kHigh = 0xA2909AFF;  // background of the higher box

uint32_t pixelOf(const OpImage* image, int x, int y) {
  return reinterpret_cast<const uint32_t*>(image->data)[y * image->width + x];
}

void fill(OpImage* image, uint32_t colour) {
  auto* p = reinterpret_cast<uint32_t*>(image->data);
  for (int i = 0; i < image->width * image->height; ++i) p[i] = colour;
}

bool inside(int x, int y, const TitleBox* b) { return x >= b->x && x < b->x + b->width && y >= b->y && y < b->y + b->height; }

class Redraw : public ::testing::Test {
 protected:
  void SetUp() override {
    qnguiReset();
    QnguiMetrics metrics;
    metrics.screenWidth = kScreenWidth;
    metrics.screenHeight = kScreenHeight;
    qnguiSetMetrics(metrics);
    screenImage = opAllocImage(kScreenWidth, kScreenHeight, OP_IMAGE_YUVA, 0);
    composeImage = opAllocImage(kScreenWidth, kScreenHeight, OP_IMAGE_YUVA, 0);
    backgroundFrameImage = opAllocImage(kScreenWidth, kScreenHeight, OP_IMAGE_YUVA, 0);
    fill(backgroundFrameImage, kFrame);
    initList(&page_.boxes);
    initList(&openPanelRegions);
    currentDocument = &doc_;
    currentPage = &page_;
    currentBox = nullptr;
  }

  void TearDown() override {
    while (removeFirstNode(&page_.boxes)) {
    }
    while (Node* n = removeFirstNode(&openPanelRegions)) delete reinterpret_cast<PanelRegion*>(n);
    for (OpImage** image : {&screenImage, &composeImage, &backgroundFrameImage, &cursorImage}) {
      if (*image) opFreeImage(*image);
      *image = nullptr;
    }
    currentDocument = nullptr;
    currentPage = nullptr;
    currentBox = nullptr;
    markAnchor = nullptr;
    markActive = 0;
  }

  // A box on the page with a box image and a colour background; later boxes lie higher.
  TitleBox* addBox(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t background,
                   const std::u16string& text = u"") {
    boxes_.push_back(makeBox(text, width, height));
    TitleBox* box = boxes_.back().get();
    box->x = x;
    box->y = y;
    box->z = -int32_t(boxes_.size());
    box->background.fillType = FILL_COLOR;
    box->background.color = background;
    box->boxImage = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
    appendNodeWithData(&page_.boxes, &box->link, reinterpret_cast<uintptr_t>(box));
    return box;
  }

  // What every pixel of img must hold: expected(x, y).
  template <typename Expected>
  void expectImage(const OpImage* image, Expected expected, const char* what) {
    int wrong = 0;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        if (pixelOf(image, x, y) != expected(x, y) && ++wrong <= 3)
          ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << pixelOf(image, x, y) << " not "
                        << expected(x, y);
  }

  EditorModeGuard mode_;
  TitleDocument doc_ = plainDocument();
  TitlePage page_{};
  std::vector<BoxPtr> boxes_;
};

TEST_F(Redraw, HigherOverlappingBoxStaysOnTop) {
  TitleBox* low = addBox(10, 10, 30, 20, kLow);
  TitleBox* high = addBox(30, 20, 30, 20, kHigh);

  // Editing the lower box: the page picture lacks the part of the higher box
  // over it, and the redraw puts that part back over the edited box.
  rebuildPagePicture(&doc_, low);
  expectImage(composeImage, [&](int x, int y) { return inside(x, y, high) && !inside(x, y, low) ? kHigh : kFrame; },
              "page picture");
  redrawBox(&doc_, low, nullptr, 0);
  expectImage(screenImage, [&](int x, int y) { return inside(x, y, high) ? kHigh : inside(x, y, low) ? kLow : kFrame; },
              "screen");

  // Editing the higher box: the lower one is part of the page picture.
  rebuildPagePicture(&doc_, high);
  expectImage(composeImage, [&](int x, int y) { return inside(x, y, low) ? kLow : kFrame; }, "page picture");
  redrawBox(&doc_, high, nullptr, 0);
  expectImage(screenImage, [&](int x, int y) { return inside(x, y, high) ? kHigh : inside(x, y, low) ? kLow : kFrame; },
              "screen");
  // The busy pointer was shown and the standard one is back.
  EXPECT_GT(qnguiState().standardCount, 0);
  EXPECT_EQ(qnguiState().busy, 0);
}

TEST_F(Redraw, ComposeBoxOutsideRect) {
  // The other box at (20, 10, 40, 30); the hole is the edited box's rectangle.
  struct Case {
    int32_t x, y, width, height;
  };
  const Case cases[] = {
      {10, 5, 20, 10},   // over its top-left corner
      {30, 20, 10, 10},  // inside it: the rows above and below, the columns left and right
      {0, 0, 100, 60},   // over all of it: nothing
      {70, 45, 10, 10},  // apart from it: all of it
      {0, 15, 100, 10},  // a band across it
      {45, 0, 5, 60},    // a band down it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    boxes_.clear();
    initList(&page_.boxes);
    TitleBox* other = addBox(20, 10, 40, 30, kHigh);
    TitleBox* hole = addBox(c.x, c.y, c.width, c.height, kLow);
    fill(other->boxImage, kHigh);
    fill(screenImage, kFrame);
    composeBoxOutsideRect(other, hole);
    expectImage(screenImage, [&](int x, int y) { return inside(x, y, other) && !inside(x, y, hole) ? kHigh : kFrame; },
                "screen");
  }
}

TEST_F(Redraw, PagePictureBelowIsNotRendered) {
  // While the middle box is dragged the page picture holds only the box below
  // it, as its image stands; the box above is left out.
  TitleBox* low = addBox(0, 0, 40, 30, kLow);
  TitleBox* middle = addBox(20, 10, 40, 30, kHigh);
  TitleBox* top = addBox(50, 20, 40, 30, kHigh);
  fill(low->boxImage, 0x6A6A6AFF);
  fill(middle->boxImage, kHigh);
  fill(top->boxImage, kHigh);
  rebuildPagePictureBelow(middle);
  expectImage(screenImage, [&](int x, int y) { return inside(x, y, low) ? 0x6A6A6AFF : kFrame; }, "screen");
  expectImage(composeImage, [&](int x, int y) { return inside(x, y, low) ? 0x6A6A6AFF : kFrame; },
              "page picture");
  // The full rebuild draws every box again from its background.
  rebuildPagePicture(&doc_, middle);
  EXPECT_EQ(pixelOf(composeImage, 5, 5), kLow);
  EXPECT_EQ(pixelOf(composeImage, 70, 45), kHigh);
  EXPECT_EQ(pixelOf(composeImage, 30, 20), kLow);  // under the middle box, which is not in it
}

TEST_F(Redraw, RedrawBoxFlags) {
  TitleBox* low = addBox(10, 10, 30, 20, kLow, u"AB");
  addBox(30, 4, 30, 10, kHigh);  // over the top rows of its right half
  cursorImage = opAllocImage(2, 60, OP_IMAGE_YUVA, 0);
  rebuildPagePicture(&doc_, low);

  // Shown only with flag 0x8, and only the box's rectangle.
  redrawBox(&doc_, low, nullptr, 0);
  EXPECT_NE(qnguiOverlayPixel(15, 15), kLow);
  redrawBox(&doc_, low, nullptr, REDRAW_SHOW);
  EXPECT_EQ(qnguiOverlayPixel(15, 15), kLow);
  EXPECT_NE(qnguiOverlayPixel(5, 5), kFrame);

  // The cursor after B stands 20 pixels into the box, behind the higher box.
  redrawBox(&doc_, low, charsOf(low)[2], REDRAW_CURSOR);
  EXPECT_EQ(pixelOf(screenImage, 30, 20), 0x408080FFu);
  EXPECT_EQ(pixelOf(screenImage, 31, 29), 0x408080FFu);
  EXPECT_EQ(pixelOf(screenImage, 30, 12), kHigh);
  EXPECT_EQ(pixelOf(screenImage, 32, 20), kLow);

  // The frame lies two pixels outside the box and passes behind the higher box.
  redrawBox(&doc_, low, nullptr, REDRAW_FRAME);
  EXPECT_EQ(pixelOf(screenImage, 8, 8), 0x408080FFu);
  EXPECT_EQ(pixelOf(screenImage, 8, 31), 0x408080FFu);
  EXPECT_EQ(pixelOf(screenImage, 35, 8), kHigh);
  redrawBox(&doc_, low, nullptr, REDRAW_FRAME_GREEN);
  EXPECT_EQ(pixelOf(screenImage, 8, 8), 0x56A066FFu);
  EXPECT_EQ(pixelOf(screenImage, 15, 15), kLow);
}

TEST_F(Redraw, RedrawPageForBox) {
  loggerCaptureClear();
  EXPECT_EQ(redrawPageForBox(&doc_, nullptr, nullptr, 0), 0);
  ASSERT_EQ(loggerCapturedFor(TITLE_MODULE).size(), 1u);
  EXPECT_EQ(loggerCapturedFor(TITLE_MODULE)[0].level, 3);

  TitleBox* previous = addBox(0, 0, 40, 30, kLow, u"X");
  TitleBox* box = addBox(50, 20, 40, 30, kHigh, u"AB");
  // An open panel over the top-left corner keeps the overlay there.
  auto* region = new PanelRegion{};
  region->x = 0;
  region->y = 0;
  region->width = 20;
  region->height = 20;
  appendNodeWithData(&openPanelRegions, &region->link, reinterpret_cast<uintptr_t>(region));
  markAnchor = charsOf(previous)[1];
  markActive = 1;
  currentPointerShape = 3;
  currentAttributes.code = 0;

  EXPECT_EQ(redrawPageForBox(&doc_, previous, box, 0), 1);
  EXPECT_EQ(markAnchor, nullptr);
  EXPECT_EQ(markActive, 0u);
  EXPECT_EQ(previous->lineCount, 1u);
  // The box without a cursor gets its last character, and new characters its attributes.
  EXPECT_EQ(box->cursor, charsOf(box).back());
  EXPECT_EQ(currentAttributes.code, u'B');
  EXPECT_EQ(currentPointerShape, POINTER_SHAPE_NONE);
  // The whole screen is shown, except under the panel.
  EXPECT_EQ(qnguiOverlayPixel(60, 30), kHigh);
  EXPECT_EQ(qnguiOverlayPixel(30, 5), kLow);
  EXPECT_EQ(qnguiOverlayPixel(95, 5), kFrame);
  EXPECT_NE(qnguiOverlayPixel(5, 5), kLow);
  currentAttributes = TitleChar{};
}

TEST_F(Redraw, ShowPageScaled) {
  EXPECT_EQ(showPageScaled(&doc_, 0, 0, 50, 30), 0);
  addBox(10, 10, 30, 20, kLow);
  currentBox = addBox(60, 30, 40, 30, kHigh);
  // The half-size picture goes to the overlay unclipped by the panels.
  auto* region = new PanelRegion{};
  region->width = 100;
  region->height = 60;
  appendNodeWithData(&openPanelRegions, &region->link, reinterpret_cast<uintptr_t>(region));
  EXPECT_EQ(showPageScaled(&doc_, 10, 4, 50, 30), 1);
  EXPECT_EQ(qnguiOverlayPixel(10 + 2, 4 + 2), kFrame);
  EXPECT_EQ(qnguiOverlayPixel(10 + 10, 4 + 10), kLow);
  EXPECT_EQ(qnguiOverlayPixel(10 + 40, 4 + 25), kHigh);
  EXPECT_NE(qnguiOverlayPixel(10 + 50, 4 + 25), kHigh);
  // An empty target shows nothing.
  qnguiClearJournal();
  redrawPageWithBoxScaled(&doc_, currentBox, 0, 0, 0, 0);
  EXPECT_EQ(qnguiCallCount("vgmxYUVAtoOvl"), 0u);
}

TEST_F(Redraw, RefreshAndRedrawAll) {
  TitleBox* low = addBox(10, 10, 30, 20, kLow, u"AB");
  TitleBox* high = addBox(30, 20, 30, 20, kHigh, u"C");
  currentBox = low;
  rebuildPagePicture(&doc_, low);
  // Typed text shows after the refresh: A's 8 x 4 image on its baseline, 16
  // rows down, and the higher box still over the edited one.
  TitleChar* a = charsOf(low)[1];
  a->charImage = opAllocImage(8, 4, OP_IMAGE_YUVA, 0);
  fill(a->charImage, 0xD0D0D0FF);
  refreshCurrentBox();
  EXPECT_EQ(qnguiOverlayPixel(12, 27), 0xD0D0D0FFu);
  EXPECT_EQ(qnguiOverlayPixel(15, 15), kLow);
  EXPECT_EQ(qnguiOverlayPixel(35, 25), kHigh);
  EXPECT_EQ(qnguiOverlayPixel(80, 50), kFrame);
  EXPECT_EQ(pixelOf(composeImage, 12, 27), kFrame);

  low->lineCount = 0;
  high->lineCount = 0;
  redrawAllBoxes();
  EXPECT_EQ(low->lineCount, 1u);
  EXPECT_EQ(high->lineCount, 1u);
  EXPECT_EQ(pixelOf(screenImage, 12, 27), 0xD0D0D0FFu);
  EXPECT_EQ(pixelOf(screenImage, 35, 25), kHigh);
  EXPECT_EQ(qnguiState().busy, 0);
}

}  // namespace
