// The surface, overlay, bevel, distortion and font requesters of a box: what
// each copies into the box's characters when its requester confirms, cancels
// or is not asked, and the one-line preview it shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../glyph/fontfixture.h"
#include "../layout/textbox.h"
#include "boxops.h"
#include "palettestub.h"
#include "picture.h"
#include "qnvelmgui_driver.h"
#include "surfacerequest.h"

using namespace glyphtest;
using boxtest::palette;

namespace {

struct FontAnswer {
  uint32_t result = 2;
  uint16_t size = 0;
  std::u16string name;
  std::vector<FontRequestDescriptor> seen;
  std::u16string shownName;
  uint32_t flags = 0;
} font;

struct BrowserCall {
  TitleChar* ch;
  TitleBox* box;
  uint32_t selector;
};
struct BrowserAnswer {
  uint32_t result = 0;
  std::vector<BrowserCall> seen;
} browser;

}  // namespace

extern "C" int32_t vreqFontRequestExt(FontRequestDescriptor* desc, uint32_t flags) {
  font.seen.push_back(*desc);
  font.flags = flags;
  font.shownName = desc->currentName ? std::u16string(desc->currentName) : std::u16string();
  desc->result = font.result;
  if (font.result == 1) {
    desc->size = font.size;
    std::u16string n = font.name.substr(0, desc->maxNameLength);
    std::copy(n.begin(), n.end(), desc->nameBuffer);
    desc->nameBuffer[n.size()] = 0;
  }
  return 0;
}

uint32_t runTextureBrowser(TitleChar* ch, TitleBox* box, uint32_t selector) {
  browser.seen.push_back({ch, box, selector});
  return browser.result;
}

uint32_t runOverlayBrowser(TitleChar* ch, TitleBox* box) {
  browser.seen.push_back({ch, box, 0});
  if (browser.result) std::strcpy(ch->overlayFile, "stars.png");
  return browser.result;
}

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr uint32_t kRed = 0x515AF0FF;
constexpr uint32_t kBlue = 0x29F06EFF;
constexpr uint32_t kFrameColour = 0x30808AFF;

class SurfaceRequest : public FontHome {
 protected:
  void SetUp() override {
    FontHome::SetUp();
    qnguiReset();
    QnguiMetrics metrics;
    metrics.screenWidth = kWidth;
    metrics.screenHeight = kHeight;
    metrics.visibleX1 = kWidth - 1;
    metrics.visibleY1 = kHeight - 1;
    qnguiSetMetrics(metrics);
    basePanel = vgCreateRootPanelNew(0, 0, kWidth, kHeight, 0, 0, 0);
    currentDocument = &doc_;
    initList(&openPanelRegions);
    for (OpImage** image : {&screenImage, &composeImage}) {
      *image = opAllocImage(kWidth, kHeight, OP_IMAGE_YUVA, 0);
      std::fill_n(reinterpret_cast<uint32_t*>((*image)->data), kWidth * kHeight, kFrameColour);
    }
    palette = {};
    font = {};
    browser = {};
    scratch_ = charIn(u"QgTall", 'a');
    scratch_->face.fillType = FILL_COLOR;
    scratch_->face.color = kRed;
    box_ = layouttest::makeBox(u"aa", kWidth, kHeight, *scratch_);
    box_->boxImage = opAllocImage(kWidth, kHeight, OP_IMAGE_YUVA, 0);
    original_ = *scratch_;
  }
  void TearDown() override {
    box_.reset();
    scratch_.reset();
    for (OpImage** image : {&screenImage, &composeImage}) {
      opFreeImage(*image);
      *image = nullptr;
    }
    vgRemoveRootPanel(basePanel);
    basePanel = 0;
    currentDocument = nullptr;
    FontHome::TearDown();
  }

  // Each case starts from the box as it was made and an unchanged screen.
  void restart() {
    palette = {};
    *scratch_ = original_;
    for (TitleChar* ch : chars()) {
      ch->face = original_.face;
      ch->border = original_.border;
      ch->borderWidth = original_.borderWidth;
    }
    std::fill_n(reinterpret_cast<uint32_t*>(screenImage->data), kWidth * kHeight, kFrameColour);
  }

  std::vector<TitleChar*> chars() const { return layouttest::charsOf(box_.get()); }
  // Pixels of the screen that differ from the page picture.
  int changedScreenPixels() const {
    int n = 0;
    const auto* p = reinterpret_cast<const uint32_t*>(screenImage->data);
    for (int i = 0; i < kWidth * kHeight; ++i) n += p[i] != kFrameColour;
    return n;
  }

  TitleDocument doc_ = squareDocument();
  CharPtr scratch_;
  TitleChar original_{};
  layouttest::BoxPtr box_;
};

