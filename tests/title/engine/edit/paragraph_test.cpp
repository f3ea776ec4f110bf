// Paragraph attribute setters: the cursor's paragraph, marker included, and
// currentAttributes afterwards.
#include "edittest.h"

using namespace edittest;

namespace {

class Paragraph : public EditTest {};

TEST_F(Paragraph, TheCursorsParagraphIsChangedAndRendered) {
  struct Case {
    const char* what;
    std::u16string text;
    int cursor;
    std::vector<int> changed;
  };
  const std::vector<Case> cases = {
      {"cursor on a marker: that marker's paragraph", u"\uE004ab\uE004cd\uE004e", 3, {3, 4, 5}},
      {"last paragraph runs to the end", u"\uE004ab\uE004cd", 5, {3, 4, 5}},
      {"text without a leading marker", u"ab\uE004c", 1, {0, 1}},
      {"first paragraph", u"\uE004ab\uE004c", 1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    renderedChars().clear();
    TitleBox* box = edit(c.text, c.cursor);
    currentAttributes.borderWidth = 7;
    setParagraphBorderWidth();
    std::vector<int> changed;
    for (int i = 0; i < int(c.text.size()); ++i)
      if (charAt(box, i)->borderWidth == 7) changed.push_back(i);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(renderedIndexes(box), c.changed);
  }
}

TEST_F(Paragraph, ReloadMakesCurrentAttributesMatchTheCursorAndResetsDoNot) {
  setMode(1, 0);
  TitleBox* box = edit(u"\uE004ab", 2);
  charAt(box, 2)->tracking = 90;
  currentAttributes.size = 0x2000;
  currentAttributes.widthSize = 0x2000;
  setParagraphFontSize();
  EXPECT_EQ(charAt(box, 1)->size, 0x2000);
  EXPECT_EQ(currentAttributes.tracking, 90) << "loaded from the cursor character";
  EXPECT_NE(currentAttributes.extension, charAt(box, 2)->extension);

  currentAttributes.tracking = 60;
  currentAttributes.extension->shadowBlur = 5;
  currentAttributes.extension->effectFlags = EFFECT_DROP_SHADOW | EFFECT_3D;
  for (TitleChar* c : charsOf(box)) c->extension->effectFlags = EFFECT_DROP_SHADOW | EFFECT_BORDER | EFFECT_MASK;
  resetParagraphFaceBorderShadow();
  EXPECT_EQ(currentAttributes.tracking, 60);
  for (TitleChar* c : charsOf(box)) {
    EXPECT_EQ(c->extension->shadowBlur, 5);
    EXPECT_EQ(c->extension->effectFlags, uint32_t(EFFECT_MASK));
    EXPECT_EQ(c->uniqueId, 0u);
  }
}

TEST_F(Paragraph, StyleKeepsEachExtensionAndTheSizes) {
  setMode(1, 0);
  TitleBox* box = edit(u"\uE004ab", 1);
  currentAttributes.depth3D = 33;
  currentAttributes.size = 0x4000;
  currentAttributes.extension->shadowDistance = 12;
  TitleCharExt* own = charAt(box, 1)->extension;
  setParagraphCurrentStyle();
  for (TitleChar* c : charsOf(box)) {
    EXPECT_EQ(c->depth3D, 33);
    EXPECT_EQ(c->size, 0x1900);
    EXPECT_EQ(c->extension->shadowDistance, 12);
  }
  EXPECT_EQ(charAt(box, 1)->extension, own);
}

TEST_F(Paragraph, NothingWithoutCursorAndTheWholeBoxRenderedOnRequest) {
  TitleBox* box = edit(u"\uE004ab\uE004c", -1);
  currentAttributes.borderWidth = 7;
  setParagraphBorderWidth();
  for (TitleChar* c : charsOf(box)) EXPECT_EQ(c->borderWidth, 2);
  EXPECT_TRUE(renderedChars().empty());
  renderCharImagesOfBox();
  EXPECT_EQ(renderedIndexes(box), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(qnguiCallCount("vgBusyPointer"), 1u);
  EXPECT_EQ(qnguiCallCount("vgStandardPointer"), 1u);
}

}  // namespace
