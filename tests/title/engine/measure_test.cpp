// Character measures in the document a character is rendered in.
#include <gtest/gtest.h>

#include "editorstate.h"
#include "records.h"

namespace {

class Measures : public ::testing::Test {
 protected:
  void SetUp() override {
    useNewGui = 0;
    liteMode = 0;
    doc_.scaleX = 1.0;
    doc_.scaleY = 1.0;
    doc_.widthFactor = 1000.0;
    ch_.size = 0x1900;
    ch_.widthSize = 0x1900;
    ch_.width = 100;
    ch_.code = 'A';
  }
  void TearDown() override { useNewGui = 0; }
  TitleDocument doc_{};
  TitleChar ch_{};
  TitleCharExt ext_{};
};

TEST_F(Measures, BorderWidth) {
  struct Case {
    int32_t percent;
    double scaleY;
    int32_t pixels;
  };
  const Case cases[] = {{2, 1.0, 2}, {1, 1.0, 1}, {0, 1.0, 0}, {5, 1.0, 5}, {1, 0.1, 1}, {3, 0.5, 2}};
  for (const Case& c : cases) {
    ch_.borderWidth = c.percent;
    doc_.scaleY = c.scaleY;
    EXPECT_EQ(borderWidthPixels(&doc_, &ch_), c.pixels) << c.percent << "% at scale " << c.scaleY;
  }
}

TEST_F(Measures, SideExtents) {
  struct Case {
    int32_t depth;
    int32_t direction;
    int32_t x, y, shift;
  };
  const Case cases[] = {{10, 0, 5, 5, -5}, {3, 1, 2, 2, 0}, {10, 3, 5, 5, -5}, {10, 2, 5, 5, 0}, {0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth * 10 + c.direction);
    ch_.depth3D = c.depth;
    ch_.direction3D = c.direction;
    EXPECT_EQ(sideExtentX(&doc_, &ch_), c.x);
    EXPECT_EQ(sideExtentY(&doc_, &ch_), c.y);
    EXPECT_EQ(sideShiftY(&doc_, &ch_), c.shift);
  }
  // The horizontal extent follows the character width, the vertical one the size.
  ch_.depth3D = 10;
  ch_.width = 200;
  doc_.scaleY = 2.0;
  EXPECT_EQ(sideExtentX(&doc_, &ch_), 10);
  EXPECT_EQ(sideExtentY(&doc_, &ch_), 10);
  ch_.code = PARAGRAPH_MARKER;
  EXPECT_EQ(sideExtentX(&doc_, &ch_), 0);
  EXPECT_EQ(sideExtentY(&doc_, &ch_), 10);
}

TEST_F(Measures, Generation3EffectSwitches) {
  useNewGui = 1;
  TitleCharExt& ext = ext_;
  ch_.extension = &ext_;
  ch_.borderWidth = 2;
  ch_.depth3D = 10;
  EXPECT_EQ(borderWidthPixels(&doc_, &ch_), 0);
  EXPECT_EQ(sideExtentY(&doc_, &ch_), 0);
  ext.effectFlags = EFFECT_BORDER | EFFECT_3D;
  EXPECT_EQ(borderWidthPixels(&doc_, &ch_), 2);
  EXPECT_EQ(sideExtentY(&doc_, &ch_), 5);
  liteMode = 1;  // the lite panel has no effect switches
  ext.effectFlags = 0;
  EXPECT_EQ(borderWidthPixels(&doc_, &ch_), 2);
  liteMode = 0;
}

TEST_F(Measures, CharacterWidth) {
  EXPECT_EQ(charWidth26(&doc_, &ch_), 0x1900);
  ch_.width = 50;
  doc_.scaleX = 0.5;
  EXPECT_EQ(charWidth26(&doc_, &ch_), 1600);
  ch_.widthSize = 3;
  ch_.width = 100;
  doc_.scaleX = 1.0;
  doc_.widthFactor = 1500;  // 4.5 rounds away from zero
  EXPECT_EQ(charWidth26(&doc_, &ch_), 5);
}

TEST_F(Measures, ShadowOffsets) {
  TitleBox box{};
  TitleCharExt& ext = ext_;
  ch_.extension = &ext_;
  struct Case {
    int32_t direction, distance;
    double scale;
    int32_t x, y;
  };
  const Case cases[] = {{4, 10, 1.0, 5, 5},  {4, 11, 1.0, 5, 5},   {1, 10, 1.0, 0, -5}, {2, 10, 1.0, 5, -5},
                        {3, 10, 1.0, 5, 0},  {5, 10, 1.0, 0, 5},   {6, 10, 1.0, -5, 5}, {7, 10, 1.0, -5, 0},
                        {8, 10, 1.0, -5, -5}, {0, 10, 1.0, 0, 0},  {9, 10, 1.0, 0, 0},  {-1, 10, 1.0, 0, 0},
                        {4, 10, 0.5, 2, 2},  {8, 10, 0.5, -2, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction * 100 + c.distance);
    doc_.scaleX = doc_.scaleY = c.scale;
    box.shadowDirection = ext.shadowDirection = c.direction;
    box.shadowDistance = ext.shadowDistance = c.distance;
    EXPECT_EQ(boxShadowOffsetX(&doc_, &box), c.x);
    EXPECT_EQ(boxShadowOffsetY(&doc_, &box), c.y);
    EXPECT_EQ(charShadowOffsetX(&doc_, &ch_), c.x);
    EXPECT_EQ(charShadowOffsetY(&doc_, &ch_), c.y);
  }
}

}  // namespace