// The colour requester of the face and of the border: the face is copied only
// when the user confirmed a different colour, the border in every case.
TEST_F(SurfaceRequest, ColourRequesterOfFaceAndBorder) {
  struct Case {
    const char* name;
    bool border;
    int32_t returned;
    uint32_t setFlags, answered;
    uint32_t result;
    bool copied;  // the scratch group reached the box's characters
  };
  const Case cases[] = {
      {"face cancelled", false, 0, 0, kBlue, 0, false},
      {"face failed", false, -1, 0, kBlue, 0, false},
      {"face confirmed equal", false, 0, PALETTE_CHANGED, kRed, 0, false},
      {"face confirmed", false, 0, PALETTE_CHANGED, kBlue, 1, true},
      {"border cancelled", true, 0, 0, kBlue, 0, true},
      {"border confirmed equal", true, 0, PALETTE_CHANGED, kRed, 0, true},
      {"border confirmed", true, 0, PALETTE_CHANGED, kBlue, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    palette.returned = c.returned;
    palette.setFlags = c.setFlags;
    palette.colour = c.answered;
    // The scratch character holds edits the box has not seen yet.
    scratch_->border.fillType = FILL_COLOR;
    scratch_->border.color = kRed;
    scratch_->borderWidth = 7;
    scratch_->face.mapping = MAPPING_TILE;
    const uint32_t result = c.border ? applyBorderToBox(scratch_.get(), box_.get(), SURFACE_EDIT | SURFACE_PREVIEW)
                                     : applyFaceSurfaceToBox(scratch_.get(), box_.get(), SURFACE_EDIT | SURFACE_PREVIEW);
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(palette.seen.size(), 1u);
    EXPECT_EQ(palette.seen[0].title, nullptr);
    EXPECT_EQ(palette.seen[0].flags, PALETTE_OPACITY);
    EXPECT_EQ(palette.seen[0].colour, kRed);
    EXPECT_EQ(palette.seen[0].opacityMinimum, 0);
    EXPECT_EQ(palette.seen[0].opacityMaximum, 100);
    const SurfaceFill& edited = c.border ? scratch_->border : scratch_->face;
    EXPECT_EQ(edited.color, c.result ? kBlue : kRed);
    for (TitleChar* ch : chars()) {
      if (c.border) {
        EXPECT_EQ(ch->borderWidth, c.copied ? 7 : 0);
        EXPECT_EQ(std::memcmp(&ch->border, &scratch_->border, sizeof ch->border) == 0, c.copied);
      } else {
        EXPECT_EQ(ch->face.color, c.copied ? kBlue : kRed);
        EXPECT_EQ(ch->face.mapping, c.copied ? uint32_t(MAPPING_TILE) : original_.face.mapping);
      }
    }
    // A copied group is shown at once on the screen.
    EXPECT_EQ(changedScreenPixels() > 0, c.copied);
  }
}

// Which requester a fill type opens, with which selector, and what a
// texture-file browser's answer makes of each operation.
TEST_F(SurfaceRequest, TextureBrowserBySelector) {
  struct Case {
    const char* name;
    int op;  // 0 face, 1 border, 2 3D side, 3 box shadow
    uint32_t browserResult;
    uint32_t selector, result;
  };
  const Case cases[] = {
      {"face picked", 0, 1, TEXTURE_FACE, 1},     {"face cancelled", 0, 0, TEXTURE_FACE, 0},
      {"border picked", 1, 1, TEXTURE_BORDER, 1}, {"side picked", 2, 1, TEXTURE_SIDE, 1},
      {"side cancelled", 2, 0, TEXTURE_SIDE, 0},  {"shadow picked", 3, 1, TEXTURE_SHADOW, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browser = {};
    browser.result = c.browserResult;
    scratch_->face.fillType = scratch_->border.fillType = scratch_->side.fillType = FILL_TEXTURE_FILE;
    box_->shadowFill.fillType = FILL_TEXTURE_FILE;
    scratch_->depth3D = 9;
    scratch_->direction3D = 2;
    scratch_->option3D = 5;
    uint32_t result = 0;
    switch (c.op) {
      case 0: result = applyFaceSurfaceToBox(scratch_.get(), box_.get(), SURFACE_EDIT); break;
      case 1: result = applyBorderToBox(scratch_.get(), box_.get(), SURFACE_EDIT); break;
      case 2: result = apply3DSideToBox(scratch_.get(), box_.get(), SURFACE_EDIT); break;
      default: result = applyBoxShadow(box_.get(), SURFACE_EDIT); break;
    }
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(browser.seen.size(), 1u);
    EXPECT_EQ(browser.seen[0].selector, c.selector);
    EXPECT_EQ(browser.seen[0].box, box_.get());
    EXPECT_EQ(browser.seen[0].ch, c.op == 3 ? nullptr : scratch_.get());
    if (c.op == 2) {
      for (TitleChar* ch : chars()) {
        EXPECT_EQ(ch->depth3D, 9);
        EXPECT_EQ(ch->direction3D, 2);
        EXPECT_EQ(ch->option3D, 5);
        EXPECT_EQ(ch->side.fillType, uint32_t(FILL_TEXTURE_FILE));
      }
    }
  }
  // No requester edits another fill type: the face answers 0 and stays.
  browser = {};
  scratch_->face.fillType = 7;
  EXPECT_EQ(applyFaceSurfaceToBox(scratch_.get(), box_.get(), SURFACE_EDIT), 0u);
  EXPECT_EQ(chars()[1]->face.fillType, uint32_t(FILL_TEXTURE_FILE));
  EXPECT_TRUE(browser.seen.empty());
  EXPECT_TRUE(palette.seen.empty());
}

TEST_F(SurfaceRequest, OverlayBlock) {
  std::strcpy(scratch_->overlayFolder, "shapes");
  std::strcpy(scratch_->overlayFile, "dots.png");
  scratch_->overlayMode = 2;
  scratch_->overlaySize = 40;
  scratch_->maskSpacing = -10;
  // Without the browser the block is copied and the answer is 1.
  EXPECT_EQ(applyOverlayToBox(scratch_.get(), box_.get(), SURFACE_PREVIEW), 1u);
  EXPECT_TRUE(browser.seen.empty());
  for (TitleChar* ch : chars()) {
    EXPECT_STREQ(ch->overlayFolder, "shapes");
    EXPECT_STREQ(ch->overlayFile, "dots.png");
    EXPECT_EQ(ch->overlayMode, 2);
    EXPECT_EQ(ch->overlaySize, 40);
    EXPECT_EQ(ch->maskSpacing, -10);
  }
  for (uint32_t answer : {0u, 1u}) {
    browser = {};
    browser.result = answer;
    EXPECT_EQ(applyOverlayToBox(scratch_.get(), box_.get(), SURFACE_EDIT), answer);
    ASSERT_EQ(browser.seen.size(), 1u);
    EXPECT_EQ(browser.seen[0].ch, scratch_.get());
  }
  EXPECT_STREQ(chars()[2]->overlayFile, "stars.png");
}

TEST_F(SurfaceRequest, BevelAndDistortion) {
  scratch_->bevelWidth = 30;
  scratch_->bevelSecond = 4;
  scratch_->distortionAmount = 6;
  scratch_->distortionSubdivision = 11;
  scratch_->distortionStyle = 3;
  scratch_->distortionScope = 1;
  EXPECT_EQ(applyBevelToBox(scratch_.get(), nullptr), 1u);
  EXPECT_EQ(applyDistortionToBox(scratch_.get(), nullptr), 1u);
  EXPECT_EQ(chars()[1]->bevelWidth, 0);
  EXPECT_EQ(applyBevelToBox(scratch_.get(), box_.get()), 1u);
  EXPECT_EQ(applyDistortionToBox(scratch_.get(), box_.get()), 1u);
  for (TitleChar* ch : chars()) {
    EXPECT_EQ(ch->bevelWidth, 30);
    EXPECT_EQ(ch->bevelSecond, 4);
    EXPECT_EQ(ch->distortionAmount, 6);
    EXPECT_EQ(ch->distortionSubdivision, 11);
    EXPECT_EQ(ch->distortionStyle, 3);
    EXPECT_EQ(ch->distortionScope, 1);
  }
  EXPECT_GT(changedScreenPixels(), 0);
}

TEST_F(SurfaceRequest, FontOfTheBox) {
  scratch_->size = 100 * 64 + 63;  // the requester sees whole pixels
  // The box's characters still have a font of their own.
  for (TitleChar* ch : chars()) {
    std::fill(std::begin(ch->fontName), std::end(ch->fontName), 0);
    std::copy_n(u"QgMac", 5, ch->fontName);
  }
  font.result = 2;
  EXPECT_EQ(requestFontForBox(scratch_.get(), box_.get()), 0u);
  ASSERT_EQ(font.seen.size(), 1u);
  EXPECT_EQ(font.seen[0].size, 100);
  EXPECT_EQ(font.seen[0].maxNameLength, 63);
  EXPECT_EQ(font.seen[0].result, 0u);
  EXPECT_EQ(font.flags, 0u);
  EXPECT_EQ(font.shownName, u"QgTall");
  EXPECT_EQ(std::u16string(chars()[1]->fontName), u"QgMac");
  EXPECT_EQ(changedScreenPixels(), 0);

  font.result = 1;
  font.size = 72;
  font.name = u"QgTall";
  EXPECT_EQ(requestFontForBox(scratch_.get(), box_.get()), 1u);
  for (TitleChar* ch : chars()) {
    EXPECT_EQ(std::u16string(ch->fontName), u"QgTall");
    EXPECT_EQ(ch->size, 4608);
    EXPECT_EQ(ch->widthSize, 4608);
  }
  EXPECT_EQ(scratch_->size, 4608);
  EXPECT_EQ(scratch_->widthSize, 4608);
  EXPECT_GT(changedScreenPixels(), 0);
  // A name longer than the requester may answer is cut at 63 code units.
  font.name = std::u16string(80, u'n');
  EXPECT_EQ(requestFontForBox(scratch_.get(), nullptr), 1u);
  EXPECT_EQ(std::u16string(scratch_->fontName).size(), 63u);
}

}  // namespace
